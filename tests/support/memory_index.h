// One index held in memory for engine tests: its IndexState, page buffer and
// key buffer, each allocated on its own so that the sanitizer sees any access
// beyond them, and a MemoryPageStore as its file.
#ifndef KORVAL_TESTS_SUPPORT_MEMORY_INDEX_H
#define KORVAL_TESTS_SUPPORT_MEMORY_INDEX_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "index/engine/engine.h"
#include "support/memory_page_store.h"

namespace korval::testing {

using IndexStateBytes = std::array<std::uint8_t, 64>;

// The state of a new index with engine key length K, as creation leaves it:
// "0", root 1, key counter 1, next free page 2, K, 509 div (K + 5), the rest 0.
IndexStateBytes EmptyIndexState(int keyLength);

class MemoryIndex {
 public:
  // A new empty index: page 0 blank, page 1 holding the sentinel alone.
  explicit MemoryIndex(int keyLength);

  // One engine request with the key buffer as it stands.
  StatusCode Run(std::uint16_t function, std::uint32_t recordNumber = 0,
                 std::uint8_t takeOverPrefix = 0);
  // Fill the key buffer with key, blank-padded to 64 bytes, then run.
  StatusCode Insert(std::string_view key, std::uint32_t recordNumber);
  StatusCode Search(std::string_view key);
  // Removes the entry of key; with takeOverPrefix n, a following entry that
  // agrees in n bytes takes over the key.
  StatusCode Remove(std::string_view key, std::uint8_t takeOverPrefix = 0);
  StatusCode Next() { return Run(engine::kNext); }
  StatusCode Previous() { return Run(engine::kPrevious); }

  // The first K bytes of the key buffer.
  std::string DeliveredKey() const;
  // Forget the buffered page, as opening the index does, so every page is read.
  void ForgetBufferedPage();
  std::uint16_t CurrentPage() const;
  int CurrentPos() const;
  int StackDepth() const;

  int keyLength() const { return keyLength_; }
  IndexStateBytes& state() { return *state_; }
  Page& pageBuffer() { return *pageBuffer_; }
  std::array<std::uint8_t, 64>& keyBuffer() { return *keyBuffer_; }
  MemoryPageStore& store() { return *store_; }

 private:
  void FillKeyBuffer(std::string_view key);

  int keyLength_;
  std::unique_ptr<IndexStateBytes> state_;
  std::unique_ptr<Page> pageBuffer_;
  std::unique_ptr<std::array<std::uint8_t, 64>> keyBuffer_;
  std::unique_ptr<MemoryPageStore> store_;
};

// The key of entry `entry` of a node page, K bytes.
std::string KeyOf(const Page& page, int entry, int keyLength);

// A key of K bytes: text followed by a two-byte sequence number, high byte first,
// as the library stores user keys.
std::string EngineKey(std::string_view userKey, std::uint16_t sequence = 0);
// The engine key of user key number n for K = 10: eight digits, sequence 0.
std::string NumberKey(int n);

}  // namespace korval::testing

#endif
