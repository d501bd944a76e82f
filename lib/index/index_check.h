// The parts of CheckIndex: the index read into memory, the walk over its
// tree and free-page chain, and the comparison with the table. Each part
// records what it counts in the report and its faults in the check; the
// first fault found is the one the report names.
#ifndef KORVAL_INDEX_INDEX_CHECK_H
#define KORVAL_INDEX_INDEX_CHECK_H

#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "bulk/bulk_resources.h"
#include "bulk/table_source.h"
#include "foundation/library_state.h"
#include "index/engine/index_state.h"
#include "korval.h"

namespace korval::detail {

// Pages 0 .. nextFreePage - 1 of an index as its file holds them; those at
// or beyond the file's end are not there.
struct IndexImage {
  BulkBuffer bytes;
  std::int32_t pagesInFile = 0;  // whole pages read from the start of the file
  std::span<const std::uint8_t> Page(int page) {
    return bytes.bytes().subspan(static_cast<std::size_t>(page) * kPageSize, kPageSize);
  }
};

// The node pages one index can have, page 0 included.
inline constexpr std::size_t kPageNumbers = 65536;

struct IndexCheck {
  IndexCheck(IndexCheckReport& checkReport, IndexSlot& checkedSlot)
      : report(checkReport), slot(checkedSlot) {}

  IndexCheckReport& report;
  IndexSlot& slot;
  IndexImage image;
  int keyLength = 0;   // K
  int maxEntries = 0;  // per page
  std::uint16_t nextFreePage = 0;
  std::bitset<kPageNumbers> seen;  // tree pages and free pages met so far
  bool faulty = false;
  bool structureFaulty = false;  // the tree or the chain cannot be walked further
  // With a table: for each record 1 .. recordsIndexable, the page (high 16
  // bits) and entry position (low 8 bits) of its entry; 0 for none yet.
  TableSource table;
  std::unique_ptr<std::uint32_t[]> entryOfRecord;
  std::uint32_t recordsIndexable = 0;

  // Keeps the first fault for the report and marks the index faulty.
  void Fault(const std::string& text);
  // The same for a fault that ends the walk.
  void StructureFault(const std::string& text);
};

// Reads pages 1 .. nextFreePage - 1 of the slot's file into check.image.
// 0; 8 not enough memory; DOS codes (a short file is no failure here).
StatusCode ReadIndexImage(IndexCheck& check);

// Walks the tree from the root in key order and then the free-page chain,
// filling keys, pages, depth, freePages and unreferencedPages; with a table
// it also notes each entry's record. Stops at the first fault of the
// structure, which check.structureFaulty then says.
void CheckTreeAndFreePages(IndexCheck& check);

// Notes the entry at `position` of `page` for its record number, counting
// entries that name no record of the table or a record already named.
void NoteEntryRecord(IndexCheck& check, int page, int position);

// Reads the table and compares each record with its entry, counting records
// without one and entries whose key is not the record's. 0; 8; 247, -2 or
// DOS codes from reading the table.
StatusCode CheckRecordsAgainstEntries(IndexCheck& check);

// "page P entry E" for messages.
std::string EntryPlace(int page, int position);

}  // namespace korval::detail

#endif
