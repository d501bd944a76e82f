// Removal in the engine: the entry goes, underfull nodes are joined or
// evened out with a sibling, the root collapses, freed pages are chained and
// reused, and the cursor is unset afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/engine/engine.h"
#include "index/engine/index_state.h"
#include "index/engine/node_page.h"
#include "support/memory_index.h"

namespace korval {
namespace {

namespace index_state = detail::index_state;
namespace node_page = detail::node_page;
using testing::EngineKey;
using testing::KeyOf;
using testing::MemoryIndex;
using testing::NumberKey;
using testing::Page;

void InsertNumbers(MemoryIndex& index, int first, int last, int step = 1) {
  for (int n = first; n <= last; n += step) {
    ASSERT_EQ(index.Insert(NumberKey(n), static_cast<std::uint32_t>(n)), 0) << n;
  }
}

// The pages of the tree and of the free chain, each met once; every page
// below nextFreePage is one or the other, and every tree page but the root
// holds at least as many entries as the smaller half of a split.
struct Pages {
  std::set<int> tree;
  std::set<int> freed;
};

Pages ExpectPagesAccountedFor(MemoryIndex& index) {
  Pages pages;
  const auto& store = index.store().pages;
  const int k = index.keyLength();
  const int minimum = (node_page::MaxEntries(k) - 1) / 2;
  std::vector<int> pending{index_state::RootPage(index.state())};
  while (!pending.empty()) {
    const int page = pending.back();
    pending.pop_back();
    EXPECT_TRUE(pages.tree.insert(page).second) << "page " << page << " met twice";
    const int count = node_page::EntryCount(store.at(static_cast<std::size_t>(page)));
    EXPECT_GE(count, page == index_state::RootPage(index.state()) ? 1 : minimum) << page;
    for (int i = 0; i <= count; ++i) {
      const int child = node_page::ChildLeftOf(store[static_cast<std::size_t>(page)], i, k);
      if (child != 0) pending.push_back(child);
    }
  }
  for (int page = index_state::FirstFreePage(index.state()); page != 0;
       page = node_page::FreePageLink(store.at(static_cast<std::size_t>(page)))) {
    EXPECT_TRUE(pages.freed.insert(page).second && pages.tree.count(page) == 0) << page;
    EXPECT_EQ(node_page::EntryCount(store[static_cast<std::size_t>(page)]), 0);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(pages.tree.size() + pages.freed.size(),
            static_cast<std::size_t>(index_state::NextFreePage(index.state()) - 1));
  return pages;
}

TEST(EngineRemove, EntryLeavesItsLeafWithOneWriteAndTheCursorUnset) {
  MemoryIndex index(10);
  InsertNumbers(index, 1, 5);
  index.store().writtenPages.clear();
  ASSERT_EQ(index.Remove(NumberKey(3)), 0);
  const Page& page1 = index.store().pages[1];
  EXPECT_EQ(node_page::EntryCount(page1), 5);
  EXPECT_EQ(KeyOf(page1, 2, 10), NumberKey(2));
  EXPECT_EQ(KeyOf(page1, 3, 10), NumberKey(4));
  EXPECT_EQ(index.store().writtenPages, std::vector<std::uint16_t>{1});
  EXPECT_EQ(index_state::KeyCounter(index.state()), 5u);
  EXPECT_EQ(index.CurrentPage(), 0);
  EXPECT_EQ(index.StackDepth(), 0);
  EXPECT_EQ(index.Search(NumberKey(3)), Status::KeyNotFound);
}

TEST(EngineRemove, AbsentKeysAndTheSentinelAnswer200AndWriteNothing) {
  MemoryIndex index(10);
  EXPECT_EQ(index.Remove(NumberKey(1)), Status::KeyNotFound);  // only the sentinel
  InsertNumbers(index, 1, 40);
  const auto pages = index.store().pages;
  const auto counter = index_state::KeyCounter(index.state());
  for (const std::string& key : {NumberKey(41), NumberKey(0), std::string(10, '\0')}) {
    EXPECT_EQ(index.Remove(key), Status::KeyNotFound);
  }
  EXPECT_EQ(index.store().pages, pages);
  EXPECT_EQ(index_state::KeyCounter(index.state()), counter);
}

TEST(EngineRemove, InnerEntryIsReplacedByItsSuccessor) {
  // K = 10: page 1 (sentinel, 1..16) and page 2 (18..33) under root 3 (17).
  MemoryIndex index(10);
  InsertNumbers(index, 1, 33);
  InsertNumbers(index, 34, 40);
  ASSERT_EQ(KeyOf(index.store().pages[3], 0, 10), NumberKey(17));
  index.store().writtenPages.clear();
  ASSERT_EQ(index.Remove(NumberKey(17)), 0);
  EXPECT_EQ(KeyOf(index.store().pages[3], 0, 10), NumberKey(18));
  EXPECT_EQ(node_page::EntryRecordNumber(index.store().pages[3], 0, 10), 18u);
  EXPECT_EQ(KeyOf(index.store().pages[2], 0, 10), NumberKey(19));
  // The leaf before its parent.
  EXPECT_EQ(index.store().writtenPages, (std::vector<std::uint16_t>{2, 3}));
  ExpectPagesAccountedFor(index);
}

TEST(EngineRemove, ShortLeafIsEvenedOutWithItsSiblingOrJoinedToIt) {
  // K = 10: page 1 (sentinel, 10..160, then 11..15: 22 entries) and page 2
  // (180..330: 16 entries) under root 3 (170).
  MemoryIndex index(10);
  InsertNumbers(index, 10, 330, 10);
  InsertNumbers(index, 11, 15);
  index.store().writtenPages.clear();
  // Page 2 drops below the 16 entries of a split's smaller half; with page 1
  // and the separator that makes 38 entries, evened out as 19, 1 and 18.
  ASSERT_EQ(index.Remove(NumberKey(180)), 0);
  EXPECT_EQ(index.store().writtenPages, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(node_page::EntryCount(index.store().pages[1]), 19);
  EXPECT_EQ(node_page::EntryCount(index.store().pages[2]), 18);
  EXPECT_EQ(KeyOf(index.store().pages[3], 0, 10), NumberKey(140));
  EXPECT_EQ(KeyOf(index.store().pages[2], 2, 10), NumberKey(170));
  ExpectPagesAccountedFor(index);

  // Once the two leaves fit one page they are joined on page 1, and the root
  // that lost its only entry leaves as well: both go to the free chain.
  for (int n = 190; n <= 330 && index_state::RootPage(index.state()) != 1; n += 10) {
    ASSERT_EQ(index.Remove(NumberKey(n)), 0) << n;
  }
  Pages pages = ExpectPagesAccountedFor(index);
  EXPECT_EQ(pages.tree, std::set<int>{1});
  EXPECT_EQ(pages.freed, (std::set<int>{2, 3}));

  // The next split takes freed pages, the last freed first: left half on
  // page 1, right half on page 3, the new root on page 2.
  index.store().writtenPages.clear();
  for (int n = 1000; index.store().writtenPages.size() < 2; ++n) {
    index.store().writtenPages.clear();
    ASSERT_EQ(index.Insert(NumberKey(n), 1), 0);
  }
  EXPECT_EQ(index.store().writtenPages, (std::vector<std::uint16_t>{1, 3, 2}));
  EXPECT_EQ(index_state::FirstFreePage(index.state()), 0);
  EXPECT_EQ(index_state::NextFreePage(index.state()), 4);
  ExpectPagesAccountedFor(index);
}

TEST(EngineRemove, EmptiedIndexIsPageOneWithTheSentinelAndGrowsAgain) {
  MemoryIndex index(3);
  std::vector<int> numbers;
  for (int n = 1; n <= 2000; ++n) numbers.push_back(n);
  std::mt19937 random(7);
  std::shuffle(numbers.begin(), numbers.end(), random);
  const auto key = [](int n) {
    return std::string{static_cast<char>(1 + n / 250), static_cast<char>(n % 250), 0};
  };
  for (int n : numbers) ASSERT_EQ(index.Insert(key(n), static_cast<std::uint32_t>(n)), 0);
  const std::vector<int> insertionOrder = numbers;
  std::shuffle(numbers.begin(), numbers.end(), random);
  for (int n : numbers) ASSERT_EQ(index.Remove(key(n)), 0) << n;
  EXPECT_EQ(index_state::KeyCounter(index.state()), 1u);
  EXPECT_EQ(index_state::RootPage(index.state()), 1);
  EXPECT_EQ(node_page::EntryCount(index.store().pages[1]), 1);
  EXPECT_EQ(index.Next(), Status::IndexEmpty);
  EXPECT_EQ(ExpectPagesAccountedFor(index).tree, std::set<int>{1});
  // Growing again the same way takes the freed pages and no others.
  const int allocated = index_state::NextFreePage(index.state());
  for (int n : insertionOrder) {
    ASSERT_EQ(index.Insert(key(n), static_cast<std::uint32_t>(n)), 0);
  }
  EXPECT_EQ(index_state::NextFreePage(index.state()), allocated);
  EXPECT_EQ(index_state::FirstFreePage(index.state()), 0);
}

TEST(EngineRemove, FollowingEntryTakesOverTheKeyWhenItSharesThePrefix) {
  MemoryIndex index(10);
  ASSERT_EQ(index.Insert(EngineKey("ABCDEFGH", 0), 11), 0);
  ASSERT_EQ(index.Insert(EngineKey("ABCDEFGH", 1), 12), 0);
  ASSERT_EQ(index.Insert(EngineKey("ABCDEFGI", 0), 13), 0);
  // The next entry shares the 8-byte prefix: it takes over sequence 0.
  ASSERT_EQ(index.Remove(EngineKey("ABCDEFGH", 0), 8), 0);
  ASSERT_EQ(index.Search(EngineKey("ABCDEFGH", 0)), 0);
  EXPECT_EQ(engine::EngineRecordNumber(), 12);
  EXPECT_EQ(index.Search(EngineKey("ABCDEFGH", 1)), Status::KeyNotFound);
  // The next entry differs within the prefix: a plain removal.
  ASSERT_EQ(index.Remove(EngineKey("ABCDEFGH", 0), 8), 0);
  ASSERT_EQ(index.Search(EngineKey("ABCDEFGI", 0)), 0);
  EXPECT_EQ(engine::EngineRecordNumber(), 13);
  EXPECT_EQ(index_state::KeyCounter(index.state()), 2u);
  // The last entry has no follower.
  ASSERT_EQ(index.Remove(EngineKey("ABCDEFGI", 0), 8), 0);
  EXPECT_EQ(index_state::KeyCounter(index.state()), 1u);
}

TEST(EngineRemove, FailedTransferLeavesTheStateAsItWas) {
  // Two leaves of 17 and 16 entries under root 3; removing 180 joins them on
  // page 1 and frees pages 2 and 3: three writes, each failing in turn.
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    MemoryIndex index(10);
    InsertNumbers(index, 10, 330, 10);
    index.ForgetBufferedPage();
    const auto state = index.state();
    index.store().writtenPages.clear();
    index.store().FailWrite(failAt, Status::WriteFault);
    const StatusCode status = index.Remove(NumberKey(180));
    if (status == 0) {
      EXPECT_EQ(failAt, 4);
      EXPECT_EQ(index.store().writtenPages, (std::vector<std::uint16_t>{1, 2, 3}));
      break;
    }
    ASSERT_EQ(status, Status::WriteFault);
    EXPECT_TRUE(engine::LastRequestAborted());
    EXPECT_EQ(index.state(), state);
  }
}

TEST(EngineRemove, FreeChainNamingAPageInUseIsAnsweredWith249) {
  MemoryIndex index(10);
  InsertNumbers(index, 10, 330, 10);
  ASSERT_EQ(index.Remove(NumberKey(180)), 0);  // frees pages 2 and 3
  index_state::SetFirstFreePage(index.state(), 1);
  StatusCode status = 0;
  for (int n = 1000; status == 0 && n < 1100; ++n) status = index.Insert(NumberKey(n), 1);
  EXPECT_EQ(status, Status::IndexDamaged);
  EXPECT_TRUE(engine::LastRequestAborted());
}

// Random insertions and removals against an ordered model, for the
// shortest, the demonstration's and the longest key, with the pages
// accounted for after every batch. Removals find their entry through the
// cursor when a search has just put it there, and by a search otherwise.
TEST(EngineRemove, RandomInsertionsAndRemovalsFollowTheModel) {
  struct Case {
    int keyLength;
    std::uint32_t seed;
    std::size_t keys;  // enough for three or more levels
  };
  for (const Case& test : {Case{3, 21, 8000}, Case{10, 22, 4000}, Case{64, 23, 1500}}) {
    SCOPED_TRACE(::testing::Message() << "K " << test.keyLength << " seed " << test.seed);
    MemoryIndex index(test.keyLength);
    std::mt19937 random(test.seed);
    std::vector<std::string> pool(test.keys);
    for (std::string& key : pool) {
      key.resize(static_cast<std::size_t>(test.keyLength));
      key[0] = static_cast<char>(1 + random() % 254);
      for (std::size_t i = 1; i < key.size(); ++i) key[i] = static_cast<char>(random());
    }
    std::map<std::string, std::uint32_t> model;
    for (int batch = 0; batch < 30; ++batch) {
      // Batches that grow, shrink and hold the size, in turns.
      const int insertShare = batch % 3 == 0 ? 80 : batch % 3 == 1 ? 25 : 50;
      for (std::size_t step = 0; step < test.keys / 4; ++step) {
        const std::string& key = pool[random() % pool.size()];
        const bool stored = model.count(key) == 1;
        if (static_cast<int>(random() % 100) < insertShare) {
          const std::uint32_t number = random() & 0xFFFFFF;
          ASSERT_EQ(index.Insert(key, number), stored ? Status::DuplicateKey : 0);
          if (!stored) model[key] = number;
          continue;
        }
        if (random() % 2 == 0) index.Search(key);
        if (random() % 4 == 0) index.Previous();
        ASSERT_EQ(index.Remove(key), stored ? 0 : Status::KeyNotFound);
        ASSERT_FALSE(engine::LastRequestAborted());
        model.erase(key);
      }
      ASSERT_EQ(index_state::KeyCounter(index.state()), model.size() + 1);
      ASSERT_NO_FATAL_FAILURE(ExpectPagesAccountedFor(index));
      index.Run(engine::kReset);
      ASSERT_EQ(index.Next(), model.empty() ? Status::IndexEmpty : 0);  // the sentinel
      for (const auto& [key, number] : model) {
        ASSERT_EQ(index.Next(), 0);
        ASSERT_EQ(index.DeliveredKey(), key);
        ASSERT_EQ(engine::EngineRecordNumber(), static_cast<RecordNumber>(number));
      }
      if (!model.empty()) {
        ASSERT_EQ(index.Next(), Status::EndOfIndex);
      }
    }
  }
}

}  // namespace
}  // namespace korval
