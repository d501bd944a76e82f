/*
 * Holds the model's index as an ordered map from engine key to record number, with a sentinel
 * entry of K zero bytes for record 0, plus a cursor state and the first byte of the shared key
 * buffer when known. The public moves trim keys with Effective and call the private EngineSearch,
 * EngineNext and EngineInsert, which set cursor_ and cursorKey_. Deliver puts the cursor on an
 * entry. Once cursor_ is Unknown, Next and Prev answer kUnpredictable until Observe, Rewind or
 * Adopt sets it again. Empty counts the sentinel, so a map of one entry is an empty index.
 */
#include "index_model.h"

#include "fuzz_support.h"

namespace korval::fuzz {
namespace {

// Effective cuts or pads every key to this many bytes before trimming it to the key length, so
// bytes past the 64th never reach a search or an insertion.
constexpr std::size_t kKeyBufferSize = 64;
// AddKey takes the next sequence number up to this one.
constexpr unsigned kHighestSequence = 32767;

}  // namespace

IndexModel::IndexModel(std::size_t keyLength) : keyLength_(keyLength) {
  // K zero bytes sort before every other key of length K, so the sentinel stays first in the map.
  entries_.emplace(std::string(keyLength_, '\0'), 0);
}

// The sentinel goes in before the user entries, so an entry with the sentinel's key in userEntries
// is dropped by insert.
void IndexModel::Adopt(const Entries& userEntries) {
  entries_.clear();
  entries_.emplace(std::string(keyLength_, '\0'), 0);
  entries_.insert(userEntries.begin(), userEntries.end());
  cursor_ = Cursor::Unset;
}

// Starts at the user key with sequence 0 and scans while an entry's first bytes equal the user
// key, giving the first whose record is n.
std::optional<std::string> IndexModel::EntryOf(std::string_view userKey, RecordNumber n) const {
  for (auto entry = entries_.lower_bound(EngineKey(userKey, 0));
       entry != entries_.end() && entry->first.compare(0, userKey.size(), userKey) == 0; ++entry) {
    if (entry->second == n) return entry->first;
  }
  return std::nullopt;
}

// With K 5, "AB" becomes "AB" and three spaces; a 70-byte key keeps its first 64 bytes, then its
// first 5.
std::string IndexModel::Effective(std::string_view key) const {
  std::string padded(key.substr(0, kKeyBufferSize));
  padded.resize(kKeyBufferSize, ' ');
  return padded.substr(0, keyLength_);
}

ModelResult IndexModel::Deliver(Entries::const_iterator entry) {
  cursor_ = Cursor::On;
  cursorKey_ = entry->first;
  bufferFirst_ = entry->first.front();
  return {0, 0, entry->second, entry->first};
}

// A hit puts the cursor on the key but returns no key; a miss leaves it Before the next greater
// entry, or AtEnd when none is greater.
ModelResult IndexModel::EngineSearch(const std::string& key) {
  if (Empty()) {
    cursor_ = Cursor::Unset;
    return {Status::IndexEmpty};
  }
  const auto entry = entries_.lower_bound(key);
  if (entry != entries_.end() && entry->first == key) {
    cursor_ = Cursor::On;
    cursorKey_ = key;
    return {0, 0, entry->second};
  }
  cursor_ = entry == entries_.end() ? Cursor::AtEnd : Cursor::Before;
  if (entry != entries_.end()) cursorKey_ = entry->first;
  return {Status::KeyNotFound};
}

ModelResult IndexModel::EngineNext() {
  if (Empty()) {
    cursor_ = Cursor::Unset;
    return {Status::IndexEmpty};
  }
  // AtEnd and Unknown fall to the default and answer end of index without moving.
  switch (cursor_) {
    case Cursor::Unset:
      return Deliver(entries_.begin());
    case Cursor::Before:
      return Deliver(entries_.find(cursorKey_));
    case Cursor::On: {
      const auto next = entries_.upper_bound(cursorKey_);
      if (next != entries_.end()) return Deliver(next);
      cursor_ = Cursor::AtEnd;
      return {Status::EndOfIndex};
    }
    default:
      return {Status::EndOfIndex};
  }
}

ModelResult IndexModel::Find(std::string_view key) {
  if (key.empty()) return {Status::BadKeyArgument};
  // The buffer takes the caller's first byte, not the padded key's.
  bufferFirst_ = key.front();
  return EngineSearch(Effective(key));
}

ModelResult IndexModel::Next() {
  if (!CursorKnown()) return {kUnpredictable};
  // Delivering the sentinel sets bufferFirst_ to byte 0, which makes the second step below.
  ModelResult result = EngineNext();
  // From an unset cursor the engine delivers the sentinel: step over it.
  if (bufferFirst_ == '\0') result = EngineNext();
  return result;
}

ModelResult IndexModel::Prev() {
  if (!CursorKnown()) return {kUnpredictable};
  ModelResult result;
  if (Empty()) {
    cursor_ = Cursor::Unset;
    result = {Status::IndexEmpty};
  } else if (cursor_ == Cursor::Unset) {
    result = {Status::BeginningOfIndex};
  } else {
    // lower_bound of cursorKey_ then one step back gives the entry before the cursor, whether it
    // is On or Before; from AtEnd it gives the last entry.
    auto entry = cursor_ == Cursor::AtEnd ? entries_.end() : entries_.lower_bound(cursorKey_);
    if (entry == entries_.begin()) {
      // Back past the sentinel: the engine unsets the cursor.
      cursor_ = Cursor::Unset;
      result = {Status::BeginningOfIndex};
    } else {
      result = Deliver(--entry);
    }
  }
  // The sentinel, or any answer while the key buffer begins with byte 0,
  // is the beginning of the index.
  if (!bufferFirst_.has_value() && result.status != 0) {
    result.alternative = Status::BeginningOfIndex;
  } else if (bufferFirst_ == '\0') {
    result.status = Status::BeginningOfIndex;
  }
  return result;
}

void IndexModel::Rewind() { cursor_ = Cursor::Unset; }

ModelResult IndexModel::EngineInsert(const std::string& key, RecordNumber n) {
  const auto [entry, inserted] = entries_.emplace(key, n);
  cursor_ = Cursor::On;
  cursorKey_ = key;
  // A duplicate keeps the stored entry but still moves the cursor onto the key, and returns the
  // stored record number, not n.
  return {inserted ? Status::Success : Status::DuplicateKey, 0, entry->second};
}

ModelResult IndexModel::Insert(std::string_view key, RecordNumber n) {
  // The record range is checked before the key, so an out-of-range record with a bad key answers
  // RecordOutOfRange.
  if (n < 0 || n > 16777215) return {Status::RecordOutOfRange};
  if (!StorableUserKey(key)) return {Status::BadKeyArgument};
  bufferFirst_ = key.front();
  return EngineInsert(Effective(key), n);
}

ModelResult IndexModel::Add(const std::string& userKey, RecordNumber n) {
  // This byte stands only when Insert refuses the key before it sets the buffer.
  bufferFirst_ = userKey.empty() ? ' ' : userKey.front();
  const ModelResult first = Insert(EngineKey(userKey, 0), n);
  if (first.status != Status::DuplicateKey) return first;
  // The user key is present: its last entry decides the next number.
  if (Find(EngineKey(userKey, 0xFFFF)).status == 0) return {Status::DuplicateKey};
  const ModelResult last = Prev();
  const auto sequence =
      static_cast<unsigned>(static_cast<unsigned char>(last.key[keyLength_ - 2]) << 8 |
                            static_cast<unsigned char>(last.key[keyLength_ - 1]));
  if (sequence == kHighestSequence) return {Status::DuplicateKey};
  return Insert(EngineKey(userKey, (sequence + 1) & 0xFFFF), n);
}

// With entries AB#0 for record 3 and AB#1 for record 7, removing record 3 leaves AB#0 for record
// 7.
ModelResult IndexModel::Remove(const std::string& userKey, RecordNumber n) {
  const std::optional<std::string> removed = EntryOf(userKey, n);
  if (!removed.has_value()) {
    // The failed search leaves the cursor where the model cannot follow.
    cursor_ = Cursor::Unknown;
    return {Status::KeyNotFound};
  }
  entries_.erase(*removed);
  // The first remaining entry of the user key takes over sequence number 0.
  const std::string first = EngineKey(userKey, 0);
  // The removed entry is gone, so lower_bound of sequence 0 finds the next entry of the user key,
  // if any.
  const auto next = entries_.lower_bound(first);
  if (*removed == first && next != entries_.end() &&
      next->first.compare(0, userKey.size(), userKey) == 0) {
    const RecordNumber moved = next->second;
    entries_.erase(next);
    entries_.emplace(first, moved);
  }
  cursor_ = Cursor::Unset;
  bufferFirst_.reset();
  return {0};
}

ModelResult IndexModel::Replace(const std::string& oldUserKey, const std::string& newUserKey,
                                RecordNumber n) {
  cursor_ = Cursor::Unknown;
  bufferFirst_.reset();
  // A new key InsertKey would refuse is refused first, with or without an old entry.
  if (oldUserKey != newUserKey && !StorableUserKey(newUserKey)) return {Status::BadKeyArgument};
  if (!EntryOf(oldUserKey, n).has_value()) return {Status::KeyNotFound};
  if (oldUserKey == newUserKey) return {0};
  // The snapshot lets a failed Add restore every entry Remove changed.
  const Entries before = entries_;
  Remove(oldUserKey, n);
  const ModelResult added = Add(newUserKey, n);
  cursor_ = Cursor::Unknown;
  bufferFirst_.reset();
  if (added.status != 0) {
    // The library puts the old entry back; where exactly, the caller reads
    // from the index.
    entries_ = before;
    return {kUnpredictable};
  }
  return {0};
}

void IndexModel::Observe(StatusCode status, const std::string& deliveredKey) {
  // A delivered key the model lacks leaves the cursor Unknown rather than placing it on an entry
  // that is not there.
  if (status == 0 && entries_.count(deliveredKey) == 1) {
    cursor_ = Cursor::On;
    cursorKey_ = deliveredKey;
    bufferFirst_ = deliveredKey.front();
  } else if (status == Status::EndOfIndex) {
    cursor_ = Cursor::AtEnd;
  } else {
    cursor_ = Cursor::Unknown;
  }
}

}  // namespace korval::fuzz
