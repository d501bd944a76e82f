// AddKey, RemoveKey, ReplaceKey and the navigation operations interleaved at
// random and checked against an ordered model of the index: a multimap from
// user key to record number, in which a new entry goes after the entries of
// its user key. For user keys of 1, 8 and 62 bytes, on trees grown key by
// key and on trees made by the sort build, with the whole index walked both
// ways and checked after every batch and after closing and reopening it.
//
// KORVAL_MODEL_SEED repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "korval.h"
#include "table_fixture.h"

namespace korval {
namespace {

using Model = std::multimap<std::string, RecordNumber>;
using Record = std::vector<std::uint8_t>;

constexpr std::size_t kFieldLength = 62;

struct Shape {
  const char* expression;
  std::size_t userKeyLength;
};

// The KEY field holds a user key at its start and filler after it.
class KeyRemovalModel {
 public:
  KeyRemovalModel(const Shape& shape, std::uint32_t seed) : shape_(shape), random_(seed) {
    // Few distinct user keys for short keys, so that most are repeated; long
    // keys share long prefixes.
    const std::size_t distinct = shape.userKeyLength == 1 ? 20 : 300;
    for (std::size_t i = 0; i < distinct; ++i) {
      std::string key(shape.userKeyLength, 'Q');
      key[0] = static_cast<char>('A' + i % 26);
      for (std::size_t j = 1; j < key.size(); ++j) {
        key[j] = j + 3 < key.size() ? 'M' : static_cast<char>('0' + random_() % 10);
      }
      keys_.push_back(key);
    }
  }

  Record MakeRecord(const std::string& userKey) {
    Record record(1 + kFieldLength, ' ');
    for (std::size_t i = 0; i < kFieldLength; ++i) {
      record[1 + i] = i < userKey.size() ? static_cast<std::uint8_t>(userKey[i])
                                         : static_cast<std::uint8_t>('a' + random_() % 26);
    }
    return record;
  }

  std::string UserKeyOf(const Record& record) const {
    return std::string(record.begin() + 1,
                       record.begin() + 1 + static_cast<long>(shape_.userKeyLength));
  }

  const std::string& SomeKey() { return keys_[Pick(keys_.size())]; }
  std::size_t Pick(std::size_t bound) { return bound == 0 ? 0 : random_() % bound; }

  // Appends records and, unless `bySort`, adds their keys one by one; with
  // `bySort` the index is then built by the sort and its order of equal keys
  // taken into the model.
  void Fill(int count, bool bySort) {
    for (int i = 0; i < count; ++i) {
      Record record = MakeRecord(SomeKey());
      RecordNumber n = 0;
      ASSERT_EQ(AppendRecord(0, record, n), 0);
      records_.push_back(record);
      indexed_.push_back(!bySort);
      if (!bySort) {
        ASSERT_EQ(AddKey(0, n, record), 0);
        model_.emplace(UserKeyOf(record), n);
      }
    }
    if (!bySort) return;
    ASSERT_EQ(BuildIndexBySort(0, 0, "sorted.dex"), 0);
    ASSERT_EQ(CloseIndex(0), 0);
    std::filesystem::rename("sorted.dex", "keys.dex");
    ASSERT_EQ(OpenIndex("keys.dex", 0, 0, 2), 0);
    std::string key;
    RecordNumber n = 0;
    for (StatusCode s = FirstKey(0, key, n); s == 0; s = NextKey(0, key, n)) {
      model_.emplace(key.substr(0, shape_.userKeyLength), n);
      indexed_[static_cast<std::size_t>(n - 1)] = true;
    }
    ASSERT_EQ(model_.size(), records_.size());
  }

  void Step() {
    const std::size_t choice = Pick(100);
    if (choice < 25) {
      Record record = MakeRecord(SomeKey());
      RecordNumber n = 0;
      ASSERT_EQ(AppendRecord(0, record, n), 0);
      ASSERT_EQ(AddKey(0, n, record), 0);
      records_.push_back(record);
      indexed_.push_back(true);
      ExpectCursorOn(model_.emplace(UserKeyOf(record), n));
    } else if (choice < 45) {
      Remove();
    } else if (choice < 70) {
      Replace();
    } else if (choice < 75) {
      Readd();
    } else {
      Navigate();
    }
  }

  // Both walks, every user key found, the structure sound, the key counter.
  void ExpectWholeIndex() {
    std::vector<std::pair<std::string, RecordNumber>> forward;
    std::string key;
    RecordNumber n = 0;
    StatusCode s = FirstKey(0, key, n);
    for (; s == 0 && forward.size() <= model_.size(); s = NextKey(0, key, n)) {
      forward.emplace_back(key.substr(0, shape_.userKeyLength), n);
    }
    ASSERT_EQ(s, model_.empty() ? Status::IndexEmpty : Status::EndOfIndex);
    ASSERT_EQ(forward,
              (std::vector<std::pair<std::string, RecordNumber>>(model_.begin(), model_.end())));
    std::vector<std::pair<std::string, RecordNumber>> backward;
    for (s = LastKey(0, key, n); s == 0 && backward.size() <= model_.size();
         s = PrevKey(0, key, n)) {
      backward.emplace_back(key.substr(0, shape_.userKeyLength), n);
    }
    ASSERT_EQ(s, model_.empty() ? Status::IndexEmpty : Status::BeginningOfIndex);
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, forward);
    for (const std::string& userKey : keys_) {
      const auto found = model_.find(userKey);
      ExpectFound(FindRecord(0, 0, userKey, buffer_), found, "FindRecord");
    }
    std::int16_t userKeyLength = 0;
    std::int32_t keyCount = 0;
    FileHandle file = 0;
    ASSERT_EQ(CheckIndexHandle(0, userKeyLength, keyCount, file), 0);
    ASSERT_EQ(static_cast<std::size_t>(keyCount), model_.size());
    ExpectCheckedSound();
  }

  // The index alone is sound; against the table, only the records whose key
  // was removed lack an entry.
  void ExpectCheckedSound() {
    IndexCheckReport report;
    ASSERT_EQ(CheckIndex(0, -1, report), 0) << report.firstFault;
    EXPECT_EQ(static_cast<std::size_t>(report.keys), model_.size());
    const auto unindexed = std::count(indexed_.begin(), indexed_.end(), false);
    ASSERT_EQ(CheckIndex(0, 0, report), unindexed == 0 ? 0 : Status::IndexDamaged)
        << report.firstFault;
    EXPECT_EQ(report.recordsWithoutEntry, unindexed);
    EXPECT_EQ(report.duplicateEntries + report.entriesWithoutRecord + report.keyMismatches, 0);
  }

  void Reopen() {
    ASSERT_EQ(CloseIndex(0), 0);
    ASSERT_EQ(OpenIndex("keys.dex", 0, 0, 2), 0);
  }

  const Model& model() const { return model_; }

 private:
  std::size_t IndexedRecord() {
    if (model_.empty()) return records_.size();
    auto entry = model_.begin();
    std::advance(entry, static_cast<long>(Pick(model_.size())));
    return static_cast<std::size_t>(entry->second - 1);
  }

  Model::iterator Find(const std::string& userKey, RecordNumber n) {
    auto [first, last] = model_.equal_range(userKey);
    for (; first != last; ++first) {
      if (first->second == n) return first;
    }
    return model_.end();
  }

  void Remove() {
    const std::size_t i = IndexedRecord();
    if (i == records_.size()) return;
    const auto n = static_cast<RecordNumber>(i + 1);
    // An image with another user key names no entry of this record.
    Record other = MakeRecord(SomeKey());
    if (UserKeyOf(other) != UserKeyOf(records_[i])) {
      ASSERT_EQ(RemoveKey(0, n, other), Status::KeyNotFound);
    }
    ASSERT_EQ(RemoveKey(0, n, records_[i]), 0);
    model_.erase(Find(UserKeyOf(records_[i]), n));
    indexed_[i] = false;
    // The cursor is unset: the next step delivers the first entry.
    ExpectStep(NextRecord(0, 0, buffer_), model_.begin(), "NextRecord after RemoveKey");
    ASSERT_EQ(RemoveKey(0, n, records_[i]), Status::KeyNotFound);
  }

  void Replace() {
    const std::size_t i = IndexedRecord();
    if (i == records_.size()) return;
    const auto n = static_cast<RecordNumber>(i + 1);
    // Now and then the same user key with other filler.
    const Record next = MakeRecord(Pick(5) == 0 ? UserKeyOf(records_[i]) : SomeKey());
    ASSERT_EQ(UpdateRecord(0, n, next), 0);
    ASSERT_EQ(ReplaceKey(0, n, records_[i], next), 0);
    if (UserKeyOf(next) == UserKeyOf(records_[i])) {
      records_[i] = next;
      ExpectCursorOn(Find(UserKeyOf(next), n));
      return;
    }
    model_.erase(Find(UserKeyOf(records_[i]), n));
    ExpectCursorOn(model_.emplace(UserKeyOf(next), n));
    // The old key no longer names an entry of the record.
    ASSERT_EQ(ReplaceKey(0, n, records_[i], next), Status::KeyNotFound);
    records_[i] = next;
  }

  void Readd() {
    const auto unindexed = std::find(indexed_.begin(), indexed_.end(), false);
    if (unindexed == indexed_.end()) return;
    const auto i = static_cast<std::size_t>(unindexed - indexed_.begin());
    const auto n = static_cast<RecordNumber>(i + 1);
    ASSERT_EQ(ReplaceKey(0, n, records_[i], MakeRecord(SomeKey())), Status::KeyNotFound);
    ASSERT_EQ(AddKey(0, n, records_[i]), 0);
    indexed_[i] = true;
    ExpectCursorOn(model_.emplace(UserKeyOf(records_[i]), n));
  }

  void Navigate() {
    const std::string probe = Pick(4) == 0 ? std::string(shape_.userKeyLength, 'C') : SomeKey();
    switch (Pick(5)) {
      case 0:
        ExpectFound(FindRecord(0, 0, probe, buffer_), model_.find(probe), "FindRecord");
        break;
      case 1:
        ExpectStep(FindRecordAtOrAfter(0, 0, probe, buffer_), model_.lower_bound(probe),
                   "FindRecordAtOrAfter");
        break;
      case 2:
        ExpectStep(FindRecordAfter(0, 0, probe, buffer_), model_.upper_bound(probe),
                   "FindRecordAfter");
        break;
      case 3:
        ExpectBackStep(FindRecordBefore(0, 0, probe, buffer_), model_.lower_bound(probe),
                       "FindRecordBefore");
        break;
      default:
        ExpectBackStep(FindRecordAtOrBefore(0, 0, probe, buffer_), model_.upper_bound(probe),
                       "FindRecordAtOrBefore");
        break;
    }
  }

  // The cursor stands on `at`: a step forward delivers the entry after it and
  // a step back the entry before it again.
  void ExpectCursorOn(Model::iterator at) {
    ASSERT_NE(at, model_.end());
    auto after = std::next(at);
    ExpectStep(NextRecord(0, 0, buffer_), after, "NextRecord after an insertion");
    if (after == model_.end()) return;
    ExpectStep(PrevRecord(0, 0, buffer_), at, "PrevRecord back");
  }

  void ExpectFound(StatusCode status, Model::iterator expected, const char* what) {
    if (expected == model_.end()) {
      EXPECT_EQ(status, model_.empty() ? Status::IndexEmpty : Status::KeyNotFound) << what;
      return;
    }
    ExpectStep(status, expected, what);
  }

  void ExpectStep(StatusCode status, Model::iterator expected, const char* what) {
    if (expected == model_.end()) {
      EXPECT_TRUE(status == Status::EndOfIndex || status == Status::IndexEmpty)
          << what << " " << status;
      return;
    }
    ASSERT_EQ(status, 0) << what;
    RecordNumber n = 0;
    ASSERT_EQ(CurrentRecordNumber(0, n), 0);
    EXPECT_EQ(n, expected->second) << what;
  }

  // The entry before `bound`, or the beginning of the index.
  void ExpectBackStep(StatusCode status, Model::iterator bound, const char* what) {
    if (bound == model_.begin()) {
      EXPECT_TRUE(status == Status::BeginningOfIndex || status == Status::IndexEmpty)
          << what << " " << status;
      return;
    }
    ExpectStep(status, std::prev(bound), what);
  }

  Shape shape_;
  std::mt19937 random_;
  std::vector<std::string> keys_;
  std::vector<Record> records_;  // record n at n - 1, as the table holds it
  std::vector<bool> indexed_;
  Model model_;
  Record buffer_ = Record(1 + kFieldLength);
};

class KeyRemovalModelTest : public testing::TableTest {
 protected:
  void OpenKeysTable(const Shape& shape) {
    const std::vector<FieldDef> fields = {{"KEY", 'C', static_cast<std::int16_t>(kFieldLength), 0}};
    ASSERT_EQ(CreateTable("keys.dbf", 1, fields), 0);
    ASSERT_EQ(OpenTable("keys.dbf", 0, 2), 0);
    std::string expression = shape.expression;
    ASSERT_EQ(CreateIndex("keys.dex", expression, 0), 0);
    ASSERT_EQ(OpenIndex("keys.dex", 0, 0, 2), 0);
  }
};

TEST_F(KeyRemovalModelTest, InterleavedOperationsFollowTheModel) {
  const char* seedText = std::getenv("KORVAL_MODEL_SEED");
  const std::uint32_t seed = seedText != nullptr
                                 ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10))
                                 : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (KORVAL_MODEL_SEED)");
  const Shape shapes[] = {{"substr(key,1,1)", 1}, {"substr(key,1,8)", 8}, {"key", 62}};
  std::uint32_t run = 0;
  for (const Shape& shape : shapes) {
    for (bool bySort : {false, true}) {
      SCOPED_TRACE(::testing::Message() << shape.expression << (bySort ? ", sorted" : ", added"));
      ASSERT_NO_FATAL_FAILURE(OpenKeysTable(shape));
      KeyRemovalModel model(shape, seed + run++);
      ASSERT_NO_FATAL_FAILURE(model.Fill(600, bySort));
      for (int batch = 0; batch < 12; ++batch) {
        SCOPED_TRACE(batch);
        for (int step = 0; step < 250; ++step) ASSERT_NO_FATAL_FAILURE(model.Step());
        ASSERT_NO_FATAL_FAILURE(model.ExpectWholeIndex());
        if (batch % 4 == 3) {
          ASSERT_NO_FATAL_FAILURE(model.Reopen());
          ASSERT_NO_FATAL_FAILURE(model.ExpectWholeIndex());
        }
      }
      ASSERT_EQ(CloseIndex(0), 0);
      ASSERT_EQ(CloseTable(0), 0);
      std::filesystem::remove("keys.dbf");
      std::filesystem::remove("keys.dex");
    }
  }
}

}  // namespace
}  // namespace korval
