// The data file's bytes: a new table against a hand-built file, the date,
// names, the end-of-file byte at close, stale headers after a stop without
// close, and files that never shrink.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/library_state.h"
#include "table_fixture.h"

namespace korval {
namespace {

using testing::Bytes;
using testing::DemoFields;
using testing::DemoRecord;
using testing::ReadWholeFile;

using ByteVector = std::vector<std::uint8_t>;

void Append(ByteVector& bytes, std::initializer_list<int> values) {
  for (const int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
}

ByteVector Descriptor(const std::string& name, char type, int length, int decimals) {
  ByteVector bytes(name.begin(), name.end());
  bytes.resize(11, 0);
  Append(bytes, {type, 0, 0, 0, 0, length, decimals, 0, 0, 1});
  bytes.resize(32, 0);
  return bytes;
}

std::uint32_t U32At(const ByteVector& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t k = 4; k-- > 0;) value = (value << 8) | bytes[at + k];
  return value;
}

ByteVector Slice(const ByteVector& bytes, std::size_t at, std::size_t count) {
  return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

class TableLayoutTest : public testing::TableTest {};

TEST_F(TableLayoutTest, NewDemonstrationTableMatchesTheHandBuiltFile) {
  const auto fields = DemoFields();
  ASSERT_EQ(CreateTable("catalog.dbf", 5, fields), 0);

  ByteVector expected;
  Append(expected, {3, 124, 3, 5, 0, 0, 0, 0, 0xC1, 0x00, 0x28, 0x00});
  expected.resize(32, 0);
  for (const auto& part : {Descriptor("PARTNO", 'C', 8, 0), Descriptor("DESC", 'C', 20, 0),
                           Descriptor("COST", 'N', 8, 2), Descriptor("PKGQTY", 'N', 2, 0),
                           Descriptor("STATUS", 'C', 1, 0)}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  Append(expected, {0x0D, 0x1A});

  const ByteVector actual = ReadWholeFile("catalog.dbf");
  ASSERT_EQ(actual.size(), 194u);
  EXPECT_EQ(actual, expected);
}

// The year byte counts years since 1900, as other dBASE readers take it; the
// date text keeps two year digits.
TEST_F(TableLayoutTest, HeaderDateComesFromTheHostWhenTheHeaderIsWritten) {
  struct Case {
    int year, month, day;
    std::uint8_t bytes[3];
    const char* text;
  };
  const Case cases[] = {
      {2024, 3, 5, {124, 3, 5}, "03/05/24"}, {1999, 12, 31, {99, 12, 31}, "12/31/99"},
      {2000, 1, 1, {100, 1, 1}, "01/01/00"}, {2155, 6, 7, {255, 6, 7}, "06/07/55"},
      {2300, 6, 7, {255, 6, 7}, "06/07/55"}, {1850, 6, 7, {0, 6, 7}, "06/07/00"}};
  const auto fields = DemoFields();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    std::filesystem::remove("dated.dbf");
    host_.SetDate(1987, 6, 15);
    ASSERT_EQ(CreateTable("dated.dbf", 5, fields), 0);
    EXPECT_EQ(Slice(ReadWholeFile("dated.dbf"), 1, 3), (ByteVector{87, 6, 15}));
    // Opening and closing at once moves the date to today and keeps the size.
    host_.SetDate(c.year, c.month, c.day);
    ASSERT_EQ(OpenTable("dated.dbf", 0, 2), 0);
    ASSERT_EQ(CloseTable(0), 0);
    const ByteVector after = ReadWholeFile("dated.dbf");
    EXPECT_EQ(Slice(after, 1, 3), ByteVector(c.bytes, c.bytes + 3));
    EXPECT_EQ(after.size(), 194u);
    ASSERT_EQ(OpenTable("dated.dbf", 0, 2), 0);
    TableInfo info;
    std::int16_t flag = 0;
    ASSERT_EQ(GetTableInfo(0, info, flag), 0);
    EXPECT_EQ(info.updateDate, c.text);
    ASSERT_EQ(CloseTable(0), 0);
  }
}

TEST_F(TableLayoutTest, FieldNamesLoseTrailingBlanksOnlyAndAreNulPadded) {
  struct Case {
    std::string name;
    std::string stored;  // the 11 name bytes
  };
  const Case cases[] = {
      {"A", std::string("A") + std::string(10, '\0')},
      {"PARTNO    ", std::string("PARTNO") + std::string(5, '\0')},
      {"ABCDEFGHIJ", std::string("ABCDEFGHIJ") + '\0'},
      {"Mixed case", std::string("Mixed case") + '\0'},
      {"TOOLONGNAME12", std::string("TOOLONGNAM") + '\0'},
      {"          ", std::string(11, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("names.dbf");
    const FieldDef field{c.name, 'C', 4, 0};
    ASSERT_EQ(CreateTable("names.dbf", 1, {&field, 1}), 0);
    EXPECT_EQ(Slice(ReadWholeFile("names.dbf"), 32, 11), Bytes(c.stored));
  }
}

TEST_F(TableLayoutTest, TwoHundredFiftySixFieldsGiveTheLongestHeader) {
  testing::ResetLibraryState();
  ASSERT_EQ(InitLibrary(1, 1, 256), 0);
  std::vector<FieldDef> fields;
  for (int i = 0; i < 256; ++i) fields.push_back({"F" + std::to_string(i), 'C', 1, 0});
  ASSERT_EQ(CreateTable("wide.dbf", 256, fields), 0);
  const ByteVector bytes = ReadWholeFile("wide.dbf");
  ASSERT_EQ(bytes.size(), 8226u);
  EXPECT_EQ(Slice(bytes, 8, 4), (ByteVector{0x21, 0x20, 0x01, 0x01}));  // H 8225, L 257
  EXPECT_EQ(Slice(bytes, 8224, 2), (ByteVector{0x0D, 0x1A}));
}

TEST_F(TableLayoutTest, CloseWritesTheCountAndTheEndOfFileByteAfterTheLastRecord) {
  CreateAndOpenDemo();
  AppendDemoRecords(3);
  ASSERT_EQ(CloseTable(0), 0);
  const ByteVector bytes = ReadWholeFile("catalog.dbf");
  ASSERT_EQ(bytes.size(), 193u + 3 * 40 + 1);
  EXPECT_EQ(U32At(bytes, 4), 3u);
  EXPECT_EQ(bytes[192], 0x0D);
  EXPECT_EQ(Slice(bytes, 193, 40), DemoRecord(1));
  EXPECT_EQ(Slice(bytes, 273, 40), DemoRecord(3));
  EXPECT_EQ(bytes[313], 0x1A);
}

TEST_F(TableLayoutTest, HeaderStaysStaleUntilFlushOrClose) {
  CreateAndOpenDemo();
  AppendDemoRecords(3);
  // Appends reach the file at once, the count does not; the first record
  // went over the end-of-file byte and none has been written since.
  ByteVector bytes = ReadWholeFile("catalog.dbf");
  EXPECT_EQ(U32At(bytes, 4), 0u);
  ASSERT_EQ(bytes.size(), 313u);
  EXPECT_EQ(Slice(bytes, 273, 40), DemoRecord(3));
  TableHeaderInfo info;
  ASSERT_EQ(GetTableHeader(0, info), 0);
  EXPECT_EQ(info.recordCount, 3);
  EXPECT_EQ(info.headerLength, 193);
  EXPECT_EQ(info.recordLength, 40);

  ASSERT_EQ(FlushTable(0, 0), 0);
  EXPECT_EQ(U32At(ReadWholeFile("catalog.dbf"), 4), 3u);
  EXPECT_EQ(ReadWholeFile("catalog.dbf").size(), 313u);  // flush writes no end-of-file byte

  // Two more records, then the process stops without closing.
  RecordNumber n = 0;
  ASSERT_EQ(AppendRecord(0, DemoRecord(4), n), 0);
  ASSERT_EQ(AppendRecord(0, DemoRecord(5), n), 0);
  testing::ResetLibraryState();
  ASSERT_EQ(InitLibrary(1, 1, 5), 0);

  // The file still says 3; the next append overwrites record 4 and leaves 5.
  ASSERT_EQ(OpenTable("catalog.dbf", 0, 2), 0);
  ASSERT_EQ(AppendRecord(0, DemoRecord(40), n), 0);
  EXPECT_EQ(n, 4);
  ASSERT_EQ(CloseTable(0), 0);
  bytes = ReadWholeFile("catalog.dbf");
  EXPECT_EQ(U32At(bytes, 4), 4u);
  EXPECT_EQ(Slice(bytes, 313, 40), DemoRecord(40));
  EXPECT_EQ(bytes[353], 0x1A);
  EXPECT_EQ(Slice(bytes, 354, 39), Slice(DemoRecord(5), 1, 39));
}

TEST_F(TableLayoutTest, FilesAreNeverTruncated) {
  CreateAndOpenDemo();
  AppendDemoRecords(3);
  // A lowered record count puts the end-of-file byte over record 3.
  TableHeaderInfo info;
  ASSERT_EQ(GetTableHeader(0, info), 0);
  info.recordCount = 2;
  ASSERT_EQ(SetTableHeader(0, info), 0);
  ASSERT_EQ(CloseTable(0), 0);
  ByteVector bytes = ReadWholeFile("catalog.dbf");
  EXPECT_EQ(U32At(bytes, 4), 2u);
  ASSERT_EQ(bytes.size(), 313u);
  EXPECT_EQ(bytes[273], 0x1A);
  EXPECT_EQ(Slice(bytes, 274, 39), Slice(DemoRecord(3), 1, 39));

  // Reserved space stays after the close that follows.
  ASSERT_EQ(OpenTable("catalog.dbf", 0, 2), 0);
  ASSERT_EQ(ReserveRecords(0, 10), 0);
  ASSERT_EQ(CloseTable(0), 0);
  bytes = ReadWholeFile("catalog.dbf");
  ASSERT_EQ(bytes.size(), 193u + 12 * 40 + 1);
  EXPECT_EQ(bytes[273], 0x1A);
  EXPECT_EQ(bytes.back(), 0x1A);
}

}  // namespace
}  // namespace korval
