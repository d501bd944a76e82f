// How the index build sizes its work: the memory tier chosen from the free
// memory the host reports, and the runs that follow from it and the table.
//
// Memory tiers (free memory strictly above the threshold; buffer sizes in
// bytes, leaf page buffer in 512-byte pages):
//
//   tier  free memory  record buffer  sort area  merge buffer  leaf pages
//   1     147456       32768          65520      65520         127
//   2     114688       32768          65520      32768         127
//   3     86016        4096           65520      32768         63
//   4     32767        4096           12288      8192          16
//   with 32767 bytes or less the build answers 8.
//
// The record buffer and the sort area live while the runs are made; the
// merge buffer and the leaf page buffer while the runs are merged.
#ifndef KORVAL_BULK_SORT_PLAN_H
#define KORVAL_BULK_SORT_PLAN_H

#include <cstdint>

#include "korval.h"

namespace korval::detail {

struct MemoryTier {
  std::uint32_t freeMemoryAbove = 0;
  std::int32_t recordBufferBytes = 0;
  std::int32_t sortAreaBytes = 0;
  std::int32_t mergeBufferBytes = 0;
  std::int32_t leafBufferPages = 0;
};

// The tier for the free memory, or nullptr with 32767 bytes or less.
const MemoryTier* ChooseMemoryTier(std::uint32_t freeMemory);

// At most this many runs are merged at once.
inline constexpr std::int32_t kMaxRuns = 512;
// Node pages are numbered 1..65534.
inline constexpr std::int64_t kMaxNodePages = 65534;

// The run sizing for a table of recordCount records (at least 1).
struct RunPlan {
  std::int32_t elementSize = 0;     // E: user key, 2-byte suffix, 3-byte record number
  std::int32_t recordsPerRead = 0;  // R
  std::int32_t readsPerRun = 0;     // G
  std::int32_t runLength = 0;       // R x G elements
  std::int32_t runCount = 0;
  std::int32_t chunkElements = 0;  // Q: elements of a run held in the merge buffer at once
};

// Sizes the runs. 8 when a record does not fit the record buffer, a record
// buffer's worth of elements does not fit the sort area, more than 512 runs
// would be needed, or the merge buffer cannot hold one element per run.
StatusCode PlanRuns(const MemoryTier& tier, std::uint32_t recordCount, std::int32_t recordLength,
                    std::int32_t userKeyLength, RunPlan& plan);

// Node pages of an index of keyCount keys (the sentinel entry not counted)
// built with maxEntries entries per page: the full leaves, then each level
// above with one entry per page below, up to a single root.
std::int64_t BuiltIndexPages(std::int64_t keyCount, std::int32_t maxEntries);

}  // namespace korval::detail

#endif
