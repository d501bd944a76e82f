// How the key operations drive the B-tree engine: one shared request, the
// index the page callbacks serve (ActiveIndex) and the shared 64-byte key
// buffer, all process-wide as the engine's callbacks take only a page number.
#ifndef KORVAL_INDEX_KEY_ENGINE_CALLS_H
#define KORVAL_INDEX_KEY_ENGINE_CALLS_H

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/library_state.h"
#include "index/engine/engine.h"

namespace korval::detail {

struct KeyOperationsShared {
  // Fields an operation does not set keep their last values; recordNumber is
  // set only by insertions.
  engine::EngineRequest request;
  IndexHandle activeIndex = 0;
  std::array<std::uint8_t, kKeyBufferSize> keyBuffer{};  // all zero at program start
};

KeyOperationsShared& SharedKeyState();

// Moves page `page` between the active index's file and its page buffer.
StatusCode ReadIndexPage(std::uint16_t page);
StatusCode WriteIndexPage(std::uint16_t page);

// The handle check of the key operations: CheckIndexHandle's 219 and 222,
// and 240 for a slot that a failed open left without a usable descriptor.
StatusCode KeySlot(IndexHandle handle, IndexSlot*& slot);

// Copies key into the shared key buffer, cut to 64 bytes and blank-padded.
void LoadKeyBuffer(std::string_view key);

// Runs one engine function on slot `handle`. After an aborted request the
// slot's page buffer is treated as holding no known page.
StatusCode RunOnIndex(IndexHandle handle, IndexSlot& slot, std::uint16_t function);

// Sets the slot's current key from the shared key buffer after a successful
// operation, or to 64 blanks after a failed one.
void SetCurrentKey(IndexSlot& slot, StatusCode status);

// PrevKey without its outputs: one step back, the sentinel reported as 203,
// the current key set. The delivered key stays in the shared key buffer, so
// the step allocates nothing.
StatusCode StepBack(IndexHandle handle, IndexSlot& slot);

// The stored key length K of an open slot.
int StoredKeyLength(const IndexSlot& slot);

}  // namespace korval::detail

#endif
