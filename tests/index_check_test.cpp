// CheckIndex: every index the library makes is sound, whatever its shape,
// and each kind of damage is found and named.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bulk_fixture.h"
#include "index_fixture.h"
#include "korval.h"

namespace korval {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::U16At;

// Page size in bytes: page n starts at byte n * 512, and page 0 is the header, so the root page
// number read from header bytes 1 and 2 indexes straight into the file.
constexpr std::size_t kPage = 512;
// Within a page, byte 0 holds the entry count and entry i starts at byte 1 + i * 15, with its
// child page number in the first two bytes and the key from the third byte on.
constexpr std::size_t kEntrySize = 15;  // K = 10
// 1100 records: 34 leaves, so that the sort build leaves one page of the
// level above holding a single entry, which moves up and empties the page.
constexpr int kRecords = 1100;

// Reads the child page number of entry i, for example page 3 entry 1 at byte 3 * 512 + 1 + 15 =
// 1552.
std::size_t Child(const Bytes& b, std::size_t page, std::size_t i) {
  return U16At(b, page * kPage + 1 + i * kEntrySize);
}
// Writes the low byte first, the order U16At reads it back; 60000 (0xEA60) lands as 0x60 then
// 0xEA.
void SetChild(Bytes& b, std::size_t page, std::size_t i, std::size_t child) {
  b[page * kPage + 1 + i * kEntrySize] = static_cast<std::uint8_t>(child);
  b[page * kPage + 2 + i * kEntrySize] = static_cast<std::uint8_t>(child >> 8);
}
// The header keeps the root page number in bytes 1 and 2.
std::size_t Root(const Bytes& b) { return U16At(b, 1); }

class CheckIndexTest : public testing::IndexTest {
 protected:
  // Records are appended before the index is made, so the new index holds only the sentinel and
  // every record lacks an entry until AddAllKeys runs.
  void SetUp() override {
    IndexTest::SetUp();
    AppendDemoRecords(kRecords);
    CreateAndOpenIndex();
  }

  // Record numbers run 1 to kRecords; a failed ASSERT here ends only this helper, not the calling
  // test.
  void AddAllKeys() {
    for (int i = 1; i <= kRecords; ++i) ASSERT_EQ(AddKey(0, i, testing::DemoRecord(i)), 0);
  }

  // The sorted copy is made beside catalog.dex, and slot 0 must be closed before the rename so
  // that the copy replaces the file the slot held, which is then opened again against table 0.
  void BuildBySort() {
    ASSERT_EQ(BuildIndexBySort(0, 0, "sorted.dex"), 0);
    ASSERT_EQ(CloseIndex(0), 0);
    std::filesystem::rename("sorted.dex", "catalog.dex");
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
  }

  // Closes the index, changes its file and opens it again.
  void Damage(const std::function<void(Bytes&)>& change) {
    // Closing first writes the in-memory header, so the bytes read and changed are the whole
    // current index; opening again makes the check read the changed file.
    ASSERT_EQ(CloseIndex(0), 0);
    Bytes bytes = FileBytes();
    change(bytes);
    testing::WriteWholeFile("catalog.dex", bytes);
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
  }

  // Each CheckIndex call refills this one report, so every expectation reads the latest call.
  IndexCheckReport report_;
};

TEST_F(CheckIndexTest, IndexesTheLibraryMakesAreSound) {
  // Only the sentinel.
  ASSERT_EQ(CheckIndex(0, -1, report_), 0) << report_.firstFault;
  EXPECT_EQ(report_.keys, 0);
  EXPECT_EQ(report_.pages, 1);
  EXPECT_EQ(report_.depth, 1);

  AddAllKeys();
  ASSERT_EQ(CheckIndex(0, 0, report_), 0) << report_.firstFault;
  EXPECT_EQ(report_.keys, kRecords);
  // 1100 keys in pages of at most 33 entries need a root, one level of nodes and the leaves.
  EXPECT_EQ(report_.depth, 3);
  EXPECT_EQ(report_.unreferencedPages, 0);
  EXPECT_EQ(report_.freePages, 0);
  EXPECT_EQ(report_.firstFault, "");

  // Removals free pages onto the chain; keys added again take them back.
  for (int i = 1; i <= kRecords; i += 2) {
    ASSERT_EQ(RemoveKey(0, i, testing::DemoRecord(i)), 0);
  }
  ASSERT_EQ(CheckIndex(0, -1, report_), 0) << report_.firstFault;
  EXPECT_EQ(report_.keys, kRecords / 2);
  EXPECT_GT(report_.freePages, 0);
  // Checked against table 0, each removed record shows up; the first fault names record 1, the
  // lowest of them.
  ASSERT_EQ(CheckIndex(0, 0, report_), Status::IndexDamaged);
  EXPECT_EQ(report_.recordsWithoutEntry, kRecords / 2);
  EXPECT_EQ(report_.firstFault, "record 1 has no entry");
  for (int i = 1; i <= kRecords; i += 2) ASSERT_EQ(AddKey(0, i, testing::DemoRecord(i)), 0);
  ASSERT_EQ(CheckIndex(0, 0, report_), 0) << report_.firstFault;
  EXPECT_EQ(report_.recordsWithoutEntry, 0);
}

TEST_F(CheckIndexTest, SortBuiltTreesWithUnevenLeavesAndEmptiedPagesAreSound) {
  BuildBySort();
  ASSERT_EQ(CheckIndex(0, 0, report_), 0) << report_.firstFault;
  EXPECT_EQ(report_.keys, kRecords);
  EXPECT_EQ(report_.depth, 3);
  // The page emptied by the sort build stays in the file but in no path of the tree.
  EXPECT_EQ(report_.unreferencedPages, 1);
  // Removals and additions on that shape keep it sound.
  for (int i = 1; i <= kRecords; i += 3) {
    ASSERT_EQ(
        ReplaceKey(0, i, testing::DemoRecord(i), testing::PartRecord("X" + std::to_string(i), i)),
        0);
    ASSERT_EQ(UpdateRecord(0, i, testing::PartRecord("X" + std::to_string(i), i)), 0);
  }
  ASSERT_EQ(CheckIndex(0, 0, report_), 0) << report_.firstFault;
  // A replacement swaps one entry for another, so the key count stays at kRecords.
  EXPECT_EQ(report_.keys, kRecords);
}

TEST_F(CheckIndexTest, EachDamageIsFoundAndNamed) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* fault;  // a part of the text that names it
  };
  // Every case damages a fresh copy of the same sound file made below.
  const Case cases[] = {
      {"flipped key byte",
       [](Bytes& b) {
         // Entry 5 of the second leaf under the first node below the root.
         const std::size_t leaf = Child(b, Child(b, Root(b), 0), 1);
         // Flipping the top bit of a key byte puts that entry out of order with its neighbours.
         b[leaf * kPage + 3 + 5 * kEntrySize] ^= 0x80;
       },
       "key not above the key before it"},
      {"swapped pages",
       [](Bytes& b) {
         const std::size_t node = Child(b, Root(b), 0);
         const std::size_t one = Child(b, node, 1);
         const std::size_t other = Child(b, node, 2);
         // Exchanging two neighbouring leaves whole puts their keys out of order across the pair.
         std::swap_ranges(b.begin() + static_cast<long>(one * kPage),
                          b.begin() + static_cast<long>((one + 1) * kPage),
                          b.begin() + static_cast<long>(other * kPage));
       },
       "key not above the key before it"},
      {"child cycle", [](Bytes& b) { SetChild(b, Child(b, Root(b), 0), 1, Root(b)); },
       "is reached a second time"},
      {"wrong key counter", [](Bytes& b) { b[3] = static_cast<std::uint8_t>(b[3] + 1); },
       "the key counter is"},
      {"child beyond the next free page", [](Bytes& b) { SetChild(b, Root(b), 0, 60000); },
       "is not below the next free page"},
      {"empty page in the tree", [](Bytes& b) { b[Child(b, Root(b), 0) * kPage] = 0; },
       "holds 0 entries"},
      {"no sentinel", [](Bytes& b) { b[kPage + 3] = 'A'; },  // page 1, entry 0
       "the first entry is not the sentinel"},
      {"file cut short", [](Bytes& b) { b.resize(b.size() - kPage); },
       "lies beyond the end of the file"},
      {"free chain into the tree", [](Bytes& b) { b[6] = static_cast<std::uint8_t>(Root(b)); },
       "is also in the tree"},
  };
  // The sound file has 1100 keys and no freed pages.
  AddAllKeys();
  ASSERT_EQ(CloseIndex(0), 0);
  const Bytes sound = FileBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteWholeFile("catalog.dex", sound);
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
    Damage(c.damage);
    // Table -1, so only faults in the file itself are sought.
    EXPECT_EQ(CheckIndex(0, -1, report_), Status::IndexDamaged);
    // Only a part of the fault text is matched, since the rest holds page and entry numbers.
    EXPECT_NE(report_.firstFault.find(c.fault), std::string::npos) << report_.firstFault;
    ASSERT_EQ(CloseIndex(0), 0);
  }
}

TEST_F(CheckIndexTest, IndexOutOfStepWithItsTableIsFound) {
  AddAllKeys();
  // A record whose key field changed without ReplaceKey.
  ASSERT_EQ(UpdateRecord(0, 5, testing::PartRecord("CHANGED", 5)), 0);
  ASSERT_EQ(CheckIndex(0, 0, report_), Status::IndexDamaged);
  EXPECT_EQ(report_.keyMismatches, 1);
  // The record key is padded to 8 characters, and record 5 sits at entry 5 of page 1 because entry
  // 0 there is the sentinel.
  EXPECT_EQ(report_.firstFault,
            "record 5: its key \"CHANGED \" is not the key \"P0000005\" at page 1 entry 5");
  // Restores record 5 so that the counts below come only from the two inserted entries.
  ASSERT_EQ(UpdateRecord(0, 5, testing::DemoRecord(5)), 0);

  // An entry for a record the table does not have, and a second entry for one it has.
  ASSERT_EQ(InsertKey(0, testing::EngineKey("Q0000001", 0), kRecords + 1), 0);
  ASSERT_EQ(InsertKey(0, testing::EngineKey("Q0000002", 0), 7), 0);
  ASSERT_EQ(CheckIndex(0, 0, report_), Status::IndexDamaged);
  EXPECT_EQ(report_.entriesWithoutRecord, 1);
  EXPECT_EQ(report_.duplicateEntries, 1);
  EXPECT_EQ(report_.keys, kRecords + 2);
}

TEST_F(CheckIndexTest, IndexBuiltForAnotherTableIsFound) {
  AddAllKeys();
  ASSERT_EQ(CloseIndex(0), 0);
  // Another table of the same layout with other records.
  const auto fields = testing::DemoFields();
  ASSERT_EQ(CreateTable("other.dbf", 5, fields), 0);
  ASSERT_EQ(OpenTable("other.dbf", 1, 2), 0);
  for (int i = 1; i <= 40; ++i) {
    RecordNumber n = 0;
    ASSERT_EQ(AppendRecord(1, testing::PartRecord("OTHER" + std::to_string(i), i), n), 0);
  }
  // Index slot 0 is opened against table slot 1, the other table.
  ASSERT_EQ(OpenIndex("catalog.dex", 0, 1, 2), 0);
  ASSERT_EQ(CheckIndex(0, 1, report_), Status::IndexDamaged);
  // Entries are matched to records by number: entries 41 to 1100 have no record, entries 1 to 40
  // find records whose keys differ, and every record of the other table has an entry.
  EXPECT_EQ(report_.entriesWithoutRecord, kRecords - 40);
  EXPECT_EQ(report_.keyMismatches, 40);
  EXPECT_EQ(report_.recordsWithoutEntry, 0);
}

TEST_F(CheckIndexTest, RefusalsAndWhatIsLeftAlone) {
  AddAllKeys();
  RecordNumber n = 0;
  // Leaves the cursor on P0000500, the key of record 500, so the checks below can be shown to
  // leave it there.
  ASSERT_EQ(FindKey(0, testing::EngineKey("P0000500", 0), n), 0);
  CursorStateInfo before;
  ASSERT_EQ(GetCursorState(0, before), 0);
  const int writes = host_.writes;
  // Handle -1 and 5 are out of range and slot 1 holds nothing; the index handle is judged before
  // the table handle.
  EXPECT_EQ(CheckIndex(-1, -1, report_), Status::HandleOutOfRange);
  EXPECT_EQ(CheckIndex(1, -1, report_), Status::SlotNotInUse);
  EXPECT_EQ(CheckIndex(0, 1, report_), Status::SlotNotInUse);
  EXPECT_EQ(CheckIndex(0, 5, report_), Status::HandleOutOfRange);
  ASSERT_EQ(CheckIndex(0, 0, report_), 0);
  EXPECT_EQ(host_.writes, writes);
  CursorStateInfo after;
  ASSERT_EQ(GetCursorState(0, after), 0);
  EXPECT_EQ(after.currentPage, before.currentPage);
  EXPECT_EQ(after.currentPosition, before.currentPosition);
  EXPECT_EQ(after.bufferedPage, before.bufferedPage);
  std::string key;
  // The next key after the kept position is record 501's, so CheckIndex moved no cursor.
  ASSERT_EQ(NextKey(0, key, n), 0);
  EXPECT_EQ(n, 501);
}

}  // namespace
}  // namespace korval
