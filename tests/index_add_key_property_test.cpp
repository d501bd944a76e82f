// AddKey over a few thousand generated records with repeated, mixed-case part
// numbers: the walks in both directions visit every record once, in
// ascending upper-cased key order and, among equal keys, in record order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "korval.h"

namespace korval {
namespace {

using testing::EngineKey;
using testing::PartRecord;

std::string UpperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Part numbers of 1 to 8 characters drawn from a small pool, so that many
// repeat; each use flips the case of some of its letters.
std::vector<std::string> GeneratePartNumbers(std::mt19937& random, int count) {
  const std::string alphabet = "abcXYZ019-";
  std::vector<std::string> pool(300);
  for (std::string& part : pool) {
    const std::size_t length = 1 + random() % 8;
    for (std::size_t i = 0; i < length; ++i) part += alphabet[random() % alphabet.size()];
  }
  std::vector<std::string> parts;
  for (int i = 0; i < count; ++i) {
    std::string part = pool[random() % pool.size()];
    for (char& c : part) {
      if (random() % 2 == 0) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    parts.push_back(part);
  }
  return parts;
}

class AddKeyPropertyTest : public testing::IndexTest {};

TEST_F(AddKeyPropertyTest, WalksVisitEveryRecordOnceInKeyThenArrivalOrder) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  constexpr int kRecords = 3000;
  const std::vector<std::string> parts = GeneratePartNumbers(random, kRecords);

  CreateAndOpenIndex();
  std::vector<std::vector<std::uint8_t>> records;
  for (int i = 0; i < kRecords; ++i) {
    records.push_back(PartRecord(parts[static_cast<std::size_t>(i)], "item " + std::to_string(i)));
    RecordNumber n = 0;
    ASSERT_EQ(AppendRecord(0, records.back(), n), 0);
    ASSERT_EQ(AddKey(0, n, records.back()), 0) << "record " << n;
  }

  // The expected order: upper-cased blank-padded part numbers, ties in record order.
  std::vector<RecordNumber> expected(kRecords);
  for (int i = 0; i < kRecords; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
  const auto userKey = [&](RecordNumber n) {
    return UpperCased(testing::UserKey(parts[static_cast<std::size_t>(n - 1)]));
  };
  std::stable_sort(expected.begin(), expected.end(),
                   [&](RecordNumber a, RecordNumber b) { return userKey(a) < userKey(b); });

  std::vector<std::uint8_t> record(testing::kDemoRecordLength);
  std::vector<RecordNumber> forward;
  int sequence = 0;
  StatusCode status = FirstRecord(0, 0, record);
  for (; status == 0 && forward.size() <= kRecords; status = NextRecord(0, 0, record)) {
    RecordNumber n = 0;
    ASSERT_EQ(CurrentRecordNumber(0, n), 0);
    ASSERT_EQ(record, records[static_cast<std::size_t>(n - 1)]) << "record " << n;
    // Each entry's suffix counts the equal user keys before it.
    sequence = !forward.empty() && userKey(forward.back()) == userKey(n) ? sequence + 1 : 0;
    std::string key;
    ASSERT_EQ(GetCurrentKey(0, key), 0);
    ASSERT_EQ(key, EngineKey(userKey(n), sequence)) << "record " << n;
    forward.push_back(n);
  }
  EXPECT_EQ(status, Status::EndOfIndex);
  EXPECT_EQ(forward, expected);

  std::vector<RecordNumber> backward;
  status = LastRecord(0, 0, record);
  for (; status == 0 && backward.size() <= kRecords; status = PrevRecord(0, 0, record)) {
    RecordNumber n = 0;
    ASSERT_EQ(CurrentRecordNumber(0, n), 0);
    backward.push_back(n);
  }
  EXPECT_EQ(status, Status::BeginningOfIndex);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(backward, expected);

  // The tree reaches the file: after a close and reopen the count and walk agree.
  ASSERT_EQ(CloseIndex(0), 0);
  ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
  std::int16_t length = 0;
  std::int32_t count = 0;
  FileHandle file = 0;
  ASSERT_EQ(CheckIndexHandle(0, length, count, file), 0);
  EXPECT_EQ(count, kRecords);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(WalkForward(), expected);
}

}  // namespace
}  // namespace korval
