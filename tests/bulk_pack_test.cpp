/*
 * Tests for PackTable, which writes the live records of an open table to a new data file and,
 * given an index name and an open index, a new index for it. PackTest appends demonstration
 * records, marks some deleted, and returns the records expected to survive; RecordsOf reads a
 * table back for comparison. The cases cover header bytes, index contents, tiny and empty results,
 * refused arguments, a truncated source, no free table slot, an overlong record length and a
 * header longer than the fields need.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bulk_fixture.h"
#include "foundation/byte_codec.h"

namespace korval {
namespace {

using testing::ReadWholeFile;
using Bytes = std::vector<std::uint8_t>;

class PackTest : public testing::BulkTest {
 protected:
  // Appends count records and marks every record whose number is a multiple
  // of deleteEvery deleted (0: none); returns the live records in order.
  std::vector<Bytes> AppendAndDelete(int count, int deleteEvery) {
    // The fixture checks with EXPECT rather than ASSERT because gtest's ASSERT macros only work in
    // functions returning void.
    std::vector<Bytes> live;
    for (int i = 1; i <= count; ++i) {
      RecordNumber n = 0;
      EXPECT_EQ(AppendRecord(0, testing::DemoRecord(i), n), 0);
      if (deleteEvery != 0 && i % deleteEvery == 0) {
        EXPECT_EQ(MarkRecordDeleted(0, n), 0);
      } else {
        live.push_back(testing::DemoRecord(i));
      }
    }
    return live;
  }

  // The records of an open table, in record order.
  static std::vector<Bytes> RecordsOf(TableHandle table) {
    TableInfo info;
    std::int16_t flag = 99;
    EXPECT_EQ(GetTableInfo(table, info, flag), 0);
    std::vector<Bytes> records;
    // Record numbers start at 1, so the loop reads exactly recordCount records.
    for (RecordNumber n = 1; n <= info.recordCount; ++n) {
      Bytes record(static_cast<std::size_t>(info.recordLength));
      EXPECT_EQ(ReadRecord(table, n, record), 0);
      records.push_back(record);
    }
    return records;
  }
};

TEST_F(PackTest, KeepsLiveRecordsInOrderWithTheSourceHeaderAndTheirIndex) {
  // Every third of 30 records is deleted, leaving 20 live.
  const auto live = AppendAndDelete(30, 3);
  // A record whose first byte is anything but "*" is live.
  RecordNumber n = 0;
  Bytes nulFlag = testing::DemoRecord(31);
  nulFlag[0] = 0;
  ASSERT_EQ(AppendRecord(0, nulFlag, n), 0);
  // The header of catalog.dbf is read from disk below, so the appended records must reach the file
  // first.
  ASSERT_EQ(FlushTable(0, 0), 0);

  ASSERT_EQ(PackTable(0, 0, "pack.dbf", "pack.dex"), 0);
  ASSERT_EQ(OpenTable("pack.dbf", 1, 2), 0);
  auto expected = live;
  expected.push_back(nulFlag);
  EXPECT_EQ(RecordsOf(1), expected);

  // Header and descriptors as in the source; only the record count differs.
  const Bytes source = ReadWholeFile("catalog.dbf");
  const Bytes packed = ReadWholeFile("pack.dbf");
  // 21 records (20 live plus the NUL-flagged one) of 40 bytes after the 193-byte header (33 + 32 ×
  // 5 fields), then one end byte.
  ASSERT_EQ(packed.size(), 193u + 21 * 40 + 1);
  // Bytes 4..7 hold the record count; every other header byte must match the source.
  EXPECT_EQ(detail::DecodeU32(&packed[4]), 21u);
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), Bytes(source.begin(), source.begin() + 4));
  EXPECT_EQ(Bytes(packed.begin() + 8, packed.begin() + 193),
            Bytes(source.begin() + 8, source.begin() + 193));
  EXPECT_EQ(packed.back(), 0x1A);

  // The index is the one a rebuild of the packed table gives.
  ASSERT_EQ(BuildIndexBySort(0, 1, "rebuilt.dex"), 0);
  // Rebuilding from table slot 1 with the expression of index slot 0 gives the reference index.
  EXPECT_EQ(ReadWholeFile("pack.dex"), ReadWholeFile("rebuilt.dex"));
  // The source stays open and unchanged.
  EXPECT_EQ(RecordsOf(0).size(), 31u);
}

TEST_F(PackTest, TableShorterThanOneBlockPacks) {
  const auto live = AppendAndDelete(3, 0);  // 193 + 120 bytes on disk
  ASSERT_EQ(PackTable(0, 0, "pack.dbf", "pack.dex"), 0);
  ASSERT_EQ(OpenTable("pack.dbf", 1, 2), 0);
  EXPECT_EQ(RecordsOf(1), live);
}

TEST_F(PackTest, BuildsNoIndexWithoutANameOrAnOpenIndex) {
  AppendAndDelete(10, 2);
  ASSERT_EQ(PackTable(0, 0, "pack1.dbf", ""), 0);
  // A closed index slot means only the data file is written.
  ASSERT_EQ(PackTable(0, 1, "pack2.dbf", "pack2.dex"), 0);  // index slot 1 is not open
  EXPECT_TRUE(std::filesystem::exists("pack1.dbf"));
  EXPECT_TRUE(std::filesystem::exists("pack2.dbf"));
  EXPECT_FALSE(std::filesystem::exists("pack2.dex"));
  // 10 records with every second deleted leave 5 live records.
  EXPECT_EQ(ReadWholeFile("pack1.dbf").size(), 193u + 5 * 40 + 1);
}

TEST_F(PackTest, AllRecordsDeletedGiveAnEmptyTableAndIndex) {
  AppendAndDelete(12, 1);
  ASSERT_EQ(PackTable(0, 0, "pack.dbf", "pack.dex"), 0);
  // 194 bytes is the 193-byte header plus the end byte, with no records.
  EXPECT_EQ(ReadWholeFile("pack.dbf").size(), 194u);
  ASSERT_EQ(CreateEmptyIndexCopy(0, "empty.dex"), 0);
  EXPECT_EQ(ReadWholeFile("pack.dex"), ReadWholeFile("empty.dex"));
}

TEST_F(PackTest, RefusesBadTablesAndAnExistingNewFile) {
  AppendAndDelete(3, 0);
  testing::WriteWholeFile("exists.dbf", {1});
  // A new file that already exists is refused; handle 2 is out of range and slot 1 is unused.
  EXPECT_EQ(PackTable(0, 0, "exists.dbf", "x.dex"), Status::DosFileExists);
  EXPECT_EQ(PackTable(2, 0, "x.dbf", "x.dex"), Status::HandleOutOfRange);
  EXPECT_EQ(PackTable(1, 0, "x.dbf", "x.dex"), Status::SlotNotInUse);
  EXPECT_FALSE(std::filesystem::exists("x.dbf"));
}

TEST_F(PackTest, TruncatedHeaderLeavesAnEmptyNewFile) {
  AppendAndDelete(3, 0);
  std::filesystem::resize_file("catalog.dbf", 150);  // the slot still holds the header
  EXPECT_EQ(PackTable(0, 0, "pack.dbf", "pack.dex"), Status::ShortTransfer);
  // The new file is created before the short header read fails, and AllocTableSlot answering 1
  // shows the failed pack left no table open.
  EXPECT_EQ(std::filesystem::file_size("pack.dbf"), 0u);
  EXPECT_EQ(AllocTableSlot(), 1);
}

TEST_F(PackTest, NoFreeTableSlotIsRefusedAfterTheCopy) {
  AppendAndDelete(3, 0);
  const auto fields = testing::DemoFields();
  ASSERT_EQ(CreateTable("other.dbf", 5, fields), 0);
  ASSERT_EQ(OpenTable("other.dbf", 1, 2), 0);
  // Slot 1 is taken by other.dbf, so the pack fails with TooManyFiles, yet pack.dbf is already
  // written.
  EXPECT_EQ(PackTable(0, 0, "pack.dbf", "pack.dex"), Status::TooManyFiles);
  EXPECT_EQ(ReadWholeFile("pack.dbf").size(), 194u);
}

TEST(PackRecordLength, AboveTheCopyBufferIsRefusedBeforeAnythingIsMade) {
  testing::ScratchDirectory scratch;
  testing::ResetLibraryState();
  ASSERT_EQ(InitLibrary(1, 1, 130), 0);
  // 128 fields of 255 bytes and one of 112: record length 32753.
  std::vector<FieldDef> fields(129, FieldDef{"F", 'C', 255, 0});
  fields.back().length = 112;
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i].name = "F" + std::to_string(i);
  ASSERT_EQ(CreateTable("wide.dbf", 129, fields), 0);
  ASSERT_EQ(OpenTable("wide.dbf", 0, 2), 0);
  // The record length is checked before pack.dbf is created.
  EXPECT_EQ(PackTable(0, 0, "pack.dbf", ""), Status::RecordLengthOutOfRange);
  EXPECT_FALSE(std::filesystem::exists("pack.dbf"));
  testing::ResetLibraryState();
}

// A valid data file whose header is longer than 33 + 32 x fields, as other
// tools may write: records start at the stored header length.
TEST_F(PackTest, LongerHeaderOfAnotherWriterIsHonoured) {
  const auto live = AppendAndDelete(12, 4);
  ASSERT_EQ(CloseIndex(0), 0);
  ASSERT_EQ(CloseTable(0), 0);
  Bytes file = ReadWholeFile("catalog.dbf");
  const Bytes extra = {0, 0, 0, 0, 0, 0, 0};
  // Seven inserted bytes push the records to offset 200, and bytes 8..9 store that length: 193 + 7
  // = 200.
  file.insert(file.begin() + 193, extra.begin(), extra.end());
  detail::EncodeU16(&file[8], 200);
  testing::WriteWholeFile("catalog.dbf", file);
  ASSERT_EQ(OpenTable("catalog.dbf", 0, 2), 0);
  ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);

  ASSERT_EQ(BuildIndexBySort(0, 0, "rebuilt.dex"), 0);
  ASSERT_EQ(OpenIndex("rebuilt.dex", 1, 0, 2), 0);
  const auto entries = testing::WalkForward(1);
  ASSERT_EQ(entries.size(), 12u);
  // The first key is P0000001, so the build read records from offset 200 rather than 193.
  EXPECT_EQ(entries[0].first.substr(0, 8), testing::PartNumber(1));
  ASSERT_EQ(CloseIndex(1), 0);

  ASSERT_EQ(PackTable(0, 0, "pack.dbf", "pack.dex"), 0);
  const Bytes packed = ReadWholeFile("pack.dbf");
  // The packed header keeps all 200 bytes of the source header, the padding included.
  EXPECT_EQ(Bytes(packed.begin() + 8, packed.begin() + 200),
            Bytes(file.begin() + 8, file.begin() + 200));
  ASSERT_EQ(OpenTable("pack.dbf", 1, 2), 0);
  EXPECT_EQ(RecordsOf(1), live);
}

}  // namespace
}  // namespace korval
