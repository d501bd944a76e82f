/*
 * Drives record-level and key-level navigation over a six-entry index whose key expression folds
 * case, so repeated parts become one user key with suffixes 0, 1, 2. Each test begins on a
 * reopened index with an unset cursor and a record buffer filled with 'x', so a call that reads no
 * record is visible through PartRead. Walk and the case tables compare the record number the index
 * reports against the part number actually read into the buffer. Several tests watch the
 * pendingIndex field of the shared state to see which index the next record read will position.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/library_state.h"
#include "index_fixture.h"
#include "korval.h"
#include "support/test_host.h"

namespace korval {
namespace {

using testing::EngineKey;
using testing::UserKey;

// Six parts, three of them with the same user key in mixed case. In key
// order: AB100 (records 2, 4, 6), AC300 (3), BC200 (1, 5).
const char* const kParts[] = {"BC200", "ab100", "AC300", "AB100", "bc200", "AB100"};

// Index 0 is built over table 0 from kParts, so record n holds kParts[n - 1].
class NavigationTest : public testing::IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    CreateAndOpenIndex();
    // Appending in kParts order gives the records 1 to 6 named in the comment above kParts.
    for (const char* part : kParts) AppendWithKey(part);
    ASSERT_EQ(CloseIndex(0), 0);
    // Reopening leaves the cursor unset before each test.
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
    record_.assign(testing::kDemoRecordLength, 'x');
  }

  // The part number field of the record buffer.
  std::string PartRead() const { return std::string(record_.begin() + 1, record_.begin() + 9); }
  // Applies UserKey to the stored part, not its folded form, so it matches the bytes in the record
  // field.
  static std::string PartOf(RecordNumber n) { return UserKey(kParts[n - 1]); }

  // -1 stays in n if CurrentRecordNumber fails, so a failure is never read as record 0.
  static RecordNumber Current() {
    RecordNumber n = -1;
    EXPECT_EQ(CurrentRecordNumber(0, n), 0);
    return n;
  }

  // Walks with first/next (or last/previous) and returns the record numbers,
  // checking that each record read is the one CurrentRecordNumber names.
  std::vector<RecordNumber> Walk(decltype(&FirstRecord) first, decltype(&NextRecord) next,
                                 StatusCode end) {
    // Stops at the first nonzero status, which must be the expected end status.
    std::vector<RecordNumber> numbers;
    StatusCode status = first(0, 0, record_);
    for (; status == 0; status = next(0, 0, record_)) {
      numbers.push_back(Current());
      EXPECT_EQ(PartRead(), PartOf(numbers.back()));
    }
    EXPECT_EQ(status, end);
    // One more step past the end must give the same end status again.
    EXPECT_EQ(next(0, 0, record_), end);
    return numbers;
  }

  // Sized to the demo record length; the tests refill it with 'x' before each read that may fail.
  std::vector<std::uint8_t> record_;
};

// The backward walk is the exact reverse of the forward walk, duplicates included.
TEST_F(NavigationTest, RecordWalksVisitEveryRecordInKeyOrderBothWays) {
  EXPECT_EQ(Walk(FirstRecord, NextRecord, Status::EndOfIndex),
            (std::vector<RecordNumber>{2, 4, 6, 3, 1, 5}));
  EXPECT_EQ(Walk(LastRecord, PrevRecord, Status::BeginningOfIndex),
            (std::vector<RecordNumber>{5, 1, 3, 6, 4, 2}));
}

// From an unset cursor NextRecord behaves as FirstRecord.
TEST_F(NavigationTest, AFirstNextRecordAfterOpeningStartsAtTheFirstKey) {
  ASSERT_EQ(NextRecord(0, 0, record_), 0);
  EXPECT_EQ(Current(), 2);
}

TEST_F(NavigationTest, NextRecordContinuesFromTheEntryAddKeyStored) {
  // The cursor is left on the new entry, the fourth AB100, after suffix 2.
  AppendWithKey("ab100");  // record 7, the fourth AB100
  ASSERT_EQ(NextRecord(0, 0, record_), 0);
  // The entry after the fourth AB100 is AC300, record 3.
  EXPECT_EQ(Current(), 3);
  ASSERT_EQ(PrevRecord(0, 0, record_), 0);
  EXPECT_EQ(Current(), 7);
}

// Each case starts positioned on record 2 by FirstRecord and with a buffer of 'x'.
TEST_F(NavigationTest, SearchingRecordMembersFindTheDocumentedRecord) {
  using Member = StatusCode (*)(IndexHandle, TableHandle, std::string_view, MutableRecordBytes);
  struct Case {
    const char* name;
    Member member;
    std::string userKey;
    StatusCode status;
    RecordNumber record;  // when the status is 0
  };
  // Folded keys hold only uppercase, so the lowercase user key finds nothing.
  const Case cases[] = {
      {"FindRecord", FindRecord, UserKey("AB100"), 0, 2},
      // A shorter key is padded with NUL bytes, which no blank-padded field matches.
      {"FindRecord", FindRecord, "AB100", Status::KeyNotFound, 0},
      {"FindRecord", FindRecord, "AB1", Status::KeyNotFound, 0},
      {"FindRecord", FindRecord, UserKey("ab100"), Status::KeyNotFound, 0},  // not folded
      {"FindRecord", FindRecord, EngineKey(UserKey("AB100"), 1), 0, 4},      // a full engine key
      {"FindRecordAfter", FindRecordAfter, UserKey("AB100"), 0, 3},
      {"FindRecordAfter", FindRecordAfter, "AC", 0, 3},
      {"FindRecordAfter", FindRecordAfter, UserKey("BC200"), Status::EndOfIndex, 0},
      {"FindRecordAtOrAfter", FindRecordAtOrAfter, "AB100", 0, 2},
      {"FindRecordAtOrAfter", FindRecordAtOrAfter, "AC", 0, 3},  // a two-character prefix
      {"FindRecordAtOrAfter", FindRecordAtOrAfter, "B", 0, 1},
      {"FindRecordAtOrAfter", FindRecordAtOrAfter, "ZZ", Status::EndOfIndex, 0},
      {"FindRecordBefore", FindRecordBefore, UserKey("AC300"), 0, 6},
      {"FindRecordBefore", FindRecordBefore, UserKey("AB100"), Status::BeginningOfIndex, 0},
      {"FindRecordAtOrBefore", FindRecordAtOrBefore, UserKey("AB100"), 0, 6},  // the last duplicate
      {"FindRecordAtOrBefore", FindRecordAtOrBefore, "BA", 0, 3},
      {"FindRecordAtOrBefore", FindRecordAtOrBefore, "A", Status::BeginningOfIndex, 0},
  };
  // FirstRecord before every case resets the current record to 2 and pendingIndex.
  for (const Case& c : cases) {
    ASSERT_EQ(FirstRecord(0, 0, record_), 0);
    record_.assign(record_.size(), 'x');
    const StatusCode status = c.member(0, 0, c.userKey, record_);
    EXPECT_EQ(status, c.status) << c.name << " " << c.userKey;
    if (c.status == 0) {
      EXPECT_EQ(Current(), c.record) << c.name << " " << c.userKey;
      EXPECT_EQ(PartRead(), PartOf(c.record)) << c.name << " " << c.userKey;
    } else {
      // Nothing read: the buffer and the index's current record stay.
      EXPECT_EQ(PartRead(), std::string(8, 'x')) << c.name << " " << c.userKey;
      // A failed search leaves the index on record 2 and sets pendingIndex to 0.
      EXPECT_EQ(Current(), 2) << c.name << " " << c.userKey;
      EXPECT_EQ(detail::State().pendingIndex, 0) << c.name << " " << c.userKey;
    }
  }
}

// Each case passes a key in and checks the key and record number the call leaves behind.
TEST_F(NavigationTest, KeyFamilyMembersDeliverTheDocumentedEntry) {
  using Member = StatusCode (*)(IndexHandle, std::string&, RecordNumber&);
  struct Case {
    const char* name;
    Member member;
    std::string key;
    StatusCode status;
    std::string keyAfter;
    RecordNumber record;
  };
  const std::string ab0 = EngineKey(UserKey("AB100"), 0);
  const std::string ab1 = EngineKey(UserKey("AB100"), 1);
  const std::string ab2 = EngineKey(UserKey("AB100"), 2);
  const std::string ac0 = EngineKey(UserKey("AC300"), 0);
  const std::string bc1 = EngineKey(UserKey("BC200"), 1);
  // "AC" is NUL-padded, so it sorts after every AB100 entry and before AC300; the last entry at or
  // before it is AB100 suffix 2, record 6.
  const Case cases[] = {
      {"FirstKey", FirstKey, "ignored", 0, ab0, 2},
      {"LastKey", LastKey, "ignored", 0, bc1, 5},
      {"FindKeyAfter", FindKeyAfter, ab0, 0, ab1, 4},
      // Blanks in the suffix positions sort after every stored suffix.
      {"FindKeyAfter", FindKeyAfter, UserKey("AB100"), 0, ac0, 3},
      {"FindKeyAtOrAfter", FindKeyAtOrAfter, ac0, 0, ac0, 3},
      {"FindKeyAtOrAfter", FindKeyAtOrAfter, "ZZ", Status::EndOfIndex, "", 0},
      {"FindKeyBefore", FindKeyBefore, ac0, 0, ab2, 6},
      {"FindKeyBefore", FindKeyBefore, ab0, Status::BeginningOfIndex, std::string(10, '\0'), 0},
      {"FindKeyAtOrBefore", FindKeyAtOrBefore, ac0, 0, ac0, 3},
      {"FindKeyAtOrBefore", FindKeyAtOrBefore, "AC", 0, ab2, 6},
      {"FindKeyAfter", FindKeyAfter, "", Status::BadKeyArgument, "", 0},
  };
  for (const Case& c : cases) {
    std::string key = c.key;
    RecordNumber n = -1;
    EXPECT_EQ(c.member(0, key, n), c.status) << c.name << " " << c.key;
    // An empty keyAfter means the case does not check the returned key.
    if (!c.keyAfter.empty()) {
      EXPECT_EQ(key, c.keyAfter) << c.name << " " << c.key;
    }
    // BeginningOfIndex still delivers the sentinel, so its record 0 is checked too.
    if (c.status == 0 || c.status == Status::BeginningOfIndex) {
      EXPECT_EQ(n, c.record) << c.name << " " << c.key;
    }
  }
}

TEST_F(NavigationTest, AFailedKeyStepLeavesPendingIndexForTheNextRecordRead) {
  ASSERT_EQ(LastRecord(0, 0, record_), 0);
  // A successful record read leaves pendingIndex at -1.
  EXPECT_EQ(detail::State().pendingIndex, -1);
  EXPECT_EQ(NextRecord(0, 0, record_), Status::EndOfIndex);
  // The step past the end sets pendingIndex to this index but keeps record 5 as current.
  EXPECT_EQ(detail::State().pendingIndex, 0);
  EXPECT_EQ(Current(), 5);
  // The next record read, whoever makes it, lands in this index.
  ASSERT_EQ(ReadRecord(0, 3, record_), 0);
  EXPECT_EQ(Current(), 3);
  EXPECT_EQ(detail::State().pendingIndex, -1);
  // Closing and reopening keeps the current record.
  ASSERT_EQ(CloseIndex(0), 0);
  ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
  EXPECT_EQ(Current(), 3);
}

// The index handle is checked first: index 1 is unused, so table 5 is never looked at, while a
// valid index with unused table 1 fails on the table.
TEST_F(NavigationTest, RecordMembersCheckTheIndexThenTheTable) {
  testing::TestHost host;
  EXPECT_EQ(FirstRecord(-1, 0, record_), Status::HandleOutOfRange);
  EXPECT_EQ(FirstRecord(1, 5, record_), Status::SlotNotInUse);
  EXPECT_EQ(FirstRecord(0, 1, record_), Status::SlotNotInUse);
  // Table handle 5 is out of range and is refused before any file operation.
  EXPECT_EQ(FindRecord(0, 5, "AB100", record_), Status::HandleOutOfRange);
  EXPECT_EQ(host.FileOperations(), 0);
  RecordNumber n = 0;
  EXPECT_EQ(CurrentRecordNumber(2, n), Status::HandleOutOfRange);
  EXPECT_EQ(CurrentRecordNumber(1, n), Status::SlotNotInUse);
}

// A second index, handle 1, is created on table 0 with no keys.
TEST_F(NavigationTest, AnEmptyIndexAnswers204AndReadsNoRecord) {
  std::string expression = "upper(desc)";
  ASSERT_EQ(CreateIndex("empty.dex", expression, 0), 0);
  ASSERT_EQ(OpenIndex("empty.dex", 1, 0, 2), 0);
  const std::vector<std::function<StatusCode()>> calls = {
      [&] { return FirstRecord(1, 0, record_); },
      [&] { return LastRecord(1, 0, record_); },
      [&] { return NextRecord(1, 0, record_); },
      [&] { return FindRecordAtOrAfter(1, 0, "A", record_); },
      [] {
        std::string k;
        RecordNumber n;
        return FirstKey(1, k, n);
      },
      [] {
        std::string k;
        RecordNumber n;
        return LastKey(1, k, n);
      },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Each call answers IndexEmpty and leaves the 'x' buffer untouched.
    EXPECT_EQ(calls[i](), Status::IndexEmpty) << i;
    EXPECT_EQ(PartRead(), std::string(8, 'x')) << i;
  }
  // The empty index is left pending, so the next record read lands in index 1.
  EXPECT_EQ(detail::State().pendingIndex, 1);
}

}  // namespace
}  // namespace korval
