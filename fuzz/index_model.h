// The model the operation-sequence target checks an index against: which
// engine keys (user key and two-byte sequence number) the index holds with
// which record numbers, in key order, with the sentinel entry first, and
// where the cursor stands. Each operation of the public header that reads
// or changes the index has its twin here, built from the same few moves the
// header documents (search, step forward, step back, insert, remove), so a
// difference between the two is a fault of the library or of this model.
#ifndef KORVAL_FUZZ_INDEX_MODEL_H
#define KORVAL_FUZZ_INDEX_MODEL_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "korval.h"

namespace korval::fuzz {

// A status the model cannot predict, with the cursor somewhere it does not
// know (after a replacement, or after the operation failed half way).
inline constexpr StatusCode kUnpredictable = -32768;

struct ModelResult {
  ModelResult() = default;
  ModelResult(StatusCode status_, StatusCode alternative_ = 0, RecordNumber recordNumber_ = 0,
              std::string key_ = {})
      : status(status_),
        alternative(alternative_),
        recordNumber(recordNumber_),
        key(std::move(key_)) {}

  StatusCode status = 0;
  // A second status the library may answer as well: PrevKey turns any
  // answer into 203 when the shared key buffer begins with byte 0, and the
  // model does not always know what the buffer holds.
  StatusCode alternative = 0;
  RecordNumber recordNumber = 0;
  std::string key;  // the engine key delivered by a step
};

class IndexModel {
 public:
  using Entries = std::map<std::string, RecordNumber>;

  // keyLength is the engine key length K: user key length plus 2.
  explicit IndexModel(std::size_t keyLength);

  std::size_t KeyLength() const { return keyLength_; }
  // Every entry, the sentinel first.
  const Entries& AllEntries() const { return entries_; }
  // Takes the entries an index build made, the sentinel added; cursor unset.
  void Adopt(const Entries& userEntries);
  // The entry stored for a record under a user key, if any.
  std::optional<std::string> EntryOf(std::string_view userKey, RecordNumber n) const;

  // FindKey, NextKey, PrevKey and RewindIndex.
  ModelResult Find(std::string_view key);
  ModelResult Next();
  ModelResult Prev();
  void Rewind();
  // InsertKey, AddKey (user key as built from the record), RemoveKey,
  // ReplaceKey.
  ModelResult Insert(std::string_view key, RecordNumber n);
  ModelResult Add(const std::string& userKey, RecordNumber n);
  ModelResult Remove(const std::string& userKey, RecordNumber n);
  ModelResult Replace(const std::string& oldUserKey, const std::string& newUserKey, RecordNumber n);

  bool CursorKnown() const { return cursor_ != Cursor::Unknown; }
  void ForgetCursor() { cursor_ = Cursor::Unknown; }
  // After an operation that may use the key buffer shared by all indexes
  // in ways the model does not follow.
  void ForgetKeyBuffer() { bufferFirst_.reset(); }
  // Puts the cursor where the library says a step from an unknown place
  // went: on the entry delivered (status 0), past the end (202), or still
  // unknown.
  void Observe(StatusCode status, const std::string& deliveredKey);

 private:
  enum class Cursor { Unset, On, Before, AtEnd, Unknown };

  bool Empty() const { return entries_.size() <= 1; }
  std::string Effective(std::string_view key) const;
  ModelResult Deliver(Entries::const_iterator entry);
  ModelResult EngineSearch(const std::string& key);
  ModelResult EngineNext();
  ModelResult EngineInsert(const std::string& key, RecordNumber n);

  std::size_t keyLength_;
  Entries entries_;
  Cursor cursor_ = Cursor::Unset;
  std::string cursorKey_;  // the entry the cursor is on or just before
  // The first byte of the key buffer shared by all indexes, when known.
  std::optional<char> bufferFirst_;
};

}  // namespace korval::fuzz

#endif
