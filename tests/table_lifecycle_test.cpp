// Creating, opening, flushing and closing tables: every refusal, the slot's
// state after each failure, and fault sweeps through the test host.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/library_state.h"
#include "table_fixture.h"

namespace korval {
namespace {

using testing::DemoFields;
using testing::DemoRecord;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

using ByteVector = std::vector<std::uint8_t>;

// Descriptors the process holds; a failure path that leaks one shows here.
std::size_t OpenDescriptors() {
  // The directory iterator holds a descriptor of its own while it counts, but every call counts it
  // the same way, so comparing two counts still shows a leak.
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

class TableLifecycleTest : public testing::TableTest {
 protected:
  // The bytes of a fresh demonstration table, for files patched by hand.
  ByteVector DemoFileBytes() {
    // The five demonstration fields give a 194-byte file: a 32-byte header, five 32-byte
    // descriptors, the terminator and the end-of-file byte.
    const auto fields = DemoFields();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(CreateTable("template.dbf", 5, fields), 0);
    ByteVector bytes = ReadWholeFile("template.dbf");
    // The template file is removed so that each test writes its patched copy under a name of its
    // own, and CreateTable can later use "catalog.dbf".
    std::filesystem::remove("template.dbf");
    return bytes;
  }

  static void ExpectSlotFree(TableHandle handle) {
    // Reads the library state directly, so the handle must be a valid slot index (0 or 1 in these
    // tests); a freed slot has both its use flag and its file handle cleared.
    const detail::TableSlot& slot = detail::State().tables[static_cast<std::size_t>(handle)];
    EXPECT_EQ(slot.inUse, 0);
    EXPECT_EQ(slot.dosHandle, 0);
  }
};

TEST_F(TableLifecycleTest, CreateTableRefusesBeforeCreatingTheFile) {
  testing::ResetLibraryState();
  // The third argument is the number of fields each slot has room for, here 200, which is what the
  // "above the slot capacity" case exceeds.
  ASSERT_EQ(InitLibrary(1, 1, 200), 0);
  // Every field is named "F"; the 129-field case succeeds with these repeated names.
  auto fieldsOf = [](int count, std::int16_t length) {
    return std::vector<FieldDef>(static_cast<std::size_t>(count), FieldDef{"F", 'C', length, 0});
  };
  // Two valid 4-byte fields come before the field under test, which is why those cases pass a
  // count of 3.
  auto withLast = [&](FieldDef last) {
    auto fields = fieldsOf(2, 4);
    fields.push_back(last);
    return fields;
  };
  // 128 fields of 255 and one of 126 make the longest record, 32767 bytes.
  auto longest = fieldsOf(128, 255);
  // 128 x 255 + 126 is 32766; the 32767 includes the one-byte delete flag that starts each record.
  longest.push_back({"LAST", 'C', 126, 0});
  auto tooLong = longest;
  // One more byte of field length pushes the record to 32768.
  tooLong.back().length = 127;
  struct Case {
    const char* what;
    std::int16_t count;
    std::vector<FieldDef> fields;
    StatusCode expected;
  };
  // The "fewer definitions" case shows that the count is checked against the number of definitions
  // actually supplied.
  const Case cases[] = {
      {"no fields", 0, {}, Status::FieldCountOutOfRange},
      {"negative count", -1, fieldsOf(1, 4), Status::FieldCountOutOfRange},
      {"above 256", 257, fieldsOf(257, 1), Status::FieldCountOutOfRange},
      {"above the slot capacity", 201, fieldsOf(201, 1), Status::FieldCountOutOfRange},
      {"fewer definitions than the count", 3, fieldsOf(2, 4), Status::FieldCountOutOfRange},
      {"length 256", 3, withLast({"X", 'C', 256, 0}), Status::FieldDefinitionOutOfRange},
      {"length -1", 3, withLast({"X", 'C', -1, 0}), Status::FieldDefinitionOutOfRange},
      {"decimals 256", 3, withLast({"X", 'N', 10, 256}), Status::FieldDefinitionOutOfRange},
      {"decimals -1", 3, withLast({"X", 'N', 10, -1}), Status::FieldDefinitionOutOfRange},
      {"record length 32768", 129, tooLong, Status::RecordLengthOutOfRange},
      {"record length 32767", 129, longest, 0},
      {"length and decimals 255", 3, withLast({"X", 'N', 255, 255}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file first keeps a file left by an earlier successful case from turning this
    // case into FileAlreadyExists.
    std::filesystem::remove("new.dbf");
    const int before = host_.FileOperations();
    // Only the status is checked for the two cases that succeed.
    EXPECT_EQ(CreateTable("new.dbf", c.count, c.fields), c.expected);
    if (c.expected != 0) {
      // A refused definition must be caught before the host sees any file operation, so the
      // operation counter must not move.
      EXPECT_EQ(host_.FileOperations(), before);
      EXPECT_FALSE(std::filesystem::exists("new.dbf"));
    }
  }
}

TEST_F(TableLifecycleTest, CreateTableBeforeInitLibraryHasNoRoomForFields) {
  testing::ResetLibraryState();
  const auto fields = DemoFields();
  // Without InitLibrary the slots have room for no fields, so even the valid demonstration fields
  // are refused.
  EXPECT_EQ(CreateTable("early.dbf", 5, fields), Status::FieldCountOutOfRange);
  EXPECT_FALSE(std::filesystem::exists("early.dbf"));
}

TEST_F(TableLifecycleTest, CreateTableLeavesAnExistingFileAlone) {
  WriteWholeFile("catalog.dbf", {1, 2, 3});
  const auto fields = DemoFields();
  // An existing file is refused rather than truncated, and its three bytes must survive unchanged.
  EXPECT_EQ(CreateTable("catalog.dbf", 5, fields), Status::FileAlreadyExists);
  EXPECT_EQ(ReadWholeFile("catalog.dbf"), (ByteVector{1, 2, 3}));
}

TEST_F(TableLifecycleTest, CreateTableFaultSweep) {
  // create, open, header, descriptors, terminator, end-of-file byte, close
  constexpr int kOperations = 7;
  const auto fields = DemoFields();
  const std::size_t descriptors = OpenDescriptors();
  // Failing operations 1 through 7 each fail one step; the eighth pass arms a failure beyond the
  // last operation, so it checks that the create succeeds.
  for (int failing = 1; failing <= kOperations + 1; ++failing) {
    SCOPED_TRACE(failing);
    // Each pass uses a fresh name, because a file left by an earlier pass would make CreateTable
    // report FileAlreadyExists.
    const std::string name = "sweep" + std::to_string(failing) + ".dbf";
    host_.Disarm();
    // Disarm clears the previous arming, then the n-th file operation of this call fails with
    // WriteFault.
    host_.FailFileOperation(failing, Status::WriteFault);
    const StatusCode status = CreateTable(name, 5, fields);
    EXPECT_EQ(status, failing <= kOperations ? Status::WriteFault : StatusCode{0});
    // The file exists after every failure except one in operation 1, the create itself.
    EXPECT_EQ(std::filesystem::exists(name), failing > 1);
    // CreateTable works through the scratch table, whose handle must be cleared on every path.
    EXPECT_EQ(detail::State().scratchTable.dosHandle, 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    if (failing >= kOperations) {  // only the close failed, or nothing
      // 194 bytes, the same as the template: the whole file was written before the close.
      EXPECT_EQ(ReadWholeFile(name).size(), 194u);
    }
  }
  // A disk that fills up during any of the writes.
  for (int shortAt = 3; shortAt <= 6; ++shortAt) {
    SCOPED_TRACE(shortAt);
    const std::string name = "full" + std::to_string(shortAt) + ".dbf";
    host_.Disarm();
    // The second argument is the number of bytes the short write transfers; 0 means nothing is
    // written at that step.
    host_.ShortTransferAt(shortAt, 0);
    EXPECT_EQ(CreateTable(name, 5, fields), Status::ShortTransfer);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

TEST_F(TableLifecycleTest, OpenTableRefusesHandlesAndSlotsInUse) {
  CreateAndOpenDemo();
  AppendDemoRecords(1);
  // With two table slots, 0 and 1 are the only valid handles.
  EXPECT_EQ(OpenTable("catalog.dbf", -1, 2), Status::HandleOutOfRange);
  EXPECT_EQ(OpenTable("catalog.dbf", 2, 2), Status::HandleOutOfRange);
  // Slot 0 already holds the open demonstration table.
  EXPECT_EQ(OpenTable("catalog.dbf", 0, 2), Status::SlotInUse);
  EXPECT_EQ(OpenTable("missing.dbf", 1, 2), Status::FileNotFound);
  // A failed open of a missing file must not leave slot 1 half claimed.
  ExpectSlotFree(1);
  // The table already open is undisturbed.
  std::vector<std::uint8_t> record(40);
  EXPECT_EQ(ReadRecord(0, 1, record), 0);
  EXPECT_EQ(record, DemoRecord(1));
  // Slot 1 is still the free slot that gets handed out.
  EXPECT_EQ(AllocTableSlot(), 1);

  testing::ResetLibraryState();
  // After the reset and without InitLibrary, the open is refused as NotInitialised even though the
  // file exists.
  EXPECT_EQ(OpenTable("catalog.dbf", 0, 2), Status::NotInitialised);
}

TEST_F(TableLifecycleTest, OpenTableRefusesMalformedFilesAndFreesTheSlot) {
  const ByteVector good = DemoFileBytes();
  // Copies the good file and overwrites the given bytes at the given offset. Offset 8 holds the
  // header length and offset 10 the record length, both little-endian.
  auto withHeader = [&](int at, std::initializer_list<std::uint8_t> bytes) {
    ByteVector file = good;
    std::copy(bytes.begin(), bytes.end(), file.begin() + at);
    return file;
  };
  struct Case {
    const char* what;
    ByteVector file;
    StatusCode expected;
  };
  // Six real descriptors (the fifth twice) where the slot has room for five.
  ByteVector sixFields = withHeader(8, {225, 0});
  // The copy of the fifth descriptor, bytes 160 to 191, goes in just before the terminator at 192,
  // so the header becomes 225 bytes long.
  sixFields.insert(sixFields.begin() + 192, good.begin() + 160, good.begin() + 192);
  // A terminator where the first descriptor belongs: no fields.
  ByteVector terminatorFirst = good;
  // The first descriptor starts at offset 32, right after the 32-byte header.
  terminatorFirst[32] = 0x0D;
  // These cases fit a field count of (header length - 33) / 32. For example, 33 and 64 give 0, 65
  // gives 1, and 0x2041 = 8257 gives 257.
  const Case cases[] = {
      {"ten bytes", ByteVector(10, 3), Status::ShortTransfer},
      {"descriptors cut short", ByteVector(good.begin(), good.begin() + 100),
       Status::ShortTransfer},
      {"header length 0", withHeader(8, {0, 0}), Status::FieldCountOutOfRange},
      {"header length 33: no fields", withHeader(8, {33, 0}), Status::FieldCountOutOfRange},
      {"header length 64: no fields", withHeader(8, {64, 0}), Status::FieldCountOutOfRange},
      {"six fields, room for five", sixFields, Status::FieldCountOutOfRange},
      {"terminator before the first field", terminatorFirst, Status::FieldCountOutOfRange},
      {"257 fields", withHeader(8, {0x41, 0x20}), Status::FieldCountOutOfRange},
      {"header length 65535", withHeader(8, {0xFF, 0xFF}), Status::FieldCountOutOfRange},
      {"record length 0", withHeader(10, {0, 0}), Status::RecordLengthOutOfRange},
      {"record length 32768", withHeader(10, {0x00, 0x80}), Status::RecordLengthOutOfRange},
      {"record length 65535", withHeader(10, {0xFF, 0xFF}), Status::RecordLengthOutOfRange},
      {"one field, header length 65", withHeader(8, {65, 0}), 0},
  };
  const std::size_t descriptors = OpenDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile("odd.dbf", c.file);
    // Filling slot 1's descriptor buffer with 0xEE shows whether a failed open copied any
    // descriptor into it.
    detail::TableSlot& slot = detail::State().tables[1];
    std::fill(slot.fields.begin(), slot.fields.end(), std::uint8_t{0xEE});
    EXPECT_EQ(OpenTable("odd.dbf", 1, 2), c.expected);
    if (c.expected == 0) {
      // The one accepted case is closed, so slot 1 is free for the next case.
      EXPECT_EQ(CloseTable(1), 0);
      continue;
    }
    ExpectSlotFree(1);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // Closing the slot again must report SlotNotInUse, which shows the failed open left nothing
    // open.
    EXPECT_EQ(CloseTable(1), Status::SlotNotInUse);
    // Descriptors reach the slot only when the open succeeds.
    EXPECT_EQ(std::count(slot.fields.begin(), slot.fields.end(), 0xEE),
              static_cast<std::ptrdiff_t>(slot.fields.size()));
  }
}

// Slots set up for no fields, or for a negative number of them, take no table.
TEST_F(TableLifecycleTest, SlotsWithoutRoomForFieldsRefuseEveryTable) {
  const ByteVector good = DemoFileBytes();
  WriteWholeFile("catalog.dbf", good);
  for (const int fieldsPerTable : {0, -1, -300}) {
    SCOPED_TRACE(fieldsPerTable);
    testing::ResetLibraryState();
    // The count is cast to int16, so -300 arrives as a negative capacity; the init itself
    // succeeds.
    ASSERT_EQ(InitLibrary(1, 1, static_cast<std::int16_t>(fieldsPerTable)), 0);
    EXPECT_EQ(OpenTable("catalog.dbf", 0, 2), Status::FieldCountOutOfRange);
    ExpectSlotFree(0);
  }
}

// Other dBASE variants reserve room after the descriptors' terminator; the
// header length then declares more descriptors than the table has. The
// fields end at the terminator, the records start at the stored length.
TEST_F(TableLifecycleTest, FieldsEndAtTheTerminatorWhenTheHeaderReservesMoreRoom) {
  CreateAndOpenDemo();
  AppendDemoRecords(2);
  ASSERT_EQ(CloseTable(0), 0);
  ByteVector file = ReadWholeFile("catalog.dbf");
  // The new header length is 193 + 263 = 456, stored as 0xC8 0x01. By the (length - 33) / 32 rule
  // it declares 13 descriptors, against the five before the terminator.
  constexpr std::size_t kReserved = 263;
  // The zero bytes go right after the terminator at 192, so the descriptors stay in place and the
  // records move back.
  file.insert(file.begin() + 193, kReserved, std::uint8_t{0});
  file[8] = static_cast<std::uint8_t>((193 + kReserved) & 0xFF);
  file[9] = static_cast<std::uint8_t>((193 + kReserved) >> 8);
  WriteWholeFile("reserved.dbf", file);

  ASSERT_EQ(OpenTable("reserved.dbf", 0, 2), 0);
  TableInfo info;
  std::int16_t flag = 99;
  ASSERT_EQ(GetTableInfo(0, info, flag), 0);
  EXPECT_EQ(info.fieldCount, 5);
  EXPECT_EQ(info.recordCount, 2);
  FieldDef field;
  EXPECT_EQ(GetFieldDef(0, 5, field), 0);
  EXPECT_EQ(field.name.substr(0, 6), "STATUS");
  EXPECT_EQ(GetFieldDef(0, 6, field), Status::FieldNumberOutOfRange);
  ByteVector record(40);
  // Record 2 is read from 456 + 40 and must match, which shows records start at the stored header
  // length.
  ASSERT_EQ(ReadRecord(0, 2, record), 0);
  EXPECT_EQ(record, DemoRecord(2));
  // A key expression compiles against the five fields.
  std::string expression = "upper(partno)+status";
  EXPECT_EQ(CreateIndex("reserved.dex", expression, 0), 0);
  ASSERT_EQ(CloseTable(0), 0);
  // Closing rewrites the header in place, so the reserved room and the file size are kept.
  EXPECT_EQ(ReadWholeFile("reserved.dbf").size(), file.size());
}

// A damaged or hostile record count must not send a write past the records
// the file holds: the table opens with the whole records there are.
TEST_F(TableLifecycleTest, ARecordCountPastTheEndOfTheFileOpensAsTheRecordsItHolds) {
  CreateAndOpenDemo();
  AppendDemoRecords(3);
  ASSERT_EQ(CloseTable(0), 0);
  // The count is stored as four little-endian bytes at offset 4.
  const ByteVector good = ReadWholeFile("catalog.dbf");  // 193 + 3 x 40 + 1 = 314 bytes
  ASSERT_EQ(good.size(), 314u);
  struct Case {
    const char* what;
    std::uint32_t storedCount;
    std::size_t fileSize;  // the file cut to this size
    std::int32_t expected;
  };
  // Whole records are counted as (file size - 193) / 40 and cap the stored count. For example, 312
  // bytes give 119 / 40 = 2.
  const Case cases[] = {
      {"count 2^31 - 1", 0x7FFFFFFF, 314, 3},     {"count 2^32 - 1", 0xFFFFFFFF, 314, 3},
      {"one record too many", 4, 314, 3},         {"no end-of-file byte", 3, 313, 3},
      {"last record cut short", 3, 312, 2},       {"no records left", 3, 193, 0},
      {"a stale smaller count stays", 2, 314, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVector file(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.fileSize));
    // Writes the stored count little-endian into bytes 4 to 7 of the cut copy.
    for (std::size_t i = 0; i < 4; ++i)
      file[4 + i] = static_cast<std::uint8_t>(c.storedCount >> (8 * i));
    WriteWholeFile("damaged.dbf", file);

    ASSERT_EQ(OpenTable("damaged.dbf", 0, 2), 0);
    TableInfo info;
    std::int16_t flag = 99;
    ASSERT_EQ(GetTableInfo(0, info, flag), 0);
    EXPECT_EQ(info.recordCount, c.expected);
    ASSERT_EQ(FlushTable(0, 1), 0);
    ASSERT_EQ(CloseTable(0), 0);
    ByteVector after = ReadWholeFile("damaged.dbf");
    // The end-of-file byte belongs right after the last whole record.
    const std::size_t end = 193 + 40 * static_cast<std::size_t>(c.expected);
    // The file never shrinks. With 312 bytes and 2 records, end is 273 and the size stays 312.
    EXPECT_EQ(after.size(), std::max(c.fileSize, end + 1));
    // Every expected count is below 256, so the low byte alone holds it.
    EXPECT_EQ(after[4], c.expected);
    // With a stale count of 2 in a 314-byte file, byte 273 (record 3's delete flag) is overwritten
    // by 0x1A.
    EXPECT_EQ(after[end], 0x1A);

    // An append goes right after the records the file holds.
    ASSERT_EQ(OpenTable("damaged.dbf", 0, 2), 0);
    RecordNumber appended = 0;
    ASSERT_EQ(AppendRecord(0, DemoRecord(9), appended), 0);
    // The record count reported above decides where the append goes, so the new number is one past
    // it.
    EXPECT_EQ(appended, c.expected + 1);
    ASSERT_EQ(CloseTable(0), 0);
    // 41 is one 40-byte record plus the end-of-file byte that follows it.
    EXPECT_EQ(ReadWholeFile("damaged.dbf").size(), std::max(c.fileSize, end + 41));
  }
}

TEST_F(TableLifecycleTest, HandleChecksOfTheTableOperations) {
  CreateAndOpenDemo();
  TableInfo info;
  TableHeaderInfo header;
  std::int16_t flag = 99;
  const std::function<StatusCode(TableHandle)> operations[] = {
      [](TableHandle h) { return CloseTable(h); },
      [](TableHandle h) { return FlushTable(h, 1); },
      [&](TableHandle h) { return GetTableInfo(h, info, flag); },
      [&](TableHandle h) { return GetTableHeader(h, header); },
      [&](TableHandle h) { return SetTableHeader(h, header); },
  };
  for (std::size_t i = 0; i < std::size(operations); ++i) {
    SCOPED_TRACE(i);
    // Disarm also resets the operation counter, which must still read 0 once all three refused
    // calls are done.
    host_.Disarm();
    EXPECT_EQ(operations[i](-1), Status::HandleOutOfRange);
    EXPECT_EQ(operations[i](2), Status::HandleOutOfRange);
    EXPECT_EQ(operations[i](1), Status::SlotNotInUse);
    EXPECT_EQ(host_.FileOperations(), 0);
  }
  // The refused calls on the other handles must not affect slot 0.
  EXPECT_EQ(detail::State().tables[0].inUse, 1);
}

TEST_F(TableLifecycleTest, GetTableInfoReportsTheSlotAndTheDateOnRequest) {
  CreateAndOpenDemo();
  AppendDemoRecords(2);
  TableInfo info;
  info.updateDate = "untouched";
  // A nonzero flag asks for no date: the date string and the flag are left as they were.
  std::int16_t flag = 99;
  ASSERT_EQ(GetTableInfo(0, info, flag), 0);
  EXPECT_EQ(info.recordLength, 40);
  EXPECT_EQ(info.recordCount, 2);
  EXPECT_EQ(info.fieldCount, 5);
  EXPECT_EQ(info.fileHandle, detail::State().tables[0].dosHandle);
  EXPECT_EQ(info.updateDate, "untouched");
  EXPECT_EQ(flag, 99);
  flag = 0;
  ASSERT_EQ(GetTableInfo(0, info, flag), 0);
  // The date is built from the header bytes 124, 3 and 5; the year byte counts from 1900.
  EXPECT_EQ(info.updateDate, "03/05/24");
  // With a zero flag, the call fills the date and sets the flag to 3.
  EXPECT_EQ(flag, 3);
}

TEST_F(TableLifecycleTest, SetTableHeaderReplacesTheImageAndZeroesTheReservedBytes) {
  ByteVector file = DemoFileBytes();
  // Bytes 12 to 31 of the header are the reserved bytes, filled here with 0x55 so that zeroing
  // them shows.
  std::fill(file.begin() + 12, file.begin() + 32, std::uint8_t{0x55});
  WriteWholeFile("catalog.dbf", file);
  ASSERT_EQ(OpenTable("catalog.dbf", 0, 2), 0);
  TableHeaderInfo info;
  ASSERT_EQ(GetTableHeader(0, info), 0);
  EXPECT_EQ(info.version, 3);
  EXPECT_EQ(static_cast<unsigned char>(info.updateYear), 124);
  EXPECT_EQ(info.updateMonth, 3);
  EXPECT_EQ(info.updateDay, 5);
  info.version = static_cast<char>(0x83);
  // SetTableHeader changes only the in-memory image.
  ASSERT_EQ(SetTableHeader(0, info), 0);
  EXPECT_EQ(ReadWholeFile("catalog.dbf"), file);  // nothing written yet
  host_.SetDate(2025, 7, 9);
  // Closing writes the header with the host's date, not the one in the image: 2025 - 1900 = 125,
  // then 7 and 9. The version set above is kept.
  ASSERT_EQ(CloseTable(0), 0);
  const ByteVector after = ReadWholeFile("catalog.dbf");
  EXPECT_EQ(ByteVector(after.begin(), after.begin() + 4), (ByteVector{0x83, 125, 7, 9}));
  EXPECT_TRUE(std::all_of(after.begin() + 12, after.begin() + 32, [](auto b) { return b == 0; }));
}

TEST_F(TableLifecycleTest, FlushWritesTheHeaderAndCommitsAsTheDosVersionSays) {
  CreateAndOpenDemo();
  AppendDemoRecords(1);
  struct Case {
    std::int16_t dosVersion, force;
    int syncs, duplicateCloses;
  };
  // Each case is {dosVersion, force, expected syncs, expected duplicate closes}: versions 330 and
  // 622 sync once, and 300 commits only when forced, by closing a duplicated handle.
  const Case cases[] = {{622, 0, 1, 0}, {330, 0, 1, 0}, {300, 0, 0, 0}, {300, 1, 0, 1}};
  for (const Case& c : cases) {
    // Combines version and force into one number, for example 3001, to tell the cases apart.
    SCOPED_TRACE(c.dosVersion * 10 + c.force);
    detail::State().dosVersion = c.dosVersion;
    host_.syncs = host_.duplicateCloses = 0;
    EXPECT_EQ(FlushTable(0, c.force), 0);
    EXPECT_EQ(host_.syncs, c.syncs);
    EXPECT_EQ(host_.duplicateCloses, c.duplicateCloses);
  }
  // The flushes wrote the header, whose count is now the one appended record.
  EXPECT_EQ(ReadWholeFile("catalog.dbf")[4], 1);
  host_.Disarm();
  host_.duplicateCloses = 0;
  // The header write is the first file operation of a flush.
  host_.FailFileOperation(1, Status::WriteProtected);
  EXPECT_EQ(FlushTable(0, 1), Status::WriteProtected);
  EXPECT_EQ(host_.duplicateCloses, 0);  // no commit after a failed header write
}

TEST_F(TableLifecycleTest, CloseTableFaultSweepAlwaysFreesTheSlot) {
  // header, end-of-file byte, close
  constexpr int kOperations = 3;
  // The table is closed before the sweep, so each pass starts from its own open and the descriptor
  // baseline excludes this table.
  CreateAndOpenDemo();
  AppendDemoRecords(2);
  ASSERT_EQ(CloseTable(0), 0);
  const std::size_t descriptors = OpenDescriptors();
  for (int failing = 1; failing <= kOperations + 1; ++failing) {
    SCOPED_TRACE(failing);
    ASSERT_EQ(OpenTable("catalog.dbf", 0, 2), 0);
    RecordNumber n = 0;
    // Each pass appends one record, so that the count in the header changes.
    ASSERT_EQ(AppendRecord(0, DemoRecord(2 + failing), n), 0);
    host_.Disarm();
    host_.FailFileOperation(failing, Status::WriteFault);
    EXPECT_EQ(CloseTable(0), failing <= kOperations ? Status::WriteFault : StatusCode{0});
    ExpectSlotFree(0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // The freed slot 0 is the one handed out again.
    EXPECT_EQ(AllocTableSlot(), 0);
    EXPECT_EQ(CloseTable(0), Status::SlotNotInUse);
    // The header reached the file unless its own write failed.
    const ByteVector bytes = ReadWholeFile("catalog.dbf");
    // Reads the low byte of the stored record count at offset 4.
    const std::uint8_t fileCount = bytes[4];
    // When the header write fails, the file keeps the count from before this pass's append.
    EXPECT_EQ(fileCount, failing == 1 ? n - 1 : n);
    // The file ends with 0x1A only when the end-of-file write, operation 2, ran; a failed header
    // write skips it too.
    EXPECT_EQ(bytes.back() == 0x1A, failing > 2);
  }
}

}  // namespace
}  // namespace korval
