/*
 * MemoryIndex holds one index in memory for engine tests: its 64-byte state, a page buffer, a key
 * buffer and a page store, each allocated separately. Insert, Search and Remove blank-pad the key
 * into the key buffer and hand all four to engine::RunEngine in one EngineRequest. The engine
 * moves pages through the store, which copies between its page vector and the same page buffer.
 * The helpers at the end build keys as the library stores them.
 */
#include "support/memory_index.h"

#include <algorithm>
#include <cstdio>

#include "index/engine/index_state.h"
#include "index/engine/node_page.h"

namespace korval::testing {

namespace index_state = detail::index_state;

// The key length and the maximum entry count are each stored as one byte, hence the casts. The
// root is page 1 and the next free page is 2, which matches the two pages MemoryIndex creates.
IndexStateBytes EmptyIndexState(int keyLength) {
  IndexStateBytes state{};
  state[index_state::kFormatMarkOffset] = index_state::kFormatMark;
  index_state::SetRootPage(state, 1);
  index_state::SetKeyCounter(state, 1);
  index_state::SetNextFreePage(state, 2);
  index_state::SetKeyLength(state, static_cast<std::uint8_t>(keyLength));
  index_state::SetMaxEntries(state,
                             static_cast<std::uint8_t>(detail::node_page::MaxEntries(keyLength)));
  return state;
}

// Members are built in declaration order, so pageBuffer_ already exists when store_ takes a
// reference to it.
MemoryIndex::MemoryIndex(int keyLength)
    : keyLength_(keyLength),
      state_(std::make_unique<IndexStateBytes>(EmptyIndexState(keyLength))),
      pageBuffer_(std::make_unique<Page>()),
      keyBuffer_(std::make_unique<std::array<std::uint8_t, 64>>()),
      store_(std::make_unique<MemoryPageStore>(*pageBuffer_)) {
  // Page 0 stays blank; page 1 is the root named in the state.
  store_->pages.resize(2, Page{});
  store_->pages[1][0] = 1;  // one entry: the sentinel
}

StatusCode MemoryIndex::Run(std::uint16_t function, std::uint32_t recordNumber,
                            std::uint8_t takeOverPrefix) {
  engine::EngineRequest request;
  request.function = function;
  request.pageBuffer = pageBuffer_.get();
  request.keyBuffer = keyBuffer_.get();
  request.state = state_.get();
  request.recordNumber = recordNumber;
  request.pages = store_.get();
  request.takeOverPrefix = takeOverPrefix;
  return engine::RunEngine(request);
}

void MemoryIndex::FillKeyBuffer(std::string_view key) {
  // Keys shorter than 64 bytes are padded with spaces, and longer ones are cut at 64.
  keyBuffer_->fill(' ');
  std::copy_n(key.begin(), std::min(key.size(), keyBuffer_->size()), keyBuffer_->begin());
}

StatusCode MemoryIndex::Insert(std::string_view key, std::uint32_t recordNumber) {
  FillKeyBuffer(key);
  return Run(engine::kInsert, recordNumber);
}

StatusCode MemoryIndex::Search(std::string_view key) {
  FillKeyBuffer(key);
  return Run(engine::kSearch);
}

StatusCode MemoryIndex::Remove(std::string_view key, std::uint8_t takeOverPrefix) {
  FillKeyBuffer(key);
  return Run(engine::kRemove, 0, takeOverPrefix);
}

std::string MemoryIndex::DeliveredKey() const {
  // The engine leaves the found key in the key buffer; only its first keyLength bytes belong to
  // it.
  return std::string(keyBuffer_->begin(), keyBuffer_->begin() + keyLength_);
}

// A buffered page number of 0 makes the engine read every page it needs through the store.
void MemoryIndex::ForgetBufferedPage() { index_state::SetBufferedPage(*state_, 0); }

std::uint16_t MemoryIndex::CurrentPage() const { return index_state::CurrentPage(*state_); }
int MemoryIndex::CurrentPos() const { return index_state::CurrentPos(*state_); }
int MemoryIndex::StackDepth() const { return index_state::StackDepth(*state_); }

std::string KeyOf(const Page& page, int entry, int keyLength) {
  const auto key =
      detail::node_page::EntryKey(std::span<const std::uint8_t>(page), entry, keyLength);
  return std::string(key.begin(), key.end());
}

std::string EngineKey(std::string_view userKey, std::uint16_t sequence) {
  std::string key(userKey);
  key.push_back(static_cast<char>(sequence >> 8));
  // The sequence goes high byte first, so sequence 258 appends the bytes 0x01 and 0x02.
  key.push_back(static_cast<char>(sequence & 0xFF));
  return key;
}

std::string NumberKey(int n) {
  char digits[16];
  // 42 becomes "00000042", and the two zero sequence bytes bring the key to 10 bytes.
  std::snprintf(digits, sizeof digits, "%08d", n);
  return EngineKey(digits);
}

}  // namespace korval::testing
