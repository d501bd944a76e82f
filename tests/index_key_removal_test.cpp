// RemoveKey and ReplaceKey on the demonstration index: what they refuse
// before writing, how equal user keys keep sequence number 0 and their
// order, what ReplaceKey holds after each failure, and the file size after a
// long churn of replaced keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bulk_fixture.h"
#include "index_fixture.h"
#include "korval.h"

namespace korval {
namespace {

using testing::EngineKey;
using testing::PartRecord;
using testing::UserKey;
using Bytes = std::vector<std::uint8_t>;

class KeyRemovalTest : public testing::IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    CreateAndOpenIndex();
  }

  // The record numbers of the entries of a user key, in index order, with
  // their sequence numbers.
  static std::vector<std::pair<int, RecordNumber>> EntriesOf(const std::string& partno) {
    std::vector<std::pair<int, RecordNumber>> entries;
    std::string key = EngineKey(UserKey(partno), 0);
    RecordNumber n = 0;
    for (StatusCode s = FindKeyAtOrAfter(0, key, n); s == 0 && key.starts_with(UserKey(partno));
         s = NextKey(0, key, n)) {
      entries.emplace_back(
          static_cast<unsigned char>(key[8]) * 256 + static_cast<unsigned char>(key[9]), n);
    }
    return entries;
  }

  Bytes record_ = Bytes(testing::kDemoRecordLength);
};

TEST_F(KeyRemovalTest, RefusalsAndAbsentEntriesWriteNothing) {
  AppendWithKey("AB100");
  AppendWithKey("CD200");
  const Bytes present = PartRecord("AB100");
  const Bytes other = PartRecord("ZZ999");
  const Bytes shortRecord(5, ' ');
  Bytes reserved = PartRecord("AB100");
  reserved[1] = 0;
  struct Case {
    const char* what;
    std::function<StatusCode()> call;
    StatusCode expected;
  };
  const Case cases[] = {
      {"RemoveKey, handle -1", [&] { return RemoveKey(-1, 1, present); }, Status::HandleOutOfRange},
      {"RemoveKey, closed slot", [&] { return RemoveKey(1, 1, present); }, Status::SlotNotInUse},
      {"RemoveKey, record -1", [&] { return RemoveKey(0, -1, present); }, Status::RecordOutOfRange},
      {"RemoveKey, record 16777216", [&] { return RemoveKey(0, 16777216, present); },
       Status::RecordOutOfRange},
      {"RemoveKey, short record", [&] { return RemoveKey(0, 1, shortRecord); },
       Status::RecordBufferTooShort},
      {"RemoveKey, other record's number", [&] { return RemoveKey(0, 2, present); },
       Status::KeyNotFound},
      {"RemoveKey, key not held", [&] { return RemoveKey(0, 1, other); }, Status::KeyNotFound},
      {"RemoveKey, key beginning with 0", [&] { return RemoveKey(0, 1, reserved); },
       Status::KeyNotFound},
      {"ReplaceKey, closed slot", [&] { return ReplaceKey(1, 1, present, other); },
       Status::SlotNotInUse},
      {"ReplaceKey, record 16777216", [&] { return ReplaceKey(0, 16777216, present, other); },
       Status::RecordOutOfRange},
      {"ReplaceKey, short old record", [&] { return ReplaceKey(0, 1, shortRecord, other); },
       Status::RecordBufferTooShort},
      {"ReplaceKey, short new record", [&] { return ReplaceKey(0, 1, present, shortRecord); },
       Status::RecordBufferTooShort},
      {"ReplaceKey, old entry not held", [&] { return ReplaceKey(0, 2, present, other); },
       Status::KeyNotFound},
      {"ReplaceKey, new key beginning with 0", [&] { return ReplaceKey(0, 1, present, reserved); },
       Status::BadKeyArgument},
  };
  const Bytes before = FileBytes();
  const int writes = host_.writes;
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
  EXPECT_EQ(host_.writes, writes);
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(WalkForward(), (std::vector<RecordNumber>{1, 2}));
}

TEST_F(KeyRemovalTest, FirstOfEqualKeysHandsSequenceZeroToTheNextOne) {
  for (int i = 0; i < 3; ++i) AppendWithKey("AB100");  // records 1, 2, 3: sequences 0, 1, 2
  ASSERT_EQ(RemoveKey(0, 1, PartRecord("AB100")), 0);
  EXPECT_EQ(EntriesOf("AB100"), (std::vector<std::pair<int, RecordNumber>>{{0, 2}, {2, 3}}));
  ASSERT_EQ(FindRecord(0, 0, UserKey("AB100"), record_), 0);
  RecordNumber n = 0;
  ASSERT_EQ(CurrentRecordNumber(0, n), 0);
  EXPECT_EQ(n, 2);
  // A new entry still goes after the older ones.
  AppendWithKey("AB100");  // record 4
  EXPECT_EQ(EntriesOf("AB100"),
            (std::vector<std::pair<int, RecordNumber>>{{0, 2}, {2, 3}, {3, 4}}));
  // Removing a later entry leaves the others' numbers alone.
  ASSERT_EQ(RemoveKey(0, 3, PartRecord("AB100")), 0);
  EXPECT_EQ(EntriesOf("AB100"), (std::vector<std::pair<int, RecordNumber>>{{0, 2}, {3, 4}}));
  ASSERT_EQ(RemoveKey(0, 2, PartRecord("AB100")), 0);
  ASSERT_EQ(RemoveKey(0, 4, PartRecord("AB100")), 0);
  EXPECT_EQ(FindRecord(0, 0, UserKey("AB100"), record_), Status::IndexEmpty);
}

TEST_F(KeyRemovalTest, ReplaceKeyMovesTheEntryAndLeavesTheCursorOnIt) {
  AppendWithKey("AB100");
  AppendWithKey("CD200");
  AppendWithKey("EF300");
  const Bytes changed = PartRecord("ab100");  // the same user key: nothing to do
  const int writes = host_.writes;
  ASSERT_EQ(ReplaceKey(0, 1, PartRecord("AB100"), changed), 0);
  EXPECT_EQ(host_.writes, writes);
  std::string key;
  ASSERT_EQ(GetCurrentKey(0, key), 0);
  EXPECT_EQ(key, EngineKey(UserKey("AB100"), 0));

  ASSERT_EQ(UpdateRecord(0, 1, PartRecord("DD000")), 0);
  ASSERT_EQ(ReplaceKey(0, 1, changed, PartRecord("DD000")), 0);
  EXPECT_EQ(WalkForward(), (std::vector<RecordNumber>{2, 1, 3}));
  EXPECT_EQ(FindRecord(0, 0, UserKey("AB100"), record_), Status::KeyNotFound);
  RecordNumber n = 0;
  ASSERT_EQ(FindKey(0, EngineKey(UserKey("DD000"), 0), n), 0);
  EXPECT_EQ(n, 1);
  // Where AddKey would have put it: the cursor steps on to EF300.
  ASSERT_EQ(ReplaceKey(0, 2, PartRecord("CD200"), PartRecord("DD000")), 0);
  ASSERT_EQ(NextKey(0, key, n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(EntriesOf("DD000"), (std::vector<std::pair<int, RecordNumber>>{{0, 1}, {1, 2}}));
}

TEST_F(KeyRemovalTest, NewKeyWithoutAFreeSequenceNumberPutsTheOldEntryBack) {
  AppendWithKey("AB100");
  AppendWithKey("AB100");
  // FULL has used its last sequence number.
  ASSERT_EQ(InsertKey(0, EngineKey(UserKey("FULL"), 0), 8), 0);
  ASSERT_EQ(InsertKey(0, EngineKey(UserKey("FULL"), 32767), 9), 0);
  const auto entries = testing::WalkForward(0);
  // Sequence 1 is put back on its own number, sequence 0 (handed on to
  // record 2) after the entries of its user key.
  EXPECT_EQ(ReplaceKey(0, 2, PartRecord("AB100"), PartRecord("FULL")), Status::DuplicateKey);
  EXPECT_EQ(testing::WalkForward(0), entries);
  EXPECT_EQ(ReplaceKey(0, 1, PartRecord("AB100"), PartRecord("FULL")), Status::DuplicateKey);
  EXPECT_EQ(EntriesOf("AB100"), (std::vector<std::pair<int, RecordNumber>>{{0, 2}, {1, 1}}));
}

TEST_F(KeyRemovalTest, FreedPagesAreChainedInTheHeaderAndNewFilesStartWithoutThem) {
  for (int i = 1; i <= 200; ++i) AppendWithKey(testing::PartNumber(i));
  for (int i = 1; i <= 150; ++i) {
    ASSERT_EQ(RemoveKey(0, i, testing::PartRecord(testing::PartNumber(i), i)), 0);
  }
  ASSERT_EQ(FlushIndex(0, 0), 0);
  EXPECT_NE(testing::U16At(FileBytes(), 6), 0u);  // the first freed page
  ASSERT_EQ(CreateEmptyIndexCopy(0, "copy.dex"), 0);
  ASSERT_EQ(BuildIndexBySort(0, 0, "sorted.dex"), 0);
  for (const char* name : {"copy.dex", "sorted.dex"}) {
    EXPECT_EQ(testing::U16At(FileBytes(name), 6), 0u) << name;
  }
}

// A disk that fails from the nth file operation on, for every n: the status
// says which entries the record has afterwards.
TEST_F(KeyRemovalTest, EveryFailureOfReplaceKeySaysWhatTheIndexHolds) {
  bool lostSeen = false;
  for (int failFrom = 1;; ++failFrom) {
    SCOPED_TRACE(failFrom);
    ASSERT_EQ(CloseIndex(0), 0);
    std::filesystem::remove("catalog.dex");
    CreateAndOpenIndex();
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(AddKey(0, i, PartRecord("P" + std::to_string(i))), 0);
    }
    ASSERT_EQ(CloseIndex(0), 0);
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);  // nothing buffered: every page is read
    host_.FailFromFileOperation(failFrom, Status::WriteFault);
    const StatusCode status = ReplaceKey(0, 2, PartRecord("P2"), PartRecord("P9"));
    host_.Disarm();
    const auto p2 = EntriesOf("P2");
    const auto p9 = EntriesOf("P9");
    if (status == 0) {
      EXPECT_TRUE(p2.empty());
      EXPECT_EQ(p9.size(), 1u);
      break;
    }
    if (status == Status::RecordEntryLost) {
      lostSeen = true;
      EXPECT_TRUE(p2.empty() && p9.empty());
    } else {
      EXPECT_EQ(status, Status::WriteFault);
      EXPECT_EQ(p2.size(), 1u);
      EXPECT_TRUE(p9.empty());
    }
  }
  EXPECT_TRUE(lostSeen);
}

// A steady number of keys replaced again and again, each about four times:
// the file stays within twice the size that a sort build of the same keys
// gives, for the shortest key (ten user keys, each held hundreds of times),
// the demonstration's and a 62-byte one.
TEST_F(KeyRemovalTest, ChurnOnASteadyNumberOfKeysKeepsTheFileSmall) {
  // The part number, also as the description, so that every key below follows it.
  const auto churnRecord = [](const std::string& part) {
    Bytes record = PartRecord(part);
    std::copy(part.begin(), part.end(), record.begin() + 9);
    return record;
  };
  for (const char* expression :
       {"substr(partno,1,1)", "upper(partno)", "desc+desc+desc+status+status"}) {
    SCOPED_TRACE(expression);
    ASSERT_EQ(CloseIndex(0), 0);
    ASSERT_EQ(CloseTable(0), 0);
    for (const char* file : {"catalog.dbf", "catalog.dex", "sorted.dex"}) {
      std::filesystem::remove(file);
    }
    CreateAndOpenDemo();
    CreateAndOpenIndex(expression);
    std::mt19937 random(20240611);
    const auto part = [&] {
      return std::string(1, static_cast<char>('A' + random() % 10)) +
             std::to_string(random() % 100000);
    };
    constexpr std::uint32_t kRecords = 3000;
    std::vector<std::string> parts;
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      parts.push_back(part());
      RecordNumber n = 0;
      ASSERT_EQ(AppendRecord(0, churnRecord(parts.back()), n), 0);
      ASSERT_EQ(AddKey(0, n, churnRecord(parts.back())), 0);
    }
    for (std::uint32_t round = 0; round < 4 * kRecords; ++round) {
      const auto i = static_cast<std::uint32_t>(random() % kRecords);
      const std::string next = part();
      const auto n = static_cast<RecordNumber>(i + 1);
      ASSERT_EQ(UpdateRecord(0, n, churnRecord(next)), 0);
      ASSERT_EQ(ReplaceKey(0, n, churnRecord(parts[i]), churnRecord(next)), 0);
      parts[i] = next;
    }
    ASSERT_EQ(BuildIndexBySort(0, 0, "sorted.dex"), 0);
    const auto churned = std::filesystem::file_size("catalog.dex");
    const auto sorted = std::filesystem::file_size("sorted.dex");
    EXPECT_LE(churned, 2 * sorted) << churned << " bytes against " << sorted;
  }
}

}  // namespace
}  // namespace korval
