// Randomized inserts, searches and walks against an ordered model of the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "index/engine/engine.h"
#include "index/engine/index_state.h"
#include "support/memory_index.h"

namespace korval {
namespace {

namespace index_state = detail::index_state;
using testing::MemoryIndex;

// A user key never begins with byte 0 (the sentinel's) or 255.
std::string RandomKey(std::mt19937& random, int keyLength) {
  // Later bytes may be 0 or 255; only the first byte is kept within 1..254, which keeps every user
  // key above the all-zero sentinel.
  std::string key(static_cast<std::size_t>(keyLength), '\0');
  key[0] = static_cast<char>(std::uniform_int_distribution<int>(1, 254)(random));
  for (std::size_t i = 1; i < key.size(); ++i) {
    key[i] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
  }
  return key;
}

// The cursor as the model sees it: entries are numbered in key order, the
// sentinel being entry 0.
struct ModelCursor {
  // kBefore marks where a failed search stopped: entry is the first key above the searched one and
  // may equal the entry count. kPastEnd follows a Next that answered EndOfIndex.
  enum Kind { kUnset, kOn, kBefore, kPastEnd } kind = kUnset;
  std::size_t entry = 0;
};

// Drives a MemoryIndex and a std::map of key to record number side by side, both seeded with the
// all-zero sentinel under record 0, and checks each answer of the engine against the map.
class RandomIndex {
 public:
  RandomIndex(int keyLength, std::uint32_t seed) : index_(keyLength), random_(seed) {
    model_[std::string(static_cast<std::size_t>(keyLength), '\0')] = 0;
  }

  void InsertKeys(int count) {
    for (int i = 0; i < count; ++i) {
      // Every fourth key is one already stored, when there is one.
      std::string key = RandomKey(random_, index_.keyLength());
      // keys_[0] is a placeholder, so Pick(size - 1) + 1 draws from the stored user keys only.
      if (i % 4 == 3 && keys_.size() > 1) key = keys_[Pick(keys_.size() - 1) + 1];
      // Record numbers are kept to 24 bits, the part the engine stores.
      const std::uint32_t number = random_() & 0xFFFFFF;
      const auto stored = model_.find(key);
      if (stored != model_.end()) {
        ASSERT_EQ(index_.Insert(key, number), Status::DuplicateKey);
        // A refused duplicate delivers the stored entry's record number, not the new one.
        ASSERT_EQ(engine::EngineRecordNumber(), static_cast<RecordNumber>(stored->second));
      } else {
        ASSERT_EQ(index_.Insert(key, number), 0);
        // The cursor is on the new entry: a step back and forth comes back to it.
        ASSERT_EQ(index_.Previous(), 0);
        ASSERT_EQ(index_.Next(), 0);
        ASSERT_EQ(index_.DeliveredKey(), key);
        model_[key] = number;
        keys_.push_back(key);
      }
      ASSERT_FALSE(engine::LastRequestAborted());
    }
    // The key counter counts the sentinel, as the model does.
    ASSERT_EQ(index_state::KeyCounter(index_.state()), model_.size());
  }

  void ExpectFullWalks() {
    index_.Run(engine::kReset);
    for (const auto& [key, number] : model_) {
      // The first Next after Reset delivers the sentinel, the model's first entry.
      ASSERT_EQ(index_.Next(), 0);
      ASSERT_EQ(index_.DeliveredKey(), key);
      ASSERT_EQ(engine::EngineRecordNumber(), static_cast<RecordNumber>(number));
    }
    ASSERT_EQ(index_.Next(), Status::EndOfIndex);
    for (auto entry = model_.rbegin(); entry != model_.rend(); ++entry) {
      // After EndOfIndex, Previous starts from the last entry.
      ASSERT_EQ(index_.Previous(), 0);
      ASSERT_EQ(index_.DeliveredKey(), entry->first);
      ASSERT_EQ(engine::EngineRecordNumber(), static_cast<RecordNumber>(entry->second));
    }
    ASSERT_EQ(index_.Previous(), Status::BeginningOfIndex);
  }

  void ExpectEveryKeyFound() {
    for (const auto& [key, number] : model_) {
      ASSERT_EQ(index_.Search(key), 0);
      ASSERT_EQ(engine::EngineRecordNumber(), static_cast<RecordNumber>(number));
    }
  }

  // Random searches, steps and resets, each checked against the model.
  void ExpectRandomMovesFollowTheModel(int moves) {
    // A sorted vector copy gives the moves index access to the model's order.
    std::vector<std::pair<std::string, std::uint32_t>> ordered(model_.begin(), model_.end());
    ModelCursor cursor;
    index_.Run(engine::kReset);
    for (int move = 0; move < moves; ++move) {
      SCOPED_TRACE(move);
      // Six outcomes: a search for a stored key, one for a random key, a Reset, and three steps,
      // each forward or back with equal chance.
      switch (Pick(6)) {
        case 0:
          ASSERT_NO_FATAL_FAILURE(SearchAt(ordered, cursor, true));
          break;
        case 1:
          ASSERT_NO_FATAL_FAILURE(SearchAt(ordered, cursor, false));
          break;
        case 2:
          ASSERT_EQ(index_.Run(engine::kReset), 0);
          cursor = {};
          break;
        default:
          ASSERT_NO_FATAL_FAILURE(Step(ordered, cursor, Pick(2) == 0));
      }
    }
  }

 private:
  using Ordered = std::vector<std::pair<std::string, std::uint32_t>>;

  std::size_t Pick(std::size_t bound) {
    // bound must be at least 1; every caller's is, since ordered holds the sentinel and keys_ is
    // checked before use.
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  void SearchAt(const Ordered& ordered, ModelCursor& cursor, bool stored) {
    const std::string key =
        stored ? ordered[Pick(ordered.size())].first : RandomKey(random_, index_.keyLength());
    // lower_bound finds the first entry not below the key; for a key not stored, that is the entry
    // a failed search leaves the cursor before.
    const auto at =
        std::lower_bound(ordered.begin(), ordered.end(), key,
                         [](const auto& entry, const std::string& k) { return entry.first < k; });
    const std::size_t entry = static_cast<std::size_t>(at - ordered.begin());
    if (at != ordered.end() && at->first == key) {
      ASSERT_EQ(index_.Search(key), 0);
      cursor = {ModelCursor::kOn, entry};
    } else {
      ASSERT_EQ(index_.Search(key), Status::KeyNotFound);
      cursor = {ModelCursor::kBefore, entry};
    }
  }

  // Works out the model's next cursor and expected answer before asking the engine. E.g. after a
  // failed search gives kBefore 5, Next delivers entry 5 and Previous entry 4; Previous from entry
  // 0 unsets the cursor and answers BeginningOfIndex, and Next from an unset cursor delivers the
  // sentinel again.
  void Step(const Ordered& ordered, ModelCursor& cursor, bool forward) {
    const std::size_t size = ordered.size();
    StatusCode expected = 0;
    ModelCursor after = cursor;
    if (forward) {
      switch (cursor.kind) {
        case ModelCursor::kUnset:
          after = {ModelCursor::kOn, 0};
          break;
        case ModelCursor::kOn:
        case ModelCursor::kBefore: {
          const std::size_t next =
              cursor.kind == ModelCursor::kOn ? cursor.entry + 1 : cursor.entry;
          after = next < size ? ModelCursor{ModelCursor::kOn, next}
                              : ModelCursor{ModelCursor::kPastEnd};
          break;
        }
        case ModelCursor::kPastEnd:
          // Past the end stays past the end, and Next answers EndOfIndex again.
          break;
      }
      if (after.kind == ModelCursor::kPastEnd) expected = Status::EndOfIndex;
    } else {
      switch (cursor.kind) {
        case ModelCursor::kUnset:
          // An unset cursor has nothing before it.
          break;
        case ModelCursor::kOn:
        case ModelCursor::kBefore:
          after =
              cursor.entry > 0 ? ModelCursor{ModelCursor::kOn, cursor.entry - 1} : ModelCursor{};
          break;
        case ModelCursor::kPastEnd:
          after = {ModelCursor::kOn, size - 1};
          break;
      }
      if (after.kind == ModelCursor::kUnset) expected = Status::BeginningOfIndex;
    }
    ASSERT_EQ(forward ? index_.Next() : index_.Previous(), expected);
    if (expected == 0) {
      ASSERT_EQ(index_.DeliveredKey(), ordered[after.entry].first);
      ASSERT_EQ(engine::EngineRecordNumber(),
                static_cast<RecordNumber>(ordered[after.entry].second));
    }
    cursor = after;
  }

  MemoryIndex index_;
  std::mt19937 random_;
  // std::string compares bytes as unsigned char, so the map's order is plain byte order.
  std::map<std::string, std::uint32_t> model_;  // the sentinel included
  std::vector<std::string> keys_{""};           // user keys in insertion order, from 1
};

TEST(EngineRandom, InsertedKeysAreFoundAndWalkedInOrder) {
  struct Case {
    int keyLength;
    std::uint32_t seed;
    int keys;
  };
  for (const Case& test : {Case{3, 11, 3000}, Case{10, 12, 3000}, Case{3, 13, 5000},
                           Case{10, 14, 4000}, Case{64, 15, 2000}}) {
    SCOPED_TRACE(::testing::Message() << "K " << test.keyLength << " seed " << test.seed);
    RandomIndex index(test.keyLength, test.seed);
    ASSERT_NO_FATAL_FAILURE(index.InsertKeys(test.keys));
    ASSERT_NO_FATAL_FAILURE(index.ExpectFullWalks());
    ASSERT_NO_FATAL_FAILURE(index.ExpectEveryKeyFound());
    ASSERT_NO_FATAL_FAILURE(index.ExpectRandomMovesFollowTheModel(3000));
  }
}

}  // namespace
}  // namespace korval
