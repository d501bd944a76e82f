// What one AddKey costs: whole-page transfers only, no page read twice in a
// row, and no allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "index_recording_host.h"
#include "korval.h"

namespace {
// Every allocation made through operator new in this program.
std::size_t allocationCount = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korval {
namespace {

using testing::PartRecord;
using testing::RecordingHost;
using Kind = RecordingHost::Kind;

struct Cost {
  int reads = 0;
  int writes = 0;
  int other = 0;      // any host call that is not a page transfer
  int misplaced = 0;  // transfers that are not one whole node page
};

Cost CostOf(const RecordingHost& host) {
  Cost cost;
  for (const RecordingHost::Operation& op : host.log) {
    const bool isTransfer = op.kind == Kind::kRead || op.kind == Kind::kWrite;
    if (!isTransfer) {
      ++cost.other;
      continue;
    }
    (op.kind == Kind::kRead ? cost.reads : cost.writes) += 1;
    if (op.count != 512 || op.offset < 512 || op.offset % 512 != 0) ++cost.misplaced;
  }
  return cost;
}

class AddKeyCostTest : public testing::IndexTest {
 protected:
  // AddKey alone (the record is not appended), measured.
  Cost Add(RecordNumber n, const std::vector<std::uint8_t>& record) {
    RecordingHost host;
    host.Reserve(64);
    EXPECT_EQ(AddKey(0, n, record), 0);
    return CostOf(host);
  }
};

TEST_F(AddKeyCostTest, InARootLeafNothingIsReadAndOnePageIsWritten) {
  CreateAndOpenIndex();
  for (int i = 1; i <= 5; ++i) AppendWithKey("P" + std::to_string(i));
  const Cost fresh = Add(6, PartRecord("P6"));
  EXPECT_EQ(fresh.reads, 0);
  EXPECT_EQ(fresh.writes, 1);
  // A repeated key: refused insertion, search, backward step, insertion.
  const Cost repeated = Add(7, PartRecord("P3"));
  EXPECT_EQ(repeated.reads, 0);
  EXPECT_EQ(repeated.writes, 1);
  EXPECT_EQ(fresh.other + repeated.other + fresh.misplaced + repeated.misplaced, 0);
}

TEST_F(AddKeyCostTest, BelowARootEachSearchReadsThePathOnce) {
  CreateAndOpenIndex();
  for (int i = 1; i <= 40; ++i) AppendWithKey("P" + std::to_string(1000 + i));
  // Root page 3 and the leaf; the buffer still holds the leaf written last.
  const Cost fresh = Add(41, PartRecord("P1041"));
  EXPECT_EQ(fresh.reads, 2);
  EXPECT_EQ(fresh.writes, 1);
  // Three searches from the root (two pages each) and one step inside the leaf.
  const Cost repeated = Add(42, PartRecord("P1030"));
  EXPECT_EQ(repeated.reads, 6);
  EXPECT_EQ(repeated.writes, 1);
  EXPECT_EQ(fresh.other + repeated.other + fresh.misplaced + repeated.misplaced, 0);
}

// A steady stream of appends with repeated keys longer than any small-string
// buffer: every host call is a whole-page transfer and nothing is allocated.
TEST_F(AddKeyCostTest, ASteadyStreamOfAddKeysTransfersWholePagesAndAllocatesNothing) {
  CreateAndOpenIndex("partno+desc");  // 28-byte user keys
  constexpr int kWarmUp = 300;
  constexpr int kMeasured = 700;
  std::vector<std::vector<std::uint8_t>> records;
  for (int i = 0; i < kWarmUp + kMeasured; ++i) {
    records.push_back(
        PartRecord("P" + std::to_string(i % 97), "description " + std::to_string(i % 5)));
  }
  for (int i = 0; i < kWarmUp; ++i)
    ASSERT_EQ(AddKey(0, i + 1, records[static_cast<std::size_t>(i)]), 0);

  std::vector<StatusCode> statuses(kMeasured, -99);
  RecordingHost host;
  host.Reserve(64 * kMeasured);
  const std::size_t allocationsBefore = allocationCount;
  for (int i = 0; i < kMeasured; ++i) {
    const auto at = static_cast<std::size_t>(kWarmUp + i);
    statuses[static_cast<std::size_t>(i)] = AddKey(0, kWarmUp + i + 1, records[at]);
  }
  const std::size_t allocations = allocationCount - allocationsBefore;
  EXPECT_EQ(allocations, 0u);
  for (int i = 0; i < kMeasured; ++i) EXPECT_EQ(statuses[static_cast<std::size_t>(i)], 0) << i;
  const Cost cost = CostOf(host);
  EXPECT_EQ(cost.other, 0);
  EXPECT_EQ(cost.misplaced, 0);
  // One leaf write per key, plus the pages of the occasional split.
  EXPECT_GE(cost.writes, kMeasured);
  EXPECT_LT(cost.writes, kMeasured + kMeasured / 4);
}

}  // namespace
}  // namespace korval
