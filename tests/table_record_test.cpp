// Record access: the round trip, every refusal in its order, the caller's
// buffer, offsets that leave the 32-bit range, the pending index, and
// failing writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/library_state.h"
#include "table_fixture.h"

namespace korval {
namespace {

using testing::Bytes;
using testing::DemoRecord;
using testing::ReadWholeFile;

using ByteVector = std::vector<std::uint8_t>;

class TableRecordTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    CreateAndOpenDemo();
    AppendDemoRecords(3);
  }

  ByteVector Read(RecordNumber n) {
    ByteVector record(40);
    EXPECT_EQ(ReadRecord(0, n, record), 0);
    return record;
  }

  std::int32_t Count() {
    TableInfo info;
    std::int16_t flag = 99;
    EXPECT_EQ(GetTableInfo(0, info, flag), 0);
    return info.recordCount;
  }

  void SetHeader(std::int32_t recordCount, std::int16_t recordLength,
                 std::int16_t headerLength = 193) {
    TableHeaderInfo info;
    ASSERT_EQ(GetTableHeader(0, info), 0);
    info.recordCount = recordCount;
    info.recordLength = recordLength;
    info.headerLength = headerLength;
    ASSERT_EQ(SetTableHeader(0, info), 0);
  }
};

TEST_F(TableRecordTest, RecordsRoundTripAndDeleteFlagsToggle) {
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(Read(n), DemoRecord(n)) << n;
  ASSERT_EQ(UpdateRecord(0, 2, DemoRecord(20)), 0);
  EXPECT_EQ(Read(2), DemoRecord(20));
  EXPECT_EQ(Read(3), DemoRecord(3));

  ASSERT_EQ(MarkRecordDeleted(0, 2), 0);
  ByteVector expected = DemoRecord(20);
  expected[0] = '*';
  EXPECT_EQ(Read(2), expected);
  ASSERT_EQ(MarkRecordDeleted(0, 2), 0);  // again: nothing changes
  EXPECT_EQ(Read(2), expected);
  ASSERT_EQ(UndeleteRecord(0, 2), 0);
  EXPECT_EQ(Read(2), DemoRecord(20));

  // The delete flag is the caller's byte, written unchanged.
  ByteVector odd = DemoRecord(4);
  odd[0] = 0;
  RecordNumber n = 0;
  ASSERT_EQ(AppendRecord(0, odd, n), 0);
  EXPECT_EQ(Read(4), odd);
}

TEST_F(TableRecordTest, StatusesInTheOrderTheyAreChecked) {
  ByteVector record(40, ' ');
  ByteVector shortRecord(39, ' ');
  RecordNumber n = 0;
  struct Case {
    const char* what;
    std::function<StatusCode()> call;
    StatusCode expected;
  };
  const Case cases[] = {
      // Handle checks of every operation.
      {"append, handle -1", [&] { return AppendRecord(-1, record, n); }, Status::HandleOutOfRange},
      {"read, handle 2", [&] { return ReadRecord(2, 1, record); }, Status::HandleOutOfRange},
      {"update, free slot", [&] { return UpdateRecord(1, 1, record); }, Status::SlotNotInUse},
      {"mark, free slot", [&] { return MarkRecordDeleted(1, 1); }, Status::SlotNotInUse},
      {"undelete, handle -1", [&] { return UndeleteRecord(-1, 1); }, Status::HandleOutOfRange},
      {"reserve, free slot", [&] { return ReserveRecords(1, 1); }, Status::SlotNotInUse},
      // Record numbers.
      {"read 16777216 on a free slot", [&] { return ReadRecord(1, 16777216, record); },
       Status::RecordNumberTooLarge},
      {"read 16777216 on handle -5", [&] { return ReadRecord(-5, 16777216, record); },
       Status::RecordNumberTooLarge},
      {"read 0", [&] { return ReadRecord(0, 0, record); }, Status::RecordOutOfRange},
      {"read count + 1", [&] { return ReadRecord(0, 4, record); }, Status::RecordOutOfRange},
      {"read -1", [&] { return ReadRecord(0, -1, record); }, Status::RecordOutOfRange},
      {"update 0", [&] { return UpdateRecord(0, 0, record); }, Status::RecordOutOfRange},
      {"update count + 1", [&] { return UpdateRecord(0, 4, record); }, Status::RecordOutOfRange},
      {"mark 0", [&] { return MarkRecordDeleted(0, 0); }, Status::RecordOutOfRange},
      {"mark count + 1", [&] { return MarkRecordDeleted(0, 4); }, Status::RecordOutOfRange},
      {"undelete count + 1", [&] { return UndeleteRecord(0, 4); }, Status::RecordOutOfRange},
      {"reserve 0 on handle -1", [&] { return ReserveRecords(-1, 0); }, Status::RecordOutOfRange},
      {"reserve -3", [&] { return ReserveRecords(0, -3); }, Status::RecordOutOfRange},
      {"reserve past 16777215", [&] { return ReserveRecords(0, 16777213); },
       Status::RecordNumberTooLarge},
      // The caller's buffer, checked after the record number.
      {"append, 39 bytes", [&] { return AppendRecord(0, shortRecord, n); },
       Status::RecordBufferTooShort},
      {"read, 39 bytes", [&] { return ReadRecord(0, 1, shortRecord); },
       Status::RecordBufferTooShort},
      {"read 4 with 39 bytes", [&] { return ReadRecord(0, 4, shortRecord); },
       Status::RecordOutOfRange},
      {"update, 39 bytes", [&] { return UpdateRecord(0, 1, shortRecord); },
       Status::RecordBufferTooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
  }
  EXPECT_EQ(Count(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Read(i), DemoRecord(i));
}

TEST_F(TableRecordTest, ExactlyOneRecordLengthMovesWhateverTheBufferSize) {
  ByteVector longRecord = DemoRecord(4);
  longRecord.resize(50, '!');
  RecordNumber n = 0;
  ASSERT_EQ(AppendRecord(0, longRecord, n), 0);
  ASSERT_EQ(UpdateRecord(0, 2, longRecord), 0);
  ASSERT_EQ(CloseTable(0), 0);
  const ByteVector bytes = ReadWholeFile("catalog.dbf");
  ASSERT_EQ(bytes.size(), 193u + 4 * 40 + 1);
  EXPECT_EQ(ByteVector(bytes.begin() + 233, bytes.begin() + 273), DemoRecord(4));
  EXPECT_EQ(bytes[273], '\x20');  // record 3 follows untouched

  ASSERT_EQ(OpenTable("catalog.dbf", 0, 2), 0);
  ByteVector into(50, 0xEE);
  ASSERT_EQ(ReadRecord(0, 4, into), 0);
  EXPECT_EQ(ByteVector(into.begin(), into.begin() + 40), DemoRecord(4));
  EXPECT_EQ(ByteVector(into.begin() + 40, into.end()), ByteVector(10, 0xEE));
}

TEST_F(TableRecordTest, OffsetsBeyondThirtyTwoBitsAreRefused) {
  // Record 65538 of 32767 bytes would end at 2147483839, past 2^31 - 1.
  SetHeader(65538, 32767);
  ByteVector record(32767, ' ');
  RecordNumber n = 0;
  const int before = host_.FileOperations();
  EXPECT_EQ(ReadRecord(0, 65538, record), Status::OffsetOutOfRange);
  EXPECT_EQ(UpdateRecord(0, 65538, record), Status::OffsetOutOfRange);
  EXPECT_EQ(MarkRecordDeleted(0, 65538), Status::OffsetOutOfRange);
  EXPECT_EQ(UndeleteRecord(0, 65538), Status::OffsetOutOfRange);
  EXPECT_EQ(AppendRecord(0, record, n), Status::OffsetOutOfRange);
  EXPECT_EQ(n, 65539);
  EXPECT_EQ(ReserveRecords(0, 1), Status::OffsetOutOfRange);
  EXPECT_EQ(host_.FileOperations(), before);
  // Record 65537 still fits; the file is just shorter than the header says.
  EXPECT_EQ(ReadRecord(0, 65537, record), Status::ShortTransfer);

  // 255 + (16777216 - 1) x 256 is 2^32 - 1: in 32-bit arithmetic that is -1,
  // which the file layer takes as "at the current position".
  SetHeader(16777216, 256, 255);
  const int beforeMark = host_.FileOperations();
  EXPECT_EQ(MarkRecordDeleted(0, 16777216), Status::OffsetOutOfRange);
  EXPECT_EQ(host_.FileOperations(), beforeMark);

  // Close writes the header, refuses the end-of-file byte and frees the slot.
  SetHeader(65538, 32767);
  const int closeStart = host_.FileOperations();
  EXPECT_EQ(CloseTable(0), Status::OffsetOutOfRange);
  EXPECT_EQ(host_.FileOperations() - closeStart, 2);  // header write and close
  EXPECT_EQ(detail::State().tables[0].inUse, 0);
  EXPECT_EQ(std::filesystem::file_size("catalog.dbf"), 313u);
}

TEST_F(TableRecordTest, ReadRecordFillsThePendingIndexOnce) {
  auto& state = detail::State();
  auto& indexes = state.indexes;
  // PendingIndex is 0 at program start: the first read reports to index 0.
  EXPECT_EQ(state.pendingIndex, 0);
  Read(2);
  EXPECT_EQ(indexes[0].currentRecord, 2);
  EXPECT_EQ(state.pendingIndex, -1);
  Read(3);
  EXPECT_EQ(indexes[0].currentRecord, 2);

  state.pendingIndex = 1;
  ByteVector record(40);
  // Refused reads leave the wait in place.
  EXPECT_EQ(ReadRecord(0, 16777216, record), Status::RecordNumberTooLarge);
  EXPECT_EQ(ReadRecord(1, 1, record), Status::SlotNotInUse);
  EXPECT_EQ(ReadRecord(0, 9, record), Status::RecordOutOfRange);
  EXPECT_EQ(state.pendingIndex, 1);
  Read(3);
  EXPECT_EQ(indexes[1].currentRecord, 3);
  EXPECT_EQ(indexes[0].currentRecord, 2);
  EXPECT_EQ(state.pendingIndex, -1);

  // A pending index without a row is forgotten without harm.
  state.pendingIndex = 7;
  Read(1);
  EXPECT_EQ(state.pendingIndex, -1);
  EXPECT_EQ(indexes[1].currentRecord, 3);

  // A read that fails in the file layer has already reported.
  state.pendingIndex = 0;
  host_.FailFileOperation(1, Status::ReadFault);
  EXPECT_EQ(ReadRecord(0, 1, record), Status::ReadFault);
  EXPECT_EQ(indexes[0].currentRecord, 1);
  EXPECT_EQ(state.pendingIndex, -1);
}

TEST_F(TableRecordTest, FailedAppendStillTellsTheRecordNumber) {
  RecordNumber n = 0;
  host_.ShortTransferAt(1, 10);  // the disk fills after 10 bytes
  EXPECT_EQ(AppendRecord(0, DemoRecord(4), n), Status::ShortTransfer);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(Count(), 3);
  host_.FailFileOperation(1, Status::WriteProtected);
  n = 0;
  EXPECT_EQ(AppendRecord(0, DemoRecord(4), n), Status::WriteProtected);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(Count(), 3);
  // A refused buffer is reported after the number, too.
  n = 0;
  EXPECT_EQ(AppendRecord(0, ByteVector(5), n), Status::RecordBufferTooShort);
  EXPECT_EQ(n, 4);
  // The next append writes over the partial record.
  ASSERT_EQ(AppendRecord(0, DemoRecord(5), n), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(Read(4), DemoRecord(5));
  // Failed updates and flag writes report the file layer's status.
  host_.FailFileOperation(1, Status::WriteFault);
  EXPECT_EQ(UpdateRecord(0, 1, DemoRecord(9)), Status::WriteFault);
  host_.FailFileOperation(1, Status::WriteFault);
  EXPECT_EQ(MarkRecordDeleted(0, 1), Status::WriteFault);
  EXPECT_EQ(Read(1), DemoRecord(1));
}

TEST_F(TableRecordTest, ReserveRecordsGrowsTheFileButNotTheCount) {
  RecordNumber n = 0;
  ASSERT_EQ(AppendRecord(0, DemoRecord(4), n), 0);
  ASSERT_EQ(AppendRecord(0, DemoRecord(5), n), 0);
  ASSERT_EQ(ReserveRecords(0, 10), 0);
  EXPECT_EQ(Count(), 5);
  const ByteVector bytes = ReadWholeFile("catalog.dbf");
  ASSERT_EQ(bytes.size(), 794u);
  EXPECT_EQ(bytes[793], 0x1A);
  ASSERT_EQ(AppendRecord(0, DemoRecord(6), n), 0);
  EXPECT_EQ(n, 6);
  const ByteVector after = ReadWholeFile("catalog.dbf");
  EXPECT_EQ(ByteVector(after.begin() + 393, after.begin() + 433), DemoRecord(6));
  EXPECT_EQ(after.size(), 794u);

  // The total may reach 16777215, not pass it (one-byte records keep the
  // file small).
  SetHeader(16777213, 1);
  EXPECT_EQ(ReserveRecords(0, 3), Status::RecordNumberTooLarge);
  EXPECT_EQ(ReserveRecords(0, 2), 0);
  EXPECT_EQ(std::filesystem::file_size("catalog.dbf"), 193u + 16777215u + 1u);
}

}  // namespace
}  // namespace korval
