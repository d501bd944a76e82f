// Fault sweeps of RemoveKey and ReplaceKey: the 1st, 2nd, 3rd ... file
// operation of a removal that joins pages, of a replacement whose removal
// joins pages and of one whose addition splits a page fails (or, for
// transfers, comes up short). Afterwards CheckIndex tells the truth about
// the index, checked against a walk of it, and a sort build repairs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bulk_fixture.h"
#include "index_fixture.h"

namespace korval {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::PartNumber;
using testing::PartRecord;

enum class Fault { kFailure, kShortTransfer };

constexpr int kRecords = 400;

// What a walk of index 0 shows, compared with table 0.
struct Walked {
  bool ascending = true;  // the walk ended normally with every key above the one before
  std::int32_t keys = 0;
  std::int32_t recordsWithoutEntry = 0;
  std::int32_t duplicateEntries = 0;
  std::int32_t entriesWithoutRecord = 0;
  std::int32_t keyMismatches = 0;
};

class KeyRemovalFaultSweep : public testing::IndexTest,
                             public ::testing::WithParamInterface<Fault> {
 protected:
  // Keys in pairs, added one by one (some pages are then full, so that
  // further additions split them); then two entries in three removed again,
  // which leaves the pages thin, so that further removals join them.
  void SetUp() override {
    IndexTest::SetUp();
    CreateAndOpenIndex();
    for (int i = 1; i <= kRecords; ++i) records_.push_back(PartRecord(PartNumber(i * 37 % 200), i));
    for (int i = 1; i <= kRecords; ++i) {
      RecordNumber n = 0;
      ASSERT_EQ(AppendRecord(0, records_[static_cast<std::size_t>(i - 1)], n), 0);
      ASSERT_EQ(AddKey(0, n, records_[static_cast<std::size_t>(i - 1)]), 0);
    }
    ASSERT_EQ(FlushIndex(0, 0), 0);
    grownIndex_ = FileBytes();
    for (int i = 1; i <= kRecords; ++i) {
      if (i % 3 != 0) {
        ASSERT_EQ(RemoveKey(0, i, Record(i)), 0);
      }
    }
    ASSERT_EQ(CloseIndex(0), 0);
    ASSERT_EQ(CloseTable(0), 0);
    table_ = testing::ReadWholeFile("catalog.dbf");
    index_ = FileBytes();
  }

  const Bytes& Record(int n) const { return records_[static_cast<std::size_t>(n - 1)]; }

  void Restore() {
    testing::WriteWholeFile("catalog.dbf", table_);
    testing::WriteWholeFile("catalog.dex", thin_ ? index_ : grownIndex_);
    ASSERT_EQ(OpenTable("catalog.dbf", 0, 2), 0);
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
  }

  void Close() {
    CloseIndex(0);
    CloseTable(0);
  }

  // The first of the operations that writes at least `pages` pages.
  std::function<StatusCode()> FindOperation(
      const std::function<std::function<StatusCode()>(int)>& operationOn, int pages) {
    for (int i = 3; i <= kRecords; i += 3) {
      Restore();
      const int writes = host_.writes;
      const StatusCode status = operationOn(i)();
      const int written = host_.writes - writes;
      Close();
      if (status == 0 && written >= pages) return operationOn(i);
    }
    ADD_FAILURE() << "no operation writes " << pages << " pages";
    return [] { return StatusCode{0}; };
  }

  static Walked Walk(const std::vector<Bytes>& tableRecords) {
    Walked walked;
    std::map<RecordNumber, int> entries;
    std::string key;
    std::string previous;
    RecordNumber n = 0;
    StatusCode status = FirstKey(0, key, n);
    for (; status == 0 && walked.keys <= 2 * kRecords; status = NextKey(0, key, n)) {
      if (!previous.empty() && key <= previous) walked.ascending = false;
      previous = key;
      ++walked.keys;
      if (n < 1 || n > static_cast<RecordNumber>(tableRecords.size())) {
        ++walked.entriesWithoutRecord;
        continue;
      }
      if (++entries[n] > 1) {
        ++walked.duplicateEntries;
        continue;
      }
      const Bytes& record = tableRecords[static_cast<std::size_t>(n - 1)];
      if (key.compare(0, 8, std::string(record.begin() + 1, record.begin() + 9)) != 0) {
        ++walked.keyMismatches;
      }
    }
    if (status != Status::EndOfIndex && status != Status::IndexEmpty) walked.ascending = false;
    for (RecordNumber r = 1; r <= static_cast<RecordNumber>(tableRecords.size()); ++r) {
      if (entries.count(r) == 0) ++walked.recordsWithoutEntry;
    }
    std::int16_t userKeyLength = 0;
    std::int32_t keyCount = 0;
    FileHandle file = 0;
    EXPECT_EQ(CheckIndexHandle(0, userKeyLength, keyCount, file), 0);
    if (keyCount != walked.keys) walked.ascending = false;
    return walked;
  }

  // CheckIndex calls nothing sound that a walk shows broken, names every
  // fault, and counts the table's faults as the walk finds them; a sort
  // build then makes a sound index of the table.
  void ExpectTruthfulCheckAndRepair() {
    IndexCheckReport report;
    const StatusCode structure = CheckIndex(0, -1, report);
    EXPECT_TRUE(structure == 0 || (structure == Status::IndexDamaged && !report.firstFault.empty()))
        << structure;
    // The table as it stands (the operations here do not change it).
    const Walked walked = Walk(records_);
    if (!walked.ascending) {
      EXPECT_EQ(structure, Status::IndexDamaged);
    }
    if (structure == 0) {
      const StatusCode withTable = CheckIndex(0, 0, report);
      EXPECT_EQ(report.keys, walked.keys);
      EXPECT_EQ(report.recordsWithoutEntry, walked.recordsWithoutEntry);
      EXPECT_EQ(report.duplicateEntries, walked.duplicateEntries);
      EXPECT_EQ(report.entriesWithoutRecord, walked.entriesWithoutRecord);
      EXPECT_EQ(report.keyMismatches, walked.keyMismatches);
      const bool matches = walked.recordsWithoutEntry + walked.duplicateEntries +
                               walked.entriesWithoutRecord + walked.keyMismatches ==
                           0;
      EXPECT_EQ(withTable, matches ? 0 : Status::IndexDamaged) << report.firstFault;
    }
    std::filesystem::remove("repaired.dex");
    ASSERT_EQ(BuildIndexBySort(0, 0, "repaired.dex"), 0);
    ASSERT_EQ(OpenIndex("repaired.dex", 1, 0, 2), 0);
    EXPECT_EQ(CheckIndex(1, 0, report), 0) << report.firstFault;
    EXPECT_EQ(report.keys, kRecords);
    ASSERT_EQ(CloseIndex(1), 0);
  }

  void Sweep(const std::function<StatusCode()>& operation) {
    Restore();
    host_.Disarm();
    ASSERT_EQ(operation(), 0);
    const int operations = host_.FileOperations();
    Close();
    for (int n = 1; n <= operations; ++n) {
      SCOPED_TRACE(::testing::Message() << "file operation " << n);
      Restore();
      host_.Disarm();
      if (GetParam() == Fault::kFailure) {
        host_.FailFileOperation(n, Status::WriteFault);
      } else {
        host_.ShortTransferAt(n);
      }
      const StatusCode status = operation();
      host_.Disarm();
      EXPECT_TRUE(status == 0 || status == Status::WriteFault || status == Status::ShortTransfer ||
                  status == Status::IndexDamaged || status == Status::RecordEntryLost)
          << status;
      ExpectTruthfulCheckAndRepair();
      Close();
      if (HasFatalFailure()) return;
    }
  }

  std::vector<Bytes> records_;
  Bytes table_;
  Bytes grownIndex_;  // before the removals
  Bytes index_;       // after them
  bool thin_ = true;
};

TEST_P(KeyRemovalFaultSweep, RemovalThatJoinsPages) {
  Sweep(
      FindOperation([this](int i) { return [this, i] { return RemoveKey(0, i, Record(i)); }; }, 3));
}

TEST_P(KeyRemovalFaultSweep, ReplacementThatJoinsPages) {
  // The record keeps its old image in the table, so after a replacement the
  // check counts its key as not matching.
  Sweep(FindOperation(
      [this](int i) {
        return [this, i] {
          return ReplaceKey(0, i, Record(i), PartRecord(PartNumber(i * 37 % 200 + 1), i));
        };
      },
      4));
}

TEST_P(KeyRemovalFaultSweep, ReplacementThatSplitsAPage) {
  thin_ = false;
  Sweep(FindOperation(
      [this](int i) {
        return [this, i] {
          // A user key that others hold already: the entry goes after theirs.
          return ReplaceKey(0, i, Record(i), PartRecord(PartNumber((i * 37 + 1) % 200), i));
        };
      },
      4));
}

INSTANTIATE_TEST_SUITE_P(FailuresAndShortTransfers, KeyRemovalFaultSweep,
                         ::testing::Values(Fault::kFailure, Fault::kShortTransfer));

}  // namespace
}  // namespace korval
