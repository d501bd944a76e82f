/*
 * Exercises the key-level calls of an index opened on table 0: handle and argument checks, cursor
 * stepping around the all-NUL sentinel that stands before the first entry, the numbering of
 * repeated user keys by a two-byte suffix, cursor-state reporting, space reservation, and recovery
 * after injected host failures. Each test starts from a freshly created and opened index 0.
 * AddParts and AppendWithKey grow it, Reopen drops the cursor and page buffer, and State,
 * CurrentKey and KeyCount read it back. TestHost objects count file operations, and can fail one,
 * while they are in scope.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/library_state.h"
#include "index/key_engine_calls.h"
#include "index_fixture.h"
#include "korval.h"
#include "support/test_host.h"

namespace korval {
namespace {

using testing::EngineKey;
using testing::PartRecord;
using testing::UserKey;

using Bytes = std::vector<std::uint8_t>;

// Every test here works on index handle 0, which SetUp creates and opens before the test body
// runs.
class KeyOperationsTest : public testing::IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    CreateAndOpenIndex();
  }

  // Appends parts P1001.. with their keys: 40 of them make a two-level tree
  // (root page 3 holding P1017, leaves 1 and 2).
  void AddParts(int count, int first = 1) {
    // Part i gets record number i, so a test can map "P10nn" straight to record nn.
    for (int i = first; i < first + count; ++i) AppendWithKey("P" + std::to_string(1000 + i));
  }

  // Closes and reopens index 0: an unset cursor and an empty page buffer.
  static void Reopen() {
    // ASSERT inside a static helper only returns from Reopen; the calling test goes on after a
    // failed close or open.
    ASSERT_EQ(CloseIndex(0), 0);
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
  }

  // Copies the raw state bytes of index 0 so a test can compare them before and after a failing
  // call; the tests compare only the first 12.
  static Bytes State() {
    const auto& state = detail::IndexRow(0)->state;
    return Bytes(state.begin(), state.end());
  }

  // Reports the failure through EXPECT and still returns whatever key was left in the string.
  static std::string CurrentKey() {
    std::string key;
    EXPECT_EQ(GetCurrentKey(0, key), 0);
    return key;
  }

  // CheckIndexHandle fills three out parameters; only the key count is kept.
  static std::int32_t KeyCount() {
    std::int16_t length = 0;
    std::int32_t count = 0;
    FileHandle file = 0;
    EXPECT_EQ(CheckIndexHandle(0, length, count, file), 0);
    return count;
  }
};

// Each operation is called with three bad handles in turn and must answer with the handle status,
// never with a key or argument error.
TEST_F(KeyOperationsTest, EveryOperationChecksItsHandleFirst) {
  const Bytes record = PartRecord("A1");
  // The lambdas supply valid-looking arguments, so the only reason to fail is the handle.
  const std::vector<std::pair<const char*, std::function<StatusCode(IndexHandle)>>> operations = {
      {"FindKey",
       [](IndexHandle h) {
         RecordNumber n;
         return FindKey(h, "A", n);
       }},
      {"NextKey",
       [](IndexHandle h) {
         std::string k;
         RecordNumber n;
         return NextKey(h, k, n);
       }},
      {"PrevKey",
       [](IndexHandle h) {
         std::string k;
         RecordNumber n;
         return PrevKey(h, k, n);
       }},
      {"InsertKey", [](IndexHandle h) { return InsertKey(h, "A", 1); }},
      {"AddKey", [&](IndexHandle h) { return AddKey(h, 1, record); }},
      {"GetCurrentKey",
       [](IndexHandle h) {
         std::string k;
         return GetCurrentKey(h, k);
       }},
      {"GetCursorState",
       [](IndexHandle h) {
         CursorStateInfo i;
         return GetCursorState(h, i);
       }},
      {"ReserveIndexSpace", [](IndexHandle h) { return ReserveIndexSpace(h, 5); }},
      {"RewindIndex", [](IndexHandle h) { return RewindIndex(h); }},
      {"FirstKey",
       [](IndexHandle h) {
         std::string k;
         RecordNumber n;
         return FirstKey(h, k, n);
       }},
      {"LastKey",
       [](IndexHandle h) {
         std::string k;
         RecordNumber n;
         return LastKey(h, k, n);
       }},
      {"FindKeyAfter",
       [](IndexHandle h) {
         std::string k = "A";
         RecordNumber n;
         return FindKeyAfter(h, k, n);
       }},
      {"FindKeyAtOrBefore",
       [](IndexHandle h) {
         std::string k = "A";
         RecordNumber n;
         return FindKeyAtOrBefore(h, k, n);
       }},
      {"CurrentRecordNumber",
       [](IndexHandle h) {
         RecordNumber n;
         return CurrentRecordNumber(h, n);
       }},
  };
  // Handles -1 and 2 fall outside the slot range; handle 1 is in range but no index is open there.
  const std::pair<IndexHandle, StatusCode> handles[] = {
      {-1, Status::HandleOutOfRange}, {2, Status::HandleOutOfRange}, {1, Status::SlotNotInUse}};
  testing::TestHost host;
  for (const auto& [name, operation] : operations) {
    for (const auto& [handle, status] : handles) {
      // The streamed name and handle label a failure with the operation that caused it.
      EXPECT_EQ(operation(handle), status) << name << " on " << handle;
    }
  }
  // No host file operation may happen while the handles are being refused.
  EXPECT_EQ(host.FileOperations(), 0);
}

TEST_F(KeyOperationsTest, BadKeysAndRecordNumbersAreRefusedBeforeAnythingChanges) {
  // 16777215 is 2^24 - 1, the largest record number accepted; the next case shows 2^24 refused.
  ASSERT_EQ(InsertKey(0, "K1", 16777215), 0);
  const std::string current = CurrentKey();
  // The stored key is blank-padded to 10 bytes, the key length of this index.
  ASSERT_EQ(current, "K1        ");
  struct Case {
    const char* what;
    std::function<StatusCode()> call;
    StatusCode status;
  };
  // Each case must fail with its own status without moving the cursor or adding an entry.
  const Case cases[] = {
      {"record -1", [] { return InsertKey(0, "K2", -1); }, Status::RecordOutOfRange},
      {"record 2^24", [] { return InsertKey(0, "K2", 16777216); }, Status::RecordOutOfRange},
      {"empty key", [] { return InsertKey(0, "", 1); }, Status::BadKeyArgument},
      {"key from 255", [] { return InsertKey(0, "\xFFK", 1); }, Status::BadKeyArgument},
      {"key from 0", [] { return InsertKey(0, std::string("\0K", 2), 1); }, Status::BadKeyArgument},
      {"empty search",
       [] {
         RecordNumber n = 7;
         return FindKey(0, "", n);
       },
       Status::BadKeyArgument},
      {"AddKey record -1", [] { return AddKey(0, -1, PartRecord("K3")); },
       Status::RecordOutOfRange},
      {"AddKey key from 0", [] { return AddKey(0, 2, PartRecord(std::string("\0K", 2))); },
       Status::BadKeyArgument},
      {"AddKey short record",
       [] { return AddKey(0, 2, std::span<const std::uint8_t>(PartRecord("K3")).first(8)); },
       Status::RecordBufferTooShort},
  };
  testing::TestHost host;
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.status) << c.what;
    // The cursor still names K1 and the index still holds one key after every refused call.
    EXPECT_EQ(CurrentKey(), current) << c.what;
    EXPECT_EQ(KeyCount(), 1) << c.what;
  }
  // No write reached the host during the whole table of refusals.
  EXPECT_EQ(host.writes, 0);
}

// An index that has never had a key answers IndexEmpty rather than EndOfIndex.
TEST_F(KeyOperationsTest, NextKeySkipsTheSentinelAndPrevKeyStopsAtIt) {
  std::string key;
  RecordNumber n = -1;
  // B, A and C get records 1, 2 and 3, so key order A, B, C gives records 2, 1, 3.
  EXPECT_EQ(NextKey(0, key, n), Status::IndexEmpty);
  AppendWithKey("B");
  AppendWithKey("A");
  AppendWithKey("C");
  // Reopening leaves the cursor unset, so the first NextKey delivers the first real key, not the
  // sentinel.
  Reopen();
  const std::pair<std::string, RecordNumber> forward[] = {{EngineKey(UserKey("A"), 0), 2},
                                                          {EngineKey(UserKey("B"), 0), 1},
                                                          {EngineKey(UserKey("C"), 0), 3}};
  for (const auto& [expectedKey, expectedRecord] : forward) {
    ASSERT_EQ(NextKey(0, key, n), 0);
    EXPECT_EQ(key, expectedKey);
    EXPECT_EQ(n, expectedRecord);
    EXPECT_EQ(CurrentKey(), expectedKey);
  }
  // Calling NextKey again at the end keeps answering EndOfIndex; the cursor does not wrap.
  EXPECT_EQ(NextKey(0, key, n), Status::EndOfIndex);
  EXPECT_EQ(NextKey(0, key, n), Status::EndOfIndex);
  // Past the end the current key reads as 10 blanks.
  EXPECT_EQ(CurrentKey(), std::string(10, ' '));
  for (int i = 2; i >= 0; --i) {
    ASSERT_EQ(PrevKey(0, key, n), 0);
    EXPECT_EQ(key, forward[i].first);
  }
  // Stepping back from the first key lands on the sentinel: an all-NUL key with record 0.
  EXPECT_EQ(PrevKey(0, key, n), Status::BeginningOfIndex);
  EXPECT_EQ(key, std::string(10, '\0'));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(CurrentKey(), std::string(10, ' '));
  // The cursor stays on the sentinel: NextKey gives the first key again.
  ASSERT_EQ(NextKey(0, key, n), 0);
  EXPECT_EQ(key, forward[0].first);
  // Repeated PrevKey on the sentinel keeps answering BeginningOfIndex.
  EXPECT_EQ(PrevKey(0, key, n), Status::BeginningOfIndex);
  EXPECT_EQ(PrevKey(0, key, n), Status::BeginningOfIndex);
}

// "ab1", "AB1" and "Ab1" fold to the same user key AB1 and get suffixes 0, 1, 2 in the order
// AddKey saw them.
TEST_F(KeyOperationsTest, AddKeyNumbersEqualUserKeysInTheOrderTheyArrive) {
  AppendWithKey("ab1");
  AppendWithKey("AB1");
  AppendWithKey("Ab1");
  // The cursor stands on the entry just stored.
  EXPECT_EQ(CurrentKey(), EngineKey(UserKey("AB1"), 2));
  // AA sorts before AB1 even though it arrived last, so record 4 comes first in the walk.
  AppendWithKey("AA");
  Reopen();
  const std::pair<std::string, RecordNumber> expected[] = {{EngineKey(UserKey("AA"), 0), 4},
                                                           {EngineKey(UserKey("AB1"), 0), 1},
                                                           {EngineKey(UserKey("AB1"), 1), 2},
                                                           {EngineKey(UserKey("AB1"), 2), 3}};
  std::string key;
  RecordNumber n = 0;
  for (const auto& [expectedKey, expectedRecord] : expected) {
    ASSERT_EQ(NextKey(0, key, n), 0);
    EXPECT_EQ(key, expectedKey);
    EXPECT_EQ(n, expectedRecord);
  }
  // The user key alone compares blanks with the suffix and matches no entry.
  EXPECT_EQ(FindKey(0, UserKey("AB1"), n), Status::KeyNotFound);
  EXPECT_EQ(CurrentKey(), std::string(10, ' '));
  // Suffix 0 is written as two NUL bytes; with them the search matches the first AB1 entry, record
  // 1.
  EXPECT_EQ(FindKey(0, UserKey("AB1") + std::string(2, '\0'), n), 0);
  EXPECT_EQ(n, 1);
  // The full engine key with suffix 2 finds record 3, the third arrival.
  EXPECT_EQ(FindKey(0, EngineKey(UserKey("AB1"), 2), n), 0);
  EXPECT_EQ(n, 3);
}

// X holds suffixes 0 and 0x7FFF, Y holds 0 and 0x7FFE; AddKey takes the number above the highest
// stored suffix.
TEST_F(KeyOperationsTest, AddKeyRefusesAUserKeyWhoseSequenceNumbersAreUsedUp) {
  ASSERT_EQ(InsertKey(0, EngineKey(UserKey("X"), 0), 1), 0);
  ASSERT_EQ(InsertKey(0, EngineKey(UserKey("X"), 0x7FFF), 2), 0);
  ASSERT_EQ(InsertKey(0, EngineKey(UserKey("Y"), 0), 3), 0);
  ASSERT_EQ(InsertKey(0, EngineKey(UserKey("Y"), 0x7FFE), 4), 0);
  // Lowercase "x" folds to X, whose next number would pass 0x7FFF, so the call is refused and the
  // count stays 4.
  EXPECT_EQ(AddKey(0, 5, PartRecord("x")), Status::DuplicateKey);
  EXPECT_EQ(KeyCount(), 4);
  // Y's highest suffix is 0x7FFE, so the new entry gets 0x7FFF, shown by the search that finds
  // record 6.
  EXPECT_EQ(AddKey(0, 6, PartRecord("Y")), 0);
  RecordNumber n = 0;
  EXPECT_EQ(FindKey(0, EngineKey(UserKey("Y"), 0x7FFF), n), 0);
  EXPECT_EQ(n, 6);
  // Now Y is also used up: the second AddKey is refused and the count stays 5.
  EXPECT_EQ(AddKey(0, 7, PartRecord("Y")), Status::DuplicateKey);
  EXPECT_EQ(KeyCount(), 5);
  // An entry stored with the highest suffix itself leaves no number above it.
  ASSERT_EQ(InsertKey(0, EngineKey(UserKey("Z"), 0), 8), 0);
  // A stored suffix of 0xFFFF, above 0x7FFF, leaves AddKey nothing to hand out either; the count
  // stays 7.
  ASSERT_EQ(InsertKey(0, EngineKey(UserKey("Z"), 0xFFFF), 9), 0);
  EXPECT_EQ(AddKey(0, 10, PartRecord("Z")), Status::DuplicateKey);
  EXPECT_EQ(KeyCount(), 7);
}

TEST_F(KeyOperationsTest, AddKeyPassesOnTheBuildersAnswerForAKeyPastSixtyTwoBytes) {
  // After the index was made, the data file's PARTNO grew to 100 bytes and
  // its records with it: the expression, compiled again at the open, now
  // asks for a 100-byte key.
  ASSERT_EQ(CloseIndex(0), 0);
  // The table must be closed too so its file can be rewritten while nothing holds it open.
  ASSERT_EQ(CloseTable(0), 0);
  Bytes table = testing::ReadWholeFile("catalog.dbf");
  // The two patched header bytes make the reopened table describe records of 132 bytes, which is
  // why the buffers below are 40 + 92 long.
  table[32 + 16] = 100;
  table[10] = 40 + 92;
  testing::WriteWholeFile("catalog.dbf", table);
  ASSERT_EQ(OpenTable("catalog.dbf", 0, 2), 0);
  ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
  // AddKey, RemoveKey and ReplaceKey all pass on the same nonzero answer from the key builder and
  // store nothing, so the count stays 0.
  EXPECT_EQ(AddKey(0, 1, Bytes(40 + 92, 'A')), 1);
  EXPECT_EQ(RemoveKey(0, 1, Bytes(40 + 92, 'A')), 1);
  EXPECT_EQ(ReplaceKey(0, 1, Bytes(40 + 92, 'A'), Bytes(40 + 92, 'B')), 1);
  EXPECT_EQ(KeyCount(), 0);
}

// With 40 parts the tree has a root and two leaves, so a key below P1017 is reached one level
// down.
TEST_F(KeyOperationsTest, CursorStateShowsThePathBelowTheRoot) {
  AddParts(40);
  RecordNumber n = 0;
  ASSERT_EQ(FindKey(0, EngineKey(UserKey("P1005"), 0), n), 0);
  EXPECT_EQ(n, 5);
  CursorStateInfo info;
  ASSERT_EQ(GetCursorState(0, info), 0);
  // The leaf that was read last is both the buffered and the current page.
  EXPECT_EQ(info.bufferedPage, 1);
  EXPECT_EQ(info.currentPage, 1);
  EXPECT_EQ(info.currentPosition, 5);
  EXPECT_EQ(info.cursorBefore, 0);
  // One step was taken below the root, recorded on the path stack.
  EXPECT_EQ(info.pathDepth, 1);
  // The rest of the 40-byte path stack stays zero because only one level was descended.
  EXPECT_EQ(info.pathStack, std::string("\x03\0\0\x01", 4) + std::string(36, '\0'));

  ASSERT_EQ(FindKey(0, EngineKey(UserKey("P1017"), 0), n), 0);  // held by the root
  ASSERT_EQ(GetCursorState(0, info), 0);
  EXPECT_EQ(info.currentPage, 3);
  // A key held by the root itself leaves the cursor on page 3 with an empty path.
  EXPECT_EQ(info.pathDepth, 0);
}

TEST_F(KeyOperationsTest, ReserveIndexSpaceWritesOneByteBeyondThePagesInUse) {
  // A negative handle still gets RecordOutOfRange for a zero count, because the count is checked
  // before the handle.
  EXPECT_EQ(ReserveIndexSpace(-1, 0), Status::RecordOutOfRange);  // the count is checked first
  EXPECT_EQ(ReserveIndexSpace(0, 0), Status::RecordOutOfRange);
  // A count this large would need a page number beyond the page range, so it is refused.
  EXPECT_EQ(ReserveIndexSpace(0, 0x7FFFFFFF), Status::InvalidPageNumber);
  ASSERT_EQ(ReserveIndexSpace(0, 100), 0);  // 100 div 22 + 2: page 6
  Bytes file = FileBytes();
  // 3073 is six 512-byte pages plus the single byte written past them at offset 3072.
  ASSERT_EQ(file.size(), 3073u);
  EXPECT_EQ(file[3072], 26);

  AddParts(40);  // next free page 4: room for 2 * 33 * 2 / 3 = 44 keys is assumed
  testing::TestHost host;
  // 40 keys plus 4 more stay within the 44 assumed to fit, so nothing is written.
  EXPECT_EQ(ReserveIndexSpace(0, 4), 0);
  EXPECT_EQ(host.writes, 0);
  // 4996 div 22 is 227, added to next free page 4 this puts the one byte at offset 231 * 512,
  // hence the size 231 * 512 + 1.
  EXPECT_EQ(ReserveIndexSpace(0, 5000), 0);  // 5000 + 40 - 44 = 4996 keys: page 227 + 4
  EXPECT_EQ(host.writes, 1);
  file = FileBytes();
  ASSERT_EQ(file.size(), 231u * 512 + 1);
  EXPECT_EQ(file[231 * 512], 26);
  // Nothing was allocated: the next split still takes page 4.
  EXPECT_EQ(KeyCount(), 40);
  // Twenty more parts force a split, which shows the reservation did not move the next free page.
  AddParts(20, 41);
  ASSERT_EQ(CloseIndex(0), 0);
  // After that split used page 4, the header word at offset 8 reads 5 once the index is closed.
  EXPECT_EQ(testing::U16At(FileBytes(), 8), 5u);
}

TEST_F(KeyOperationsTest, PageCallbacksRefuseThePageAboveTheLastAndReadShortBeyondTheEnd) {
  // The page callbacks act on the index named in the shared key state, so it is set by hand here.
  detail::SharedKeyState().activeIndex = 0;
  testing::TestHost host;
  EXPECT_EQ(detail::WriteIndexPage(65535), Status::InvalidPageNumber);
  EXPECT_EQ(host.writes, 0);
  // A fresh index has no page 2 in its file yet, so the read comes back short, as it does for the
  // highest page number.
  EXPECT_EQ(detail::ReadIndexPage(2), Status::ShortTransfer);
  EXPECT_EQ(detail::ReadIndexPage(65535), Status::ShortTransfer);
}

// After Reopen the buffer is empty, so FindKey must read the root (operation 1) and then a leaf
// (operation 2).
TEST_F(KeyOperationsTest, AFailedPageReadLeavesTheStateAndTheNextOperationWorks) {
  AddParts(40);
  Reopen();
  const Bytes before = State();
  {
    testing::TestHost host;
    // Failing the second transfer makes the leaf read fail after the root was read.
    host.FailFileOperation(2, Status::ReadFault);  // the leaf below the root
    RecordNumber n = 0;
    EXPECT_EQ(FindKey(0, EngineKey(UserKey("P1030"), 0), n), Status::ReadFault);
    EXPECT_EQ(host.reads, 2);
  }
  const Bytes after = State();
  // The first 12 state bytes are the same before and after the failed search.
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 12), Bytes(before.begin(), before.begin() + 12));
  CursorStateInfo info;
  ASSERT_EQ(GetCursorState(0, info), 0);
  // After the failed read the buffer is marked as holding no page, so the next search reads again
  // instead of trusting it.
  EXPECT_EQ(info.bufferedPage, 0);  // the buffer holds no known page
  RecordNumber n = 0;
  EXPECT_EQ(FindKey(0, EngineKey(UserKey("P1030"), 0), n), 0);
  EXPECT_EQ(n, 30);
}

// AddKey of a repeated key runs four engine requests; a failure of any of
// their transfers is reported and leaves the header fields as they were.
TEST_F(KeyOperationsTest, FailingEachTransferOfAnAddKeyInTurnLeavesTheHeaderFields) {
  // P1030 already exists, so AddKey of its record must store suffix 1 and runs the engine requests
  // for a repeated key.
  AddParts(40);
  const Bytes record = PartRecord("P1030");
  // n counts which file operation to fail; the loop stops at the first n beyond the operations
  // AddKey performs.
  for (int n = 1;; ++n) {
    Reopen();
    const Bytes before = State();
    testing::TestHost host;
    // Each run starts after Reopen, with an unset cursor and an empty page buffer.
    host.FailFileOperation(n, Status::WriteFault);
    const StatusCode status = AddKey(0, 99, record);
    // If AddKey performed fewer than n operations the injected failure never fired, so this run
    // succeeded.
    const bool failed = host.FileOperations() >= n;
    host.Disarm();
    // The successful run is the last one, and its entry is checked after the loop.
    if (!failed) {
      EXPECT_EQ(status, 0);
      break;
    }
    EXPECT_EQ(status, Status::WriteFault) << "operation " << n;
    const Bytes after = State();
    // Whichever transfer failed, the first 12 state bytes match those taken before the call.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 12), Bytes(before.begin(), before.begin() + 12))
        << "operation " << n;
    RecordNumber found = 0;
    EXPECT_EQ(FindKey(0, EngineKey(UserKey("P1030"), 0), found), 0) << "operation " << n;
    EXPECT_EQ(found, 30);
  }
  RecordNumber found = 0;
  // The one successful AddKey stored P1030 with suffix 1 for record 99.
  EXPECT_EQ(FindKey(0, EngineKey(UserKey("P1030"), 1), found), 0);
  EXPECT_EQ(found, 99);
  // Forty parts plus exactly one added entry: the failed runs left no extra entries behind.
  EXPECT_EQ(WalkForward().size(), 41u);
}

// A read failure on the first step from an unset cursor is reported; it is
// not retried into a delivery of the sentinel.
TEST_F(KeyOperationsTest, NextKeyReportsAFailedFirstStepInsteadOfDeliveringTheSentinel) {
  // FirstKey then PrevKey leaves the sentinel's NUL key in the caller's buffer, which NextKey
  // receives next.
  AddParts(3);
  std::string key;
  RecordNumber n = 0;
  ASSERT_EQ(FirstKey(0, key, n), 0);
  // Reopen unsets the cursor so the next NextKey has to read from disk.
  ASSERT_EQ(PrevKey(0, key, n), Status::BeginningOfIndex);  // the key buffer now begins with 0
  Reopen();
  {
    testing::TestHost host;
    host.FailFileOperation(1, Status::ReadFault);
    // n is set to -1 so a delivered sentinel would show up as record 0.
    n = -1;
    EXPECT_EQ(NextKey(0, key, n), Status::ReadFault);
    // The failed first read does not hand back record 0.
    EXPECT_NE(n, 0);
  }
  // With the host working again NextKey starts at the first real key, P1001 with record 1.
  ASSERT_EQ(NextKey(0, key, n), 0);
  EXPECT_EQ(key, EngineKey(UserKey("P1001"), 0));
  EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace korval
