// What the engine's routines share while one request runs: the private copy of
// the IndexState they work on, the caller's buffers and callbacks, the
// record-number register, and the abort that ends the request from any depth.
// Internal to the engine.
#ifndef KORVAL_INDEX_ENGINE_ENGINE_CONTEXT_H
#define KORVAL_INDEX_ENGINE_ENGINE_CONTEXT_H

#include <array>
#include <cstdint>

#include "index/engine/engine.h"
#include "index/engine/index_state.h"
#include "index/engine/node_page.h"
#include "korval.h"

namespace korval::engine {

namespace index_state = detail::index_state;
namespace node_page = detail::node_page;

struct Context {
  std::array<std::uint8_t, index_state::kSize>& state;   // the private copy
  std::array<std::uint8_t, node_page::kPageSize>& page;  // the caller's page buffer
  std::array<std::uint8_t, 64>& key;
  PageCallbacks& pages;
  std::uint32_t& recordRegister;
  std::uint32_t requestRecordNumber = 0;
  int takeOverPrefix = 0;
  // Taken from the state once the header passed CheckHeader.
  int keyLength = 0;
  int maxEntries = 0;
  bool aborted = false;
  StatusCode abortStatus = 0;
};

// --- Request end and damage (page_transfer.cpp) ---
// Ends the request: the private state is discarded. Returns status.
StatusCode Abort(Context& c, StatusCode status);
// Aborts with 249. Returns 249.
StatusCode Damaged(Context& c);
// keyLength 3..64 and maxEntries = 509 div (keyLength + 5); fills c.keyLength
// and c.maxEntries. False (aborted) otherwise.
bool CheckHeader(Context& c);
// A root or child page number that must name a node page: not 0 and below
// nextFreePage. False (aborted) otherwise.
bool CheckNodePage(Context& c, std::uint16_t page);

// --- Page transfer (page_transfer.cpp) ---
// Makes the page buffer hold `page` (reading it unless it is already buffered)
// and checks its entry count against maxEntries. False when aborted.
bool LoadPage(Context& c, std::uint16_t page);
// Zero-fills the buffer after its entries and writes it as `page`. False when aborted.
bool WritePage(Context& c, std::uint16_t page);
// --- Page allocation (page_allocation.cpp) ---
// Takes a page for a new node, the first freed page when there is one (it is
// read to learn the next), else nextFreePage; zeroes the page buffer and puts
// the cursor before entry 0 of the new page. False when aborted.
bool AllocatePage(Context& c, std::uint16_t& page);
// Writes `page` as a freed page at the head of the chain. False when aborted.
bool ReleasePage(Context& c, std::uint16_t page);

// --- Path stack (path_stack.cpp) ---
// 0; 210 when the stack already holds 10 elements; 249 (aborted) for a
// damaged stackDepth.
StatusCode Push(Context& c, const index_state::PathElement& element);
enum class PopOutcome { kPopped, kStackEmpty, kAborted };
// Restores currentPage, currentPos and cursorBefore from the deepest element.
PopOutcome Pop(Context& c);

// --- Cursor (cursor.cpp) ---
void Reset(Context& c);
// True (after a Reset) when the index holds nothing but the sentinel.
bool IndexIsEmpty(Context& c);
int LoadedEntryCount(const Context& c);
// Puts the cursor on entry currentPos of the loaded node and hands its record
// number (and with withKey its key) to the caller. False (aborted) when the
// position holds no entry.
bool DeliverEntry(Context& c, bool withKey);

// --- Functions (search.cpp, insert.cpp, remove.cpp, walk.cpp) ---
StatusCode Search(Context& c);
// Search without the empty-index test.
StatusCode SearchFromRoot(Context& c);
StatusCode Insert(Context& c);
StatusCode Remove(Context& c);
StatusCode Next(Context& c);
StatusCode Previous(Context& c);

}  // namespace korval::engine

#endif
