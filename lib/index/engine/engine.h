// The B-tree engine: searches, walks and grows the tree of one index file per
// request. It knows nothing of files, tables or handles: the caller hands it
// the index's IndexState (index_state.h), the slot's page buffer and a key
// buffer, and the engine moves node pages (node_page.h) through two callbacks.
//
// Functions and their answers:
//   kReset     unsets the cursor. 0.
//   kInsert    stores the key of the key buffer with recordNumber (bits 0..23);
//              0 stored, cursor on the new entry; 201 an equal key is stored
//              (nothing changes, cursor on that entry).
//   kSearch    exact search for the key of the key buffer; 0 found (cursor on the
//              entry); 200 not found (cursor before the first greater entry).
//   kNext      delivers the entry after the cursor (from an unset cursor, the
//              first entry: the sentinel); 202 none left.
//   kPrevious  delivers the entry before the cursor; 203 none, or cursor unset.
//   kRemove    removes the entry whose key equals the key buffer (see remove.cpp);
//              0 removed, the cursor unset; 200 no such entry (the sentinel, K
//              zero bytes, is never removed). With takeOverPrefix n above 0, an
//              entry that follows the removed one and agrees with it in its
//              first n bytes takes over the removed key, so the key stays held.
// Search, Next and Previous answer 204 on an index holding only the sentinel.
// Any request answers 210 when a descent needs an 11th path element (the state
// reached is kept), and 211 for any other function code (nothing changes).
//
// A request is aborted, leaving the caller's IndexState exactly as it was, when
// a callback fails (its status is returned), a page write targets page 0 (208),
// or the header, a node page or the cursor is found damaged (249). Pages
// written before an abort stay written.
//
// Delivering an entry puts its record number into bits 0..23 of the engine's
// record-number register, which every request first loads with recordNumber;
// Next and Previous also copy its K key bytes into the key buffer.
//
// The engine keeps its working storage in static areas: one request at a time,
// and a callback must not call the engine.
#ifndef KORVAL_INDEX_ENGINE_ENGINE_H
#define KORVAL_INDEX_ENGINE_ENGINE_H

#include <array>
#include <cstdint>

#include "korval.h"

namespace korval::engine {

inline constexpr std::uint16_t kReset = 0, kInsert = 7, kRemove = 8, kSearch = 10, kNext = 11,
                               kPrevious = 12;

// The page callbacks: move the page buffer named in the request to and from page `page`.
class PageCallbacks {
 public:
  virtual StatusCode ReadIndexPage(std::uint16_t page) = 0;
  virtual StatusCode WriteIndexPage(std::uint16_t page) = 0;

 protected:
  ~PageCallbacks() = default;
};

// Built by the caller for every request; none of the pointers may be null.
struct EngineRequest {
  std::uint16_t function = 0;
  std::array<std::uint8_t, 512>* pageBuffer = nullptr;  // the index slot's page buffer
  std::array<std::uint8_t, 64>* keyBuffer = nullptr;    // search/insert key in, delivered key out
  std::array<std::uint8_t, 64>* state = nullptr;        // the 64-byte IndexState
  std::uint32_t recordNumber = 0;
  PageCallbacks* pages = nullptr;
  // kRemove only: leading key bytes in which the next entry must agree with the
  // removed one to take over its key; 0 never.
  std::uint8_t takeOverPrefix = 0;
};

StatusCode RunEngine(const EngineRequest& request);
// The record-number register as the last request left it.
RecordNumber EngineRecordNumber();
// True when the last request was aborted (a callback failed, a page-0 write, or damage was found):
// the caller's IndexState was left untouched and its page buffer must be treated as holding no
// known page (the caller then clears bufferedPage itself).
bool LastRequestAborted();

}  // namespace korval::engine

#endif
