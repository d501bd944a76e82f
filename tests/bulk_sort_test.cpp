#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "korval.h"

namespace korval {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Elements of two bytes: a one-byte key and a tag telling where it came from.
Bytes TwoByteElements(const std::string& keys) {
  Bytes area(2, 0xEE);  // element 0, the scratch element
  for (std::size_t i = 0; i < keys.size(); ++i) {
    area.push_back(static_cast<std::uint8_t>(keys[i]));
    area.push_back(static_cast<std::uint8_t>(i + 1));
  }
  return area;
}

Bytes Tags(const Bytes& area) {
  Bytes tags;
  for (std::size_t i = 3; i < area.size(); i += 2) tags.push_back(area[i]);
  return tags;
}

TEST(SortElements, EqualKeysEndInTheOrderThePartitionsLeave) {
  // Pivot B-A-B-A's element 2 (A): the first exchange swaps elements 1 and 4,
  // so the two A's and the two B's each end up reversed or kept as the
  // partitions decide: A4 A2 B1 B3.
  Bytes area = TwoByteElements("BABA");
  SortElements(area, 4, 2, 1, 1);
  EXPECT_EQ(area[0], 0);
  EXPECT_EQ(Tags(area), (Bytes{4, 2, 1, 3}));

  // All equal: (1,5) exchanges 1-5 and 2-4 and splits into 1..2 and 4..5;
  // the parts are equal, so 1..2 waits while 4..5 is exchanged, then 1..2 is.
  area = TwoByteElements("AAAAA");
  SortElements(area, 5, 2, 1, 1);
  EXPECT_EQ(Tags(area), (Bytes{4, 5, 3, 1, 2}));
}

TEST(SortElements, KeyMayLieInsideTheElementAndCompareUnsigned) {
  // Three-byte elements keyed on their middle byte; 0x80 sorts above 0x7F.
  Bytes area = {0, 0, 0, 9, 0x80, 1, 9, 0x7F, 2, 9, 0x00, 3};
  SortElements(area, 3, 3, 2, 1);
  EXPECT_EQ(area[0], 0);
  EXPECT_EQ(Bytes(area.begin() + 3, area.end()), (Bytes{9, 0x00, 3, 9, 0x7F, 2, 9, 0x80, 1}));
}

TEST(SortElements, RefusesBadArgumentsWithoutSorting) {
  struct Case {
    std::int32_t n;
    std::int16_t elementSize, keyPosition, keyLength;
    std::uint8_t status;
  };
  const Case cases[] = {
      {3, 0, 1, 1, 3},  {3, -2, 1, 1, 3}, {3, 2, 0, 1, 4}, {3, 2, 3, 1, 4},
      {3, 2, -1, 1, 4}, {3, 2, 1, 0, 5},  {3, 2, 2, 2, 5}, {3, 2, 1, 256, 5},
      {4, 2, 1, 1, 6},  {3, 2, 1, 1, 0},  {0, 2, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " size " << c.elementSize << " position "
                                    << c.keyPosition << " length " << c.keyLength);
    Bytes area = TwoByteElements("CBA");
    SortElements(area, c.n, c.elementSize, c.keyPosition, c.keyLength);
    EXPECT_EQ(area[0], c.status);
    const Bytes expected = c.status == 0 && c.n == 3 ? Bytes{3, 2, 1} : Bytes{1, 2, 3};
    EXPECT_EQ(Tags(area), expected);
  }
  Bytes empty;
  SortElements(empty, 1, 2, 1, 1);  // nowhere to put a status: nothing happens
  EXPECT_TRUE(empty.empty());
}

TEST(SortElements, RandomElementsComeOutOrderedAndComplete) {
  const unsigned seed = 20240305;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  for (int round = 0; round < 50; ++round) {
    const int n = 1 + static_cast<int>(random() % 700);
    const std::size_t size = 1 + random() % 20;
    const std::size_t keyLength = 1 + random() % size;
    const std::size_t keyPosition = 1 + random() % (size - keyLength + 1);
    Bytes area(size * static_cast<std::size_t>(n + 1));
    // Few distinct byte values, so that equal keys are common.
    for (auto& byte : area) byte = static_cast<std::uint8_t>(random() % 3 * 127);
    // Elements as texts: compared as unsigned bytes, as the sort compares keys.
    const auto element = [&](int i) {
      return std::string(area.begin() + static_cast<long>(size) * i,
                         area.begin() + static_cast<long>(size) * (i + 1));
    };
    std::vector<std::string> before;
    for (int i = 1; i <= n; ++i) before.push_back(element(i));
    SortElements(area, n, static_cast<std::int16_t>(size), static_cast<std::int16_t>(keyPosition),
                 static_cast<std::int16_t>(keyLength));
    ASSERT_EQ(area[0], 0);
    std::vector<std::string> after;
    for (int i = 1; i <= n; ++i) after.push_back(element(i));
    for (std::size_t i = 1; i < after.size(); ++i) {
      ASSERT_LE(after[i - 1]
                    .substr(keyPosition - 1, keyLength)
                    .compare(after[i].substr(keyPosition - 1, keyLength)),
                0);
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    ASSERT_EQ(before, after);
  }
}

TEST(CompareBytes, AnswersTheFirstDifferenceAsUnsignedBytes) {
  struct Case {
    Bytes a, b;
    std::int16_t result;
  };
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 0}, {{1, 2, 3}, {1, 5, 0}, -3}, {{0xFF}, {0x01}, 254},
      {{0x00}, {0xFF}, -255},    {{1, 2}, {1, 2, 9}, 0},     {{}, {7}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareBytes(c.a, c.b), c.result);
}

TEST(CopyBytes, CopiesUpwardsFromTheLowestAddress) {
  Bytes target(4, 0);
  CopyBytes(Bytes{1, 2, 3, 4, 5}, target);
  EXPECT_EQ(target, (Bytes{1, 2, 3, 4}));

  // Destination one byte above the source inside the same block: each byte
  // copied is the one just written, so the first byte repeats.
  Bytes block = {7, 8, 9, 10, 11};
  CopyBytes(std::span<const std::uint8_t>(block).first(4), std::span(block).subspan(1));
  EXPECT_EQ(block, (Bytes{7, 7, 7, 7, 7}));

  // Destination below the source: a plain move.
  block = {7, 8, 9, 10, 11};
  CopyBytes(std::span<const std::uint8_t>(block).subspan(2), std::span(block));
  EXPECT_EQ(block, (Bytes{9, 10, 11, 10, 11}));
}

}  // namespace
}  // namespace korval
