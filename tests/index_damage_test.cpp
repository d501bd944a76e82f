// Index files damaged by hand or at random: every operation answers a status
// (249 for what it finds inconsistent, 210 for a path that never ends) and
// stays inside its buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "korval.h"

namespace korval {
namespace {

using testing::EngineKey;
using testing::PartRecord;
using testing::ReadWholeFile;
using testing::UserKey;
using testing::WriteWholeFile;

using Bytes = std::vector<std::uint8_t>;

class IndexDamageTest : public testing::IndexTest {
 protected:
  // A two-level index of 40 keys: leaves 1 (sentinel, P1001..P1016) and 2
  // (P1018..P1040) below root 3 (P1017); next free page 4.
  void SetUp() override {
    IndexTest::SetUp();
    CreateAndOpenIndex();
    for (int i = 1; i <= 40; ++i) AppendWithKey("P" + std::to_string(1000 + i));
    ASSERT_EQ(CloseIndex(0), 0);
    good_ = ReadWholeFile("catalog.dex");
  }

  // Runs every kind of key operation on the open index 0 and collects their
  // statuses; walks are cut off after a bounded number of steps.
  static std::vector<StatusCode> Exercise() {
    std::vector<StatusCode> statuses;
    std::string key;
    RecordNumber n = 0;
    StatusCode status = FirstKey(0, key, n);
    for (int step = 0; status == 0 && step < 200; ++step) status = NextKey(0, key, n);
    statuses.push_back(status);
    status = LastKey(0, key, n);
    for (int step = 0; status == 0 && step < 200; ++step) status = PrevKey(0, key, n);
    statuses.push_back(status);
    statuses.push_back(FindKey(0, EngineKey(UserKey("P1005"), 0), n));
    statuses.push_back(FindKey(0, EngineKey(UserKey("P1030"), 0), n));
    statuses.push_back(AddKey(0, 41, PartRecord("P1030")));
    statuses.push_back(AddKey(0, 42, PartRecord("A")));
    statuses.push_back(InsertKey(0, "Z", 43));
    return statuses;
  }

  Bytes good_;
};

bool IsKnownAnswer(StatusCode status) {
  static const std::set<StatusCode> known = {0,
                                             Status::KeyNotFound,
                                             Status::DuplicateKey,
                                             Status::EndOfIndex,
                                             Status::BeginningOfIndex,
                                             Status::IndexEmpty,
                                             Status::PathStackFull,
                                             Status::IndexDamaged,
                                             Status::ShortTransfer,
                                             Status::InvalidPageNumber};
  return known.count(status) == 1;
}

TEST_F(IndexDamageTest, HandDamagedFilesAnswerDamageNotGarbage) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"leaf count above entries per page", [](Bytes& b) { b[512] = 34; }},
      {"leaf count 255", [](Bytes& b) { b[2 * 512] = 255; }},
      {"leaf count 0", [](Bytes& b) { b[2 * 512] = 0; }},
      {"root's left child beyond the next free page", [](Bytes& b) { b[3 * 512 + 1] = 99; }},
      {"root's right child is page 0xFFFF",
       [](Bytes& b) { b[3 * 512 + 16] = 0xFF, b[3 * 512 + 17] = 0xFF; }},
      {"root is its own child", [](Bytes& b) { b[3 * 512 + 1] = 3; }},
      {"root page 0", [](Bytes& b) { b[1] = 0, b[2] = 0; }},
      {"root page beyond the next free page", [](Bytes& b) { b[1] = 9; }},
      {"next free page 1", [](Bytes& b) { b[8] = 1; }},
  };
  for (const Case& c : cases) {
    Bytes bytes = good_;
    c.damage(bytes);
    WriteWholeFile("catalog.dex", bytes);
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0) << c.what;
    const std::vector<StatusCode> statuses = Exercise();
    bool damageSeen = false;
    for (StatusCode status : statuses) {
      EXPECT_TRUE(IsKnownAnswer(status)) << c.what << ": " << status;
      damageSeen = damageSeen || status == Status::IndexDamaged || status == Status::PathStackFull;
    }
    EXPECT_TRUE(damageSeen) << c.what;
    EXPECT_EQ(CloseIndex(0), 0) << c.what;
  }
}

// Pages 0 and 1 are the header and the first root: a next free page below 2
// says the header is damaged, and lengthening the file from there would
// write over the header's format mark or the root.
TEST_F(IndexDamageTest, ReserveIndexSpaceNeverWritesIntoTheHeaderOrTheFirstRoot) {
  for (const int nextFreePage : {0, 1}) {
    Bytes bytes = good_;
    bytes[8] = static_cast<std::uint8_t>(nextFreePage);
    bytes[9] = 0;
    WriteWholeFile("catalog.dex", bytes);
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
    EXPECT_EQ(ReserveIndexSpace(0, 5), Status::IndexDamaged) << nextFreePage;
    ASSERT_EQ(CloseIndex(0), 0);
    const Bytes after = ReadWholeFile("catalog.dex");
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after.begin(), after.end()))
        << "next free page " << nextFreePage;
  }
}

TEST_F(IndexDamageTest, RandomlyDamagedFilesAnswerKnownStatuses) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Bytes bytes = good_;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) {
      // Mostly node pages, sometimes the header fields.
      const std::size_t at = random() % 4 == 0 ? random() % 12 : 512 + random() % (3 * 512);
      bytes[at] = static_cast<std::uint8_t>(random());
    }
    WriteWholeFile("catalog.dex", bytes);
    const StatusCode opened = OpenIndex("catalog.dex", 0, 0, 2);
    if (opened != 0) {
      EXPECT_TRUE(opened == Status::IndexDamaged || opened == Status::NotAnIndexFile) << opened;
      continue;
    }
    for (StatusCode status : Exercise()) EXPECT_TRUE(IsKnownAnswer(status)) << status;
    EXPECT_EQ(CloseIndex(0), 0);
  }
}

}  // namespace
}  // namespace korval
