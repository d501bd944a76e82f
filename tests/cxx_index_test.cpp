// Indexes of the C++ layer: lookups with keys as users type them, walks in
// key order with the standard algorithms, several iterators on one index,
// and indexes kept in step with appended records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "cxx_fixture.h"
#include "support/name_watch.h"

namespace korval {
namespace {

using testing::ExpectInStep;
using testing::PartFields;

// Folds each byte to upper case the way the index's upper(partno) key does; the cast to unsigned
// char keeps std::toupper defined for bytes above 127.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Collects the record numbers of any range of Records in the order the range yields them, so a
// walk can be compared with an expected list.
std::vector<RecordNumber> Numbers(auto&& range) {
  std::vector<RecordNumber> numbers;
  for (const Record& record : range) numbers.push_back(record.record_number());
  return numbers;
}

class CxxIndexTest : public testing::CxxLayerTest {
 protected:
  // Only the library is made here; each test makes its table and index, so a test can create them
  // on its own terms.
  void SetUp() override {
    CxxLayerTest::SetUp();
    library_.emplace();
  }
  // Resets the index, then the table, then the library, so each object goes before the one it was
  // made from.
  void TearDown() override {
    index_.reset();
    table_.reset();
    library_.reset();
    CxxLayerTest::TearDown();
  }

  // Parts 1..6: P100, P075, A000, p050, P075, P100A.
  void MakeParts() {
    // Keys are 8 bytes, the width of PARTNO, so the key order is A000(3), P050(4), P075(2),
    // P075(5), P100(1), P100A(6).
    table_ = Table::create(*library_, "parts.dbf", PartFields());
    index_ = Index::create(*table_, "parts.dex", "upper(partno)");
    for (const char* partno : {"P100", "P075", "A000", "p050", "P075", "P100A"}) {
      table_->append(Part(*table_, partno));
    }
  }

  std::optional<Library> library_;
  std::optional<Table> table_;
  std::optional<Index> index_;
};

// Keys as typed are folded to upper case and padded with blanks to 8 bytes before comparison.
// Blank sorts below '0', so lower_bound("p") becomes "P" plus seven blanks and lands on P050. The
// empty key becomes all blanks and lies below every key. Trailing blanks are dropped, but nine
// real characters are refused.
TEST_F(CxxIndexTest, LookupsPadAndFoldTheKeyAsTheIndexMakesKeys) {
  MakeParts();
  const Index& index = *index_;
  struct Case {
    const char* what;
    Index::iterator found;
    RecordNumber expected;  // 0: end()
  } cases[] = {
      {"find exact, first of duplicates", index.find("P075"), 2},
      {"find folded to upper case", index.find("p075"), 2},
      {"find with trailing blanks", index.find("P075   "), 2},
      {"find with blanks beyond the key length", index.find("P075          "), 2},
      {"find a prefix only", index.find("P07"), 0},
      {"find the empty key", index.find(""), 0},
      {"lower_bound of a prefix", index.lower_bound("P07"), 2},
      {"lower_bound of a shorter prefix", index.lower_bound("p"), 4},
      {"lower_bound past the last", index.lower_bound("Z"), 0},
      {"upper_bound skips the duplicates", index.upper_bound("P075"), 1},
      {"upper_bound of a key with a longer neighbour", index.upper_bound("P100"), 6},
      {"upper_bound below the first", index.upper_bound(""), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.expected == 0) {
      EXPECT_TRUE(c.found == index.end());
    } else {
      ASSERT_TRUE(c.found != index.end());
      EXPECT_EQ(c.found->record_number(), c.expected);
    }
  }
  // Equal keys come back in the order their records were appended, 2 before 5.
  EXPECT_EQ(Numbers(index.equal_range("p075")), (std::vector<RecordNumber>{2, 5}));
  EXPECT_EQ(index.find("P100A").key(), "P100A   ");
  EXPECT_TRUE(index.contains("a000"));
  // Nine non-blank characters exceed the 8-byte key, so this is an error rather than a miss.
  EXPECT_KORVAL_ERROR(index.find("P0750000X"), Status::KeyLengthOutOfRange);
  EXPECT_KORVAL_ERROR(index.lower_bound("ABCDEFGHI"), Status::KeyLengthOutOfRange);
  // key_of gives record 4 the key "P050" plus four blanks, which find must accept unchanged.
  EXPECT_EQ(index.find(index.key_of(table_->read(4)))->record_number(), 4);
}

TEST_F(CxxIndexTest, WalksWorkWithTheStandardAlgorithmsForwardAndBackward) {
  MakeParts();
  const Index& index = *index_;
  // PARTNO text comes back without padding, so only case must be folded to compare it with the
  // keys.
  const auto key = [](const Record& r) { return Upper(r.text("PARTNO")); };
  // Numbers(index) walks the index in key order, which is the order listed at MakeParts.
  EXPECT_EQ(Numbers(index), (std::vector<RecordNumber>{3, 4, 2, 5, 1, 6}));
  EXPECT_TRUE(std::ranges::is_sorted(index, {}, key));
  EXPECT_EQ(std::distance(index.begin(), index.end()), 6);
  EXPECT_EQ(index.size(), 6u);
  // p050 starts with a lower-case p, so only P100, P075, P075 and P100A count.
  EXPECT_EQ(
      std::ranges::count_if(index, [](const Record& r) { return r.text("PARTNO")[0] == 'P'; }), 4);

  std::vector<RecordNumber> backward = Numbers(index.reversed());
  std::ranges::reverse(backward);
  EXPECT_EQ(backward, Numbers(index));
  // The iterator is bidirectional, so stepping back from end() reaches P100A, the last key.
  EXPECT_EQ(std::prev(index.end())->record_number(), 6);
  EXPECT_EQ(Numbers(index.reversed() | std::views::take(2)), (std::vector<RecordNumber>{6, 1}));
  EXPECT_EQ(Numbers(index.equal_range("P075") |
                    std::views::filter([](const Record& r) { return r.record_number() > 2; })),
            std::vector<RecordNumber>{5});
  EXPECT_EQ(std::ranges::next(index.begin(), 2)->record_number(), 2);

  auto found =
      std::ranges::find_if(index, [](const Record& r) { return r.text("PARTNO") == "P075"; });
  ASSERT_TRUE(found != index.end());
  // find_if stops at the first P075 in key order, record 2; its duplicate, record 5, follows it.
  EXPECT_EQ((++found)->record_number(), 5);
  EXPECT_EQ((--found)->record_number(), 2);
  // The range runs from P050 up to and including P100, which is four entries.
  EXPECT_EQ(std::ranges::distance(index.lower_bound("P"), index.upper_bound("P100")), 4);
}

TEST_F(CxxIndexTest, IteratorsOfOneIndexDoNotDisturbEachOther) {
  MakeParts();
  const Index& index = *index_;
  const std::vector<RecordNumber> order = Numbers(index);
  // Two walks in lock step, with a lookup and a backward walk between their steps.
  std::vector<RecordNumber> first, second;
  // Each iterator keeps its own place. The find and the reversed walk inside the loop must not
  // move a or b.
  auto a = index.begin();
  auto b = index.begin();
  for (; a != index.end(); ++a, ++b) {
    first.push_back(a->record_number());
    EXPECT_TRUE(index.find("A000") != index.end());
    second.push_back(b->record_number());
    EXPECT_EQ(index.reversed().begin()->record_number(), 6);
  }
  EXPECT_TRUE(b == index.end());
  EXPECT_EQ(first, order);
  EXPECT_EQ(second, order);
}

TEST_F(CxxIndexTest, AppendedAndSortBuiltIndexesAgreeWithAModel) {
  // A fixed seed makes every run build the same 400 part numbers, and the trace prints it when a
  // check fails.
  constexpr std::uint32_t kSeed = 1303;
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  std::mt19937 random(kSeed);
  table_ = Table::create(*library_, "parts.dbf", PartFields());
  Index appended = Index::create(*table_, "appended.dex", "upper(partno)");
  // (key, record number) in key order, duplicates in the order they came.
  std::vector<std::pair<std::string, RecordNumber>> model;
  for (int i = 0; i < 400; ++i) {
    std::string partno;
    // One to three letters from a, B and c fold to at most 39 distinct keys, so most keys repeat
    // many times.
    for (int k = std::uniform_int_distribution(1, 3)(random); k > 0; --k) {
      partno += "aBc"[std::uniform_int_distribution(0, 2)(random)];
    }
    // Record numbers rise with each append, so sorting the pairs later puts duplicates in append
    // order, the order the appended index must keep.
    model.emplace_back(Upper(partno), table_->append(Part(*table_, partno)));
  }
  std::ranges::sort(model);
  const auto walk = [](const Index& index) {
    std::vector<std::pair<std::string, RecordNumber>> walked;
    for (auto it = index.begin(); it != index.end(); ++it) {
      const std::string key = Upper(it->text("PARTNO"));
      // Each key is the folded part number padded with blanks to 8 bytes.
      EXPECT_EQ(it.key(), key + std::string(8 - key.size(), ' '));
      walked.emplace_back(key, it->record_number());
    }
    return walked;
  };
  // The index filled by appends must match the model exactly, duplicate order included.
  EXPECT_EQ(walk(appended), model);

  // The sort build numbers equal keys in the order its sort leaves them.
  Index sorted = Index::create(*table_, "sorted.dex", "upper(partno)");
  // The rebuild and the new index both come from a sort, which may order duplicates differently.
  // They are therefore checked for key order only, then compared with the model after sorting.
  appended.rebuild();
  for (const Index* index : {&appended, &sorted}) {
    SCOPED_TRACE(index->path());
    auto walked = walk(*index);
    EXPECT_TRUE(std::ranges::is_sorted(walked, {}, [](const auto& entry) { return entry.first; }));
    std::ranges::sort(walked);
    EXPECT_EQ(walked, model);
    for (const auto& [key, unused] : model) {
      EXPECT_EQ(std::ranges::distance(index->equal_range(key)),
                std::ranges::count(model, key, [](const auto& entry) { return entry.first; }));
    }
  }
  // The rebuild must leave no temporary file behind.
  EXPECT_FALSE(std::filesystem::exists("appended.dex.$$$"));
}

TEST_F(CxxIndexTest, CreateRefusesAndLeavesNoFileAndClosedObjectsSaySo) {
  MakeParts();
  EXPECT_KORVAL_ERROR(Index::create(*table_, "parts.dex", "partno"), Status::FileAlreadyExists);
  EXPECT_KORVAL_ERROR(Index::create(*table_, "bad.dex", "nosuch"), Status::KeyExpressionRejected);
  // Three fields of 20 plus one of 8 give a 68-byte key, which is refused as too long.
  EXPECT_KORVAL_ERROR(Index::create(*table_, "bad.dex", "partno+desc+desc+desc"),
                      Status::KeyLengthOutOfRange);
  EXPECT_FALSE(std::filesystem::exists("bad.dex"));
  testing::WriteWholeFile("junk.dex", std::vector<std::uint8_t>(1024, 'x'));
  EXPECT_KORVAL_ERROR(Index::open(*table_, "junk.dex"), Status::NotAnIndexFile);
  // The table is closed at once so it can be reopened read-only below.
  Table::create(*library_, "other.dbf", {Field::text("X", 3)}).close();
  // Read-only: parts.dex is open for writing through index_.
  Table other = Table::open(*library_, "other.dbf", OpenMode::ReadOnly);
  try {
    static_cast<void>(Index::open(other, "parts.dex"));
    ADD_FAILURE() << "an index opened on a table without its fields";
  } catch (const Error& error) {
    EXPECT_EQ(error.status(), Status::KeyExpressionRejected);
    // The stored expression is reported in upper case, as expression() also returns it.
    EXPECT_EQ(error.detail(),
              "its key expression UPPER(PARTNO) does not fit the fields of other.dbf");
  }

  Index moved = std::move(*index_);
  // A moved-from index no longer holds an open index, so a lookup on it fails.
  EXPECT_KORVAL_ERROR(index_->find("P075"), Status::SlotNotInUse);
  EXPECT_EQ(moved.expression(), "UPPER(PARTNO)");
  EXPECT_EQ(moved.key_length(), 8);
  // Closing the table also closes its indexes, so the moved index reports closed.
  table_->close();
  EXPECT_FALSE(moved.is_open());
  EXPECT_KORVAL_ERROR(moved.begin(), Status::SlotNotInUse);
}

// The new index is renamed into place only when whole, so its name never
// names a file being written; a failure at any file operation leaves no file.
TEST_F(CxxIndexTest, CreatePutsTheIndexInPlaceWholeOrLeavesNothing) {
  MakeParts();
  SweepFailures([&](int failAt) {
    // The watch records which names appear in the directory during this round only.
    testing::NameWatch watch(".");
    std::optional<Index> created;
    ArmFailure(failAt);
    try {
      created = Index::create(*table_, "desc.dex", "desc");
    } catch (const Error& error) {
      EXPECT_EQ(error.status(), Status::WriteFault) << error.what();
    }
    EndFailure();
    // desc.dex must only ever appear by rename, never by being created under its final name.
    EXPECT_EQ(watch.Drain()["desc.dex"].created, 0);
    if (created) {
      // A temporary file that could not be deleted goes with the next build.
      ExpectInStep(*table_, *created);
      // The index is closed before its file is removed, so the next round's create finds no
      // desc.dex and does not fail with FileAlreadyExists.
      created.reset();
      std::filesystem::remove("desc.dex");
      return;
    }
    // A failed round must leave neither the index nor either temporary file.
    for (const char* name : {"desc.dex", "desc.dex.$$$", "desc.dex.$key"}) {
      EXPECT_FALSE(std::filesystem::exists(name)) << name;
    }
  });
}

// Building an index only reads the table, so a table open read-only serves.
TEST_F(CxxIndexTest, IndexesOfATableOpenReadOnlyAreCreatedAndRebuilt) {
  MakeParts();
  // The index goes before the table, and both go before the file is snapshotted.
  index_.reset();
  table_.reset();
  const auto before = testing::ReadWholeFile("parts.dbf");
  table_ = Table::open(*library_, "parts.dbf", OpenMode::ReadOnly);
  Index byDesc = Index::create(*table_, "desc.dex", "desc");
  ExpectInStep(*table_, byDesc);
  Index byPart = Index::open(*table_, "parts.dex");
  byPart.rebuild();
  ExpectInStep(*table_, byPart);
  // The table is closed before its file is read back, and the bytes must match the snapshot.
  table_.reset();
  EXPECT_EQ(testing::ReadWholeFile("parts.dbf"), before);
}

}  // namespace
}  // namespace korval
