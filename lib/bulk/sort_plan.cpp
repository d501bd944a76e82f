/*
 * Chooses the memory tier from the free memory, sizes the runs of the index build from that tier
 * and the table, and counts the node pages a built index will need.
 */
#include "bulk/sort_plan.h"

#include <algorithm>
#include <array>

namespace korval::detail {
namespace {

// Ordered by falling threshold, so the first threshold exceeded is the largest tier that fits.
constexpr std::array<MemoryTier, 4> kTiers = {{
    {147456, 32768, 65520, 65520, 127},
    {114688, 32768, 65520, 32768, 127},
    {86016, 4096, 65520, 32768, 63},
    {32767, 4096, 12288, 8192, 16},
}};

// Bytes of a sort element beyond the user key: duplicate suffix and record number.
constexpr std::int32_t kElementExtra = 5;

std::int64_t PagesFor(std::int64_t entries, std::int32_t perPage) {
  // Ceiling division: 10 entries at 4 per page need 3 pages.
  return (entries + perPage - 1) / perPage;
}

}  // namespace

const MemoryTier* ChooseMemoryTier(std::uint32_t freeMemory) {
  for (const MemoryTier& tier : kTiers) {
    if (freeMemory > tier.freeMemoryAbove) return &tier;
  }
  return nullptr;
}

StatusCode PlanRuns(const MemoryTier& tier, std::uint32_t recordCount, std::int32_t recordLength,
                    std::int32_t userKeyLength, RunPlan& plan) {
  const std::int64_t records = recordCount;
  plan.elementSize = userKeyLength + kElementExtra;
  plan.recordsPerRead = static_cast<std::int32_t>(
      std::min<std::int64_t>(tier.recordBufferBytes / recordLength, records));
  // One element of the sort area is the sort's scratch element.
  const auto sortCapacity = static_cast<std::int32_t>(
      std::min<std::int64_t>(tier.sortAreaBytes / plan.elementSize - 1, records));
  if (plan.recordsPerRead == 0) return Status::NotEnoughMemory;
  plan.readsPerRun = sortCapacity / plan.recordsPerRead;
  if (plan.readsPerRun == 0) return Status::NotEnoughMemory;
  // With tier 1, 10000 records of 100 bytes and a 10-byte key: E = 15, R = 327, sort capacity
  // 4367, G = 13, run length 4251, 3 runs, Q = min(65520 / 3 / 15, 4251) = 1456.
  plan.runLength = plan.recordsPerRead * plan.readsPerRun;
  const std::int64_t runs = (records + plan.runLength - 1) / plan.runLength;
  if (runs > kMaxRuns) return Status::NotEnoughMemory;
  plan.runCount = static_cast<std::int32_t>(runs);
  plan.chunkElements =
      std::min(tier.mergeBufferBytes / plan.runCount / plan.elementSize, plan.runLength);
  if (plan.chunkElements == 0) return Status::NotEnoughMemory;
  return 0;
}

std::int64_t BuiltIndexPages(std::int64_t keyCount, std::int32_t maxEntries) {
  // 9 keys at 4 per page: the sentinel makes 10 leaf entries on 3 leaves, plus 1 root, 4 pages.
  std::int64_t level = PagesFor(keyCount + 1, maxEntries);  // the sentinel starts the first leaf
  std::int64_t total = level;
  while (level > 1) {
    level = PagesFor(level, maxEntries);
    total += level;
  }
  return total;
}

}  // namespace korval::detail
