// Merging the runs into leaf pages. Each run is read back in chunks of Q
// elements into its own part of the merge buffer; the smallest head goes
// into the next entry of the leaf page buffer, and full batches of leaf
// pages are written to the new index file from page 1 on, replacing the
// empty root the empty copy put there. The first leaf page begins with the
// sentinel entry (all zero, as the buffer starts), every leaf but the last
// is full, and every child word of a leaf is 0.
#include <algorithm>
#include <array>
#include <cstring>

#include "bulk/bulk_resources.h"
#include "bulk/index_build.h"
#include "bulk/run_selector.h"
#include "foundation/byte_codec.h"
#include "index/engine/node_page.h"
#include "index/key_order.h"
#include "table/data_file_layout.h"

namespace korval::detail {
namespace {

namespace page = node_page;

constexpr std::uint32_t kHighestDuplicateSuffix = 0xFFFF;

// The runs, each read back a chunk at a time.
class RunReader {
 public:
  RunReader(const IndexBuild& build, BulkBuffer& mergeBuffer, FileHandle runsFile)
      : plan_(build.plan), buffer_(mergeBuffer), file_(runsFile) {
    for (int run = 0; run < plan_.runCount; ++run) {
      // Only the last run holds pads, and they are never merged.
      const std::int64_t before = std::int64_t{run} * plan_.runLength;
      length_[Index(run)] = static_cast<std::int32_t>(
          std::min<std::int64_t>(plan_.runLength, std::int64_t{build.keyCount} - before));
    }
  }

  StatusCode Start() {
    for (int run = 0; run < plan_.runCount; ++run) {
      const StatusCode read = Refill(run);
      if (read != 0) return read;
    }
    return 0;
  }

  const RunSelector::Heads& heads() const { return heads_; }

  // Moves past the head of run; refills its chunk when it ran out.
  StatusCode Advance(int run) {
    const std::size_t a = Index(run);
    ++nextInRun_[a];
    if (nextInRun_[a] >= length_[a]) {
      heads_[a] = nullptr;
      return 0;
    }
    if (++nextInChunk_[a] < plan_.chunkElements) {
      heads_[a] += plan_.elementSize;
      return 0;
    }
    return Refill(run);
  }

 private:
  static std::size_t Index(int run) { return static_cast<std::size_t>(run); }

  std::uint8_t* Chunk(int run) {
    return buffer_.data() + Index(run) * static_cast<std::size_t>(plan_.chunkElements) *
                                static_cast<std::size_t>(plan_.elementSize);
  }

  // Reads the next chunk of run from its current position.
  StatusCode Refill(int run) {
    const std::size_t a = Index(run);
    const std::int32_t count = std::min(length_[a] - nextInRun_[a], plan_.chunkElements);
    const std::int64_t element = std::int64_t{run} * plan_.runLength + nextInRun_[a];
    std::int32_t offset = 0;
    const StatusCode placed = FileOffset(element * plan_.elementSize, offset);
    if (placed != 0) return placed;
    const std::span<std::uint8_t> chunk(
        Chunk(run), static_cast<std::size_t>(count) * static_cast<std::size_t>(plan_.elementSize));
    const StatusCode read = ReadBlock(file_, offset, chunk);
    if (read != 0) return read;
    nextInChunk_[a] = 0;
    heads_[a] = Chunk(run);
    return 0;
  }

  const RunPlan& plan_;
  BulkBuffer& buffer_;
  FileHandle file_;
  // Per run, 0-based: the elements that are keys (pads excluded), the
  // position of the head within the run and within the chunk.
  std::array<std::int32_t, kMaxRuns> length_{};
  std::array<std::int32_t, kMaxRuns> nextInRun_{};
  std::array<std::int32_t, kMaxRuns> nextInChunk_{};
  RunSelector::Heads heads_{};
};

// Fills leaf pages in a buffer of P pages and writes them in batches.
class LeafWriter {
 public:
  LeafWriter(const IndexBuild& build, BulkBuffer& pages, FileHandle indexFile)
      : build_(build), pages_(pages), file_(indexFile) {}

  // Takes the next element, numbering it after the equal keys before it.
  StatusCode Add(const std::uint8_t* element) {
    const auto keyLength = static_cast<std::size_t>(build_.userKeyLength);
    if (CompareKeyBytes(element, previousKey_.data(), keyLength) == 0) {
      // The suffix has 16 bits; one key more would wrap it onto suffix 0.
      if (duplicateCount_ == kHighestDuplicateSuffix) return Status::DuplicateKey;
      ++duplicateCount_;
    } else {
      duplicateCount_ = 0;
    }
    std::uint8_t* entry = Page().data() + page::EntryOffset(nextSlot_, build_.storedKeyLength);
    std::memcpy(entry, element, static_cast<std::size_t>(build_.plan.elementSize));
    EncodeU16HighFirst(entry + keyLength, static_cast<std::uint16_t>(duplicateCount_));
    std::memcpy(previousKey_.data(), element, keyLength);
    if (++nextSlot_ < build_.maxEntries) return 0;
    // The page is full.
    CloseLeaf(build_.maxEntries);
    nextSlot_ = 0;
    if (++bufferPage_ < build_.tier->leafBufferPages) return 0;
    const StatusCode written = WritePages(bufferPage_);
    bufferPage_ = 0;
    return written;
  }

  // Closes the page in progress, if it holds entries, and writes the pages
  // the buffer still holds.
  StatusCode Finish() {
    if (nextSlot_ > 0) {
      CloseLeaf(nextSlot_);
      page::ZeroFillAfterEntries(Page(), build_.storedKeyLength);
      ++bufferPage_;
    }
    return bufferPage_ > 0 ? WritePages(bufferPage_) : StatusCode{0};
  }

  std::int32_t leafPages() const { return leafPages_; }

 private:
  page::Bytes Page() {
    return pages_.bytes().subspan(static_cast<std::size_t>(bufferPage_) * page::kPageSize,
                                  page::kPageSize);
  }
  void CloseLeaf(std::int32_t entries) {
    const page::Bytes leaf = Page();
    page::SetEntryCount(leaf, static_cast<std::uint8_t>(entries));
    EncodeU16(&leaf[page::kLeftmostChildOffset], 0);
    ++leafPages_;
  }
  StatusCode WritePages(std::int32_t count) {
    std::int32_t offset = 0;
    const StatusCode placed =
        FileOffset((std::int64_t{1} + pagesWritten_) * page::kPageSize, offset);
    if (placed != 0) return placed;
    pagesWritten_ += count;
    return WriteBlock(file_, offset,
                      pages_.bytes().first(static_cast<std::size_t>(count) * page::kPageSize));
  }

  const IndexBuild& build_;
  BulkBuffer& pages_;
  FileHandle file_;
  std::array<std::uint8_t, kKeyBufferSize> previousKey_{};
  std::uint32_t duplicateCount_ = 0;
  // Entry index (0-based) of the next entry within the buffer page in
  // progress; the first page starts after the sentinel entry.
  std::int32_t nextSlot_ = 1;
  std::int32_t bufferPage_ = 0;
  std::int32_t leafPages_ = 0;
  std::int64_t pagesWritten_ = 0;
};

StatusCode Merge(RunReader& runs, LeafWriter& leaves, int runCount, std::size_t keyLength) {
  StatusCode status = runs.Start();
  if (status != 0) return status;
  RunSelector selector(runs.heads(), runCount, keyLength);
  for (int run = selector.Best(); run >= 0; run = selector.Best()) {
    status = leaves.Add(runs.heads()[static_cast<std::size_t>(run)]);
    if (status == 0) status = runs.Advance(run);
    if (status != 0) return status;
    selector.Replay(run);
  }
  return leaves.Finish();
}

}  // namespace

StatusCode MergeRuns(IndexBuild& build) {
  BulkBuffer mergeBuffer;
  BulkBuffer leafPages;
  StatusCode status = mergeBuffer.Allocate(static_cast<std::size_t>(build.tier->mergeBufferBytes));
  if (status == 0) {
    status = leafPages.Allocate(static_cast<std::size_t>(build.tier->leafBufferPages) *
                                node_page::kPageSize);
  }
  if (status == 0) {
    RunReader runs(build, mergeBuffer, build.runs.handle());
    LeafWriter leaves(build, leafPages, build.newIndex);
    status =
        Merge(runs, leaves, build.plan.runCount, static_cast<std::size_t>(build.userKeyLength));
    build.leafPages = leaves.leafPages();
  }
  return status;
}

}  // namespace korval::detail
