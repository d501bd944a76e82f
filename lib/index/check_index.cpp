// CheckIndex: reads a whole index, and with a table the table too, and
// reports whether the index is what navigation and the key operations rely
// on. It writes nothing and leaves the cursor and the page buffer alone.
#include <algorithm>
#include <new>

#include "index/index_check.h"
#include "index/key_engine_calls.h"

namespace korval {
namespace detail {

void IndexCheck::Fault(const std::string& text) {
  if (!faulty) report.firstFault = text;
  faulty = true;
}

void IndexCheck::StructureFault(const std::string& text) {
  Fault(text);
  structureFaulty = true;
}

std::string EntryPlace(int page, int position) {
  return "page " + std::to_string(page) + " entry " + std::to_string(position);
}

StatusCode ReadIndexImage(IndexCheck& check) {
  const std::size_t pages = check.nextFreePage;
  StatusCode status = check.image.bytes.Allocate(std::max<std::size_t>(pages, 1) * kPageSize);
  if (status != 0) return status;
  // Large reads, and page by page only where the file ends.
  constexpr std::size_t kPagesPerRead = 128;
  for (std::size_t first = 1; first < pages; first += kPagesPerRead) {
    const std::size_t count = std::min(kPagesPerRead, pages - first);
    const auto block = check.image.bytes.bytes().subspan(first * kPageSize, count * kPageSize);
    const auto offset = static_cast<std::int32_t>(first * kPageSize);
    status = ReadBlock(check.slot.dosHandle, offset, block);
    if (status == 0) {
      check.image.pagesInFile = static_cast<std::int32_t>(first + count);
      continue;
    }
    if (status != Status::ShortTransfer) return status;
    for (std::size_t page = first; page < first + count; ++page) {
      status = ReadBlock(check.slot.dosHandle, static_cast<std::int32_t>(page * kPageSize),
                         block.subspan((page - first) * kPageSize, kPageSize));
      if (status == Status::ShortTransfer) return 0;
      if (status != 0) return status;
      check.image.pagesInFile = static_cast<std::int32_t>(page + 1);
    }
  }
  return 0;
}

}  // namespace detail

StatusCode CheckIndex(IndexHandle index, TableHandle table, IndexCheckReport& report) {
  detail::IndexSlot* slot = nullptr;
  StatusCode status = detail::OpenIndexRow(index, slot);
  if (status != 0) return status;
  report = IndexCheckReport{};
  namespace index_state = detail::index_state;
  // The check keeps an 8 KB page map: not on the stack.
  const std::unique_ptr<detail::IndexCheck> check(new (std::nothrow)
                                                      detail::IndexCheck(report, *slot));
  if (!check) return Status::NotEnoughMemory;
  check->keyLength = index_state::KeyLength(slot->state);
  check->maxEntries = index_state::MaxEntries(slot->state);
  check->nextFreePage = index_state::NextFreePage(slot->state);
  if (table != -1) {
    // Comparing keys needs the index's key descriptor.
    status = detail::KeySlot(index, slot);
    if (status == 0) status = detail::LookupTableSource(table, check->table);
    if (status != 0) return status;
  }
  status = detail::ReadIndexImage(*check);
  if (status != 0) return status;
  if (table != -1) {
    constexpr std::uint32_t kHighestRecordNumber = 16777215;
    check->recordsIndexable = std::min(check->table.recordCount, kHighestRecordNumber);
    check->entryOfRecord.reset(new (std::nothrow)
                                   std::uint32_t[check->recordsIndexable + std::size_t{1}]());
    if (!check->entryOfRecord) return Status::NotEnoughMemory;
  }
  detail::CheckTreeAndFreePages(*check);
  if (check->structureFaulty) return Status::IndexDamaged;
  if (table != -1) {
    status = detail::CheckRecordsAgainstEntries(*check);
    if (status != 0) return status;
  }
  return check->faulty ? Status::IndexDamaged : StatusCode{0};
}

}  // namespace korval
