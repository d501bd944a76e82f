// Fuzz target: a data file as input. The file is opened as a table and
// driven through every table operation, and what the operations report must
// agree with the file's bytes and with each other: a record read is the
// bytes at its place in the file, a record written reads back, the copy of
// the structure and the packed table hold what they should, and the table
// reopens after its close with its records.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace korval::fuzz {
namespace {

constexpr const char* kTableName = "fuzz.dbf";
// The operations that touch every record run only on tables that claim at
// most this many records of at most kBulkRecordLength bytes: a header may
// claim millions, and reading them back would test the disk, not the code.
constexpr std::int32_t kBulkRecordLimit = 2000;
constexpr std::int32_t kBulkRecordLength = 4096;
constexpr std::int64_t kHighestOffset = 0x7FFFFFFF;

struct OpenedTable {
  TableInfo info;
  // The header's record count is unsigned; TableInfo holds it in 32 signed bits.
  std::int64_t recordCount = 0;
  TableHeaderInfo header;
  std::size_t recordLength = 0;
  std::int64_t headerLength = 0;
};

std::string Named(const char* operation, std::int64_t n) {
  return std::string(operation) + "(" + std::to_string(n) + ")";
}

// Reads record n and compares it with the input's bytes at its place.
// n is a RecordNumber: numbers past its range wrap, as a caller's would.
void CheckRecordRead(const OpenedTable& table, const Bytes& file, std::int64_t wide) {
  const std::int64_t n = static_cast<RecordNumber>(wide);
  Bytes record(table.recordLength);
  const auto status = ReadRecord(0, static_cast<RecordNumber>(n), record);
  const std::string what = Named("ReadRecord", n);
  if (n > 16777215) return ExpectStatus(status, {Status::RecordNumberTooLarge}, what.c_str());
  if (n < 1 || n > table.recordCount) {
    return ExpectStatus(status, {Status::RecordOutOfRange}, what.c_str());
  }
  const std::int64_t offset = table.headerLength + (n - 1) * std::int64_t(table.recordLength);
  const std::int64_t end = offset + static_cast<std::int64_t>(table.recordLength);
  if (end - 1 > kHighestOffset) {
    return ExpectStatus(status, {Status::OffsetOutOfRange, Status::ShortTransfer}, what.c_str());
  }
  if (end > static_cast<std::int64_t>(file.size())) {
    return ExpectStatus(status, {Status::ShortTransfer}, what.c_str());
  }
  ExpectStatus(status, {0}, what.c_str());
  if (!std::equal(record.begin(), record.end(), file.begin() + offset)) {
    Finding(what + " read other bytes than the file holds at offset " + std::to_string(offset));
  }
}

void CheckFieldQueries(const OpenedTable& table) {
  const std::int16_t fields = table.info.fieldCount;
  for (std::int16_t n = 0; n <= fields + 1; ++n) {
    FieldDef field;
    const StatusCode status = GetFieldDef(0, n, field);
    const bool inside = n >= 1 && n <= fields;
    ExpectStatus(status, {inside ? Status::Success : Status::FieldNumberOutOfRange},
                 Named("GetFieldDef", n).c_str());
    for (const double value : {0.0, -12.5, 3.25, 123456789.125, 1e300}) {
      std::int16_t formatted = 0;
      const std::string text = FormatNumericField(0, n, value, formatted);
      ExpectKnownStatus(formatted, "FormatNumericField");
      if (!inside) {
        ExpectStatus(formatted, {Status::FieldNumberOutOfRange}, "FormatNumericField");
      } else if (text.size() != static_cast<std::size_t>(field.length)) {
        Finding("FormatNumericField of field " + std::to_string(n) + " gave " +
                std::to_string(text.size()) + " characters for a width of " +
                std::to_string(field.length));
      }
    }
  }
}

// Every record, read one by one; false when the file ends before them.
bool ReadAllRecords(const OpenedTable& table, std::vector<Bytes>& records) {
  for (std::int64_t n = 1; n <= table.recordCount; ++n) {
    Bytes record(table.recordLength);
    const StatusCode status = ReadRecord(0, static_cast<RecordNumber>(n), record);
    ExpectKnownStatus(status, "ReadRecord");
    if (status != 0) return false;
    records.push_back(record);
  }
  return true;
}

void ExpectRecordReads(TableHandle handle, RecordNumber n, const Bytes& expected,
                       const char* after) {
  Bytes record(expected.size());
  ExpectStatus(ReadRecord(handle, n, record), {0}, after);
  if (record != expected) {
    Finding(std::string("after ") + after + " record " + std::to_string(n) + " reads \"" +
            Printable(record) + "\", expected \"" + Printable(expected) + "\"");
  }
}

// The open table holds exactly these records.
void ExpectTableHolds(TableHandle handle, const std::vector<Bytes>& records, const char* what) {
  TableInfo info;
  std::int16_t detailFlag = 99;
  ExpectStatus(GetTableInfo(handle, info, detailFlag), {0}, what);
  if (info.recordCount != static_cast<std::int32_t>(records.size())) {
    Finding(std::string(what) + " holds " + std::to_string(info.recordCount) + " records, not " +
            std::to_string(records.size()));
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    ExpectRecordReads(handle, static_cast<RecordNumber>(i + 1), records[i], what);
  }
}

// Delete flags, a rewrite and an append, each read back.
void ChangeRecords(ByteReader& input, std::size_t recordLength, std::vector<Bytes>& records) {
  const auto count = static_cast<RecordNumber>(records.size());
  if (count >= 1) {
    ExpectStatus(MarkRecordDeleted(0, count), {0}, "MarkRecordDeleted");
    records.back()[0] = '*';
    ExpectRecordReads(0, count, records.back(), "MarkRecordDeleted");
    ExpectStatus(UndeleteRecord(0, 1), {0}, "UndeleteRecord");
    records.front()[0] = ' ';
    ExpectRecordReads(0, 1, records.front(), "UndeleteRecord");
    const RecordNumber middle = count / 2 + 1;
    Bytes& changed = records[static_cast<std::size_t>(middle - 1)];
    for (std::size_t i = 0; i < changed.size(); i += 1 + input.Below(7)) {
      changed[i] = input.Byte();
    }
    ExpectStatus(UpdateRecord(0, middle, changed), {0}, "UpdateRecord");
    ExpectRecordReads(0, middle, changed, "UpdateRecord");
  }
  Bytes appended = records.empty() ? Bytes(recordLength, ' ') : records.front();
  appended[0] = input.Byte() % 2 == 0 ? ' ' : '*';
  RecordNumber n = 0;
  ExpectStatus(AppendRecord(0, appended, n), {0}, "AppendRecord");
  if (n != count + 1) Finding("AppendRecord gave record number " + std::to_string(n));
  ExpectRecordReads(0, n, appended, "AppendRecord");
  records.push_back(appended);
}

// The structure copy holds the source's header bytes with no records.
void CheckStructureCopy(const OpenedTable& table) {
  const StatusCode copied = CopyTableStructure(0, "copy.dbf");
  ExpectKnownStatus(copied, "CopyTableStructure");
  if (copied != 0) return;
  // The source as it is now: the append has written past a file that ended
  // inside its header.
  const Bytes file = ReadFile(kTableName);
  const Bytes copy = ReadFile("copy.dbf");
  const auto headerLength = static_cast<std::size_t>(table.headerLength);
  if (copy.size() != headerLength + 1 || copy.back() != 0x1A || file.size() < headerLength) {
    Finding("the structure copy is " + std::to_string(copy.size()) + " bytes for a header of " +
            std::to_string(headerLength));
  }
  for (std::size_t i = 0; i < headerLength; ++i) {
    const std::uint8_t expected = i >= 4 && i < 8 ? 0 : file[i];
    if (copy[i] != expected) Finding("the structure copy differs at byte " + std::to_string(i));
  }
  ExpectStatus(OpenTable("copy.dbf", 1, 2), {0}, "OpenTable of the structure copy");
  TableInfo info;
  std::int16_t detailFlag = 99;
  ExpectStatus(GetTableInfo(1, info, detailFlag), {0}, "GetTableInfo of the structure copy");
  if (info.recordCount != 0 || info.recordLength != table.info.recordLength ||
      info.fieldCount != table.info.fieldCount) {
    Finding("the structure copy opens with other counts than its source");
  }
  ExpectStatus(CloseTable(1), {0}, "CloseTable of the structure copy");
}

// Counts the keys of an open index in a bounded walk.
std::int32_t CountKeys(IndexHandle index, std::int32_t bound) {
  std::string key;
  RecordNumber n = 0;
  std::int32_t keys = 0;
  StatusCode status = FirstKey(index, key, n);
  while (status == 0 && keys <= bound) {
    ++keys;
    status = NextKey(index, key, n);
  }
  ExpectStatus(status, {Status::EndOfIndex, Status::IndexEmpty}, "the walk of a made index");
  return keys;
}

// An index on the first field, whatever its name: the compiler meets the
// file's field names. Answers the index handle, or -1.
IndexHandle IndexOnFirstField() {
  FieldDef field;
  if (GetFieldDef(0, 1, field) != 0) return -1;
  std::string expression = field.name.substr(0, field.name.find('\0'));
  const StatusCode created = CreateIndex("fuzz.dex", expression, 0);
  ExpectKnownStatus(created, "CreateIndex");
  if (created != 0) return -1;
  ExpectStatus(OpenIndex("fuzz.dex", 0, 0, 2), {0}, "OpenIndex of a new index");
  return 0;
}

// The packed table holds the live records in their order, its index one
// key for each; the index built by sort one key for every record.
void CheckPackAndBuild(const std::vector<Bytes>& records) {
  const IndexHandle index = IndexOnFirstField();
  const StatusCode packed = PackTable(0, index, "packed.dbf", index == 0 ? "packed.dex" : "");
  ExpectKnownStatus(packed, "PackTable");
  if (packed == 0) {
    std::vector<Bytes> live;
    for (const Bytes& record : records) {
      if (record[0] != '*') live.push_back(record);
    }
    ExpectStatus(OpenTable("packed.dbf", 1, 2), {0}, "OpenTable of the packed table");
    ExpectTableHolds(1, live, "the packed table");
    if (index == 0) {
      ExpectStatus(OpenIndex("packed.dex", 1, 1, 2), {0}, "OpenIndex of the packed index");
      const auto bound = static_cast<std::int32_t>(live.size());
      if (CountKeys(1, bound) != bound) Finding("the packed index misses records");
      ExpectStatus(CloseIndex(1), {0}, "CloseIndex of the packed index");
    }
    ExpectStatus(CloseTable(1), {0}, "CloseTable of the packed table");
  }
  if (index != 0) return;
  const StatusCode built = BuildIndexBySort(0, 0, "sorted.dex");
  ExpectKnownStatus(built, "BuildIndexBySort");
  if (built == 0) {
    ExpectStatus(OpenIndex("sorted.dex", 1, 0, 2), {0}, "OpenIndex of the sorted index");
    const auto bound = static_cast<std::int32_t>(records.size());
    if (CountKeys(1, bound) != bound) Finding("the sorted index misses records");
    ExpectStatus(CloseIndex(1), {0}, "CloseIndex of the sorted index");
  }
  ExpectStatus(CloseIndex(0), {0}, "CloseIndex");
}

void CheckReopen(const std::vector<Bytes>& records) {
  ExpectStatus(FlushTable(0, 0), {0}, "FlushTable");
  ExpectStatus(CloseTable(0), {0}, "CloseTable");
  ExpectStatus(OpenTable(kTableName, 0, 2), {0}, "OpenTable after CloseTable");
  ExpectTableHolds(0, records, "the reopened table");
}

void DriveTable(const Bytes& file, ByteReader& input) {
  OpenedTable table;
  std::int16_t detailFlag = 0;
  ExpectStatus(GetTableInfo(0, table.info, detailFlag), {0}, "GetTableInfo");
  ExpectStatus(GetTableHeader(0, table.header), {0}, "GetTableHeader");
  if (table.header.recordCount != table.info.recordCount ||
      table.header.recordLength != table.info.recordLength) {
    Finding("GetTableHeader and GetTableInfo disagree");
  }
  table.recordLength = static_cast<std::uint16_t>(table.info.recordLength);
  table.headerLength = static_cast<std::uint16_t>(table.header.headerLength);
  table.recordCount = static_cast<std::uint32_t>(table.info.recordCount);
  CheckFieldQueries(table);

  const std::int64_t count = table.recordCount;
  for (const std::int64_t n :
       {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, count / 2, count - 1,
        count, count + 1, std::int64_t{16777215}, std::int64_t{16777216}}) {
    CheckRecordRead(table, file, n);
  }
  if (count > kBulkRecordLimit || table.info.recordLength > kBulkRecordLength) return;
  std::vector<Bytes> records;
  if (!ReadAllRecords(table, records)) return;
  ChangeRecords(input, table.recordLength, records);
  CheckStructureCopy(table);
  CheckPackAndBuild(records);
  CheckReopen(records);
}

void Run(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, data + size);
  WriteFile(kTableName, file);
  // The bytes that choose the changes come from the end of the file, which
  // the table's header rarely reaches.
  ByteReader input(data + size / 2, size - size / 2);
  const StatusCode opened = OpenTable(kTableName, 0, 2);
  ExpectKnownStatus(opened, "OpenTable");
  if (opened == 0) DriveTable(file, input);
}

}  // namespace
}  // namespace korval::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korval::fuzz::RunInput(1, 2, 256, [&] { korval::fuzz::Run(data, size); });
  return 0;
}
