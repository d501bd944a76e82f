// Index iterators: lookups by the user's key and steps in key order. Each
// step first makes sure the index's one cursor stands where the iterator
// does, so iterators of the same index do not disturb each other.
#include <algorithm>
#include <string>

#include "cxx/bindings.h"

namespace korval {
namespace detail {
namespace {

using Place = IndexPosition::Place;

// The key as the index would have made it from a record: blank-padded to
// the key length and folded where the key expression folds.
const std::string& SearchKey(IndexBinding& index, std::string_view key, const char* action) {
  // Key bytes beyond the key length may only be blanks, which are dropped. With a key length of 5,
  // "smith   " is accepted and "smithson" fails with Error 238. The result is index.searchKey, so
  // it stays valid only until the next lookup on the same index.
  const std::size_t length = index.keyLength;
  if (key.size() > length && key.find_first_not_of(' ', length) != std::string_view::npos) {
    Fail(Status::KeyLengthOutOfRange, index.path, action,
         "the key \"" + std::string(key) + "\" is longer than the index's keys of " +
             std::to_string(length) + " bytes");
  }
  std::string& padded = index.searchKey;
  padded.assign(key.substr(0, std::min(key.size(), length)));
  padded.resize(length, ' ');
  for (const KeySegment& segment : index.segments) {
    if (!segment.folded) continue;
    for (std::size_t at = segment.offset; at < segment.offset + segment.length; ++at) {
      // Only ASCII a–z inside a folded segment is raised; with segments 0–8 folded and 9–20 not,
      // "ab" in the first part becomes "AB" and stays "ab" in the second.
      if (padded[at] >= 'a' && padded[at] <= 'z') padded[at] = static_cast<char>(padded[at] - 32);
    }
  }
  return padded;
}

}  // namespace

IndexPosition::IndexPosition(std::shared_ptr<IndexBinding> index, Place place)
    : index_(std::move(index)), place_(place) {}

std::string_view IndexPosition::key() const noexcept {
  // Outside an entry (before the first, past the last) a position has no key.
  if (place_ != Place::Entry || !index_) return {};
  // key_ holds the engine key, which runs past the user's bytes with the sequence number; only the
  // first keyLength bytes are the user's.
  return std::string_view(key_).substr(0, index_->keyLength);
}

// On success it reads the key and record number at the cursor and records that key as the cursor's
// place, so the next step of any iterator standing there can move on directly. The statuses
// meaning "nothing that way" leave the position at passed with no key; any other status throws.
void IndexPosition::arrive(StatusCode status, Place passed, const char* action) {
  IndexBinding& index = *index_;
  if (status == 0) {
    Check(GetCurrentKey(index.handle, key_), index.path, action);
    RecordNumber n = 0;
    Check(CurrentRecordNumber(index.handle, n), index.path, action);
    RecordAccess::set_number(record_, n);
    index.cursorKey = key_;
    index.cursorKnown = true;
    place_ = Place::Entry;
    return;
  }
  // The failed move may have left the cursor anywhere, so no iterator may trust it.
  index.cursorKnown = false;
  switch (status) {
    case Status::KeyNotFound:
    case Status::EndOfIndex:
    case Status::BeginningOfIndex:
    case Status::IndexEmpty:
      place_ = passed;
      key_.clear();
      return;
    default:
      Fail(status, index.path, action);
  }
}

namespace {

// The operations that move the cursor one way: from outside the entries
// onto the first one that way, one step on from the cursor, or one step on
// from an entry searched for by its engine key.
struct Direction {
  Place start;
  Place stop;
  StatusCode (*first)(IndexHandle, TableHandle, MutableRecordBytes);
  StatusCode (*next)(IndexHandle, TableHandle, MutableRecordBytes);
  StatusCode (*nextAfter)(IndexHandle, TableHandle, std::string_view, MutableRecordBytes);
  const char* action;
};

// A forward walk starts before the first entry and stops past the last; backward is the mirror,
// with the "after" search replaced by "before".
constexpr Direction kForward = {Place::BeforeFirst, Place::PastLast, FirstRecord,
                                NextRecord,         FindRecordAfter, "walk forward"};
constexpr Direction kBackward = {Place::PastLast, Place::BeforeFirst, LastRecord,
                                 PrevRecord,      FindRecordBefore,   "walk backward"};

}  // namespace

void IndexPosition::step(bool forward) {
  const Direction& way = forward ? kForward : kBackward;
  IndexBinding& index = Bound(index_, way.action);
  // Stepping past the end again does nothing: end stays end.
  if (place_ == way.stop) return;
  // Resizes the record's bytes to the table's record length before the engine fills them.
  RecordAccess::bind(record_, index.table);
  const TableHandle table = index.table->handle;
  std::vector<std::uint8_t>& record = RecordAccess::bytes(record_);
  StatusCode status = 0;
  if (place_ == way.start) {
    status = way.first(index.handle, table, record);
  } else if (index.cursorKnown && index.cursorKey == key_) {
    status = way.next(index.handle, table, record);
  } else {
    // The whole engine key finds this very entry, or the place it had.
    status = way.nextAfter(index.handle, table, key_, record);
  }
  arrive(status, way.stop, way.action);
}

}  // namespace detail

namespace {

enum SearchMode : int { kEqual, kAtOrAfter, kAfter };

}  // namespace

Index::iterator Index::search(std::string_view key, int mode) const {
  constexpr const char* kAction = "look up a key";
  detail::IndexBinding& index = detail::Bound(binding_, kAction);
  const std::string& searchKey = detail::SearchKey(index, key, kAction);
  // The position starts past the last entry, so any search that finds nothing returns end().
  detail::IndexPosition position(binding_, detail::IndexPosition::Place::PastLast);
  detail::RecordAccess::bind(position.record_, index.table);
  std::vector<std::uint8_t>& record = detail::RecordAccess::bytes(position.record_);
  const TableHandle table = index.table->handle;
  StatusCode status = 0;
  switch (mode) {
    case kEqual:
      status = FindRecord(index.handle, table, searchKey, record);
      break;
    case kAtOrAfter:
      status = FindRecordAtOrAfter(index.handle, table, searchKey, record);
      break;
    // kAfter and any other mode value search for the first key after this one.
    default:
      status = FindRecordAfter(index.handle, table, searchKey, record);
      break;
  }
  position.arrive(status, detail::IndexPosition::Place::PastLast, kAction);
  return iterator(std::move(position));
}

Index::iterator Index::find(std::string_view key) const { return search(key, kEqual); }
Index::iterator Index::lower_bound(std::string_view key) const { return search(key, kAtOrAfter); }
Index::iterator Index::upper_bound(std::string_view key) const { return search(key, kAfter); }

detail::IndexRange<Index::iterator> Index::equal_range(std::string_view key) const {
  // Both bounds leave the cursor where they stopped, but each iterator keeps its own engine key,
  // so stepping either one finds its place again.
  iterator first = lower_bound(key);
  return {std::move(first), upper_bound(key)};
}

Index::iterator Index::begin() const {
  detail::Bound(binding_, "walk forward");
  // One step from before the first lands on the first entry; on an empty index it lands past the
  // last, equal to end().
  iterator first(detail::IndexPosition(binding_, detail::IndexPosition::Place::BeforeFirst));
  return ++first;
}

Index::iterator Index::end() const {
  detail::Bound(binding_, "walk forward");
  return iterator(detail::IndexPosition(binding_, detail::IndexPosition::Place::PastLast));
}

detail::IndexRange<Index::reverse_iterator> Index::reversed() const {
  detail::Bound(binding_, "walk backward");
  // The reverse walk starts on the last entry and ends before the first.
  reverse_iterator last(detail::IndexPosition(binding_, detail::IndexPosition::Place::PastLast));
  ++last;
  return {std::move(last), reverse_iterator(detail::IndexPosition(
                               binding_, detail::IndexPosition::Place::BeforeFirst))};
}

std::string Index::key_of(const Record& record) const {
  detail::IndexBinding& index = detail::Bound(binding_, "make a key");
  // A record of another layout is refused before the engine builds a key from its bytes.
  detail::RequireLayout(*index.table, record);
  std::string key;
  detail::Check(
      BuildKey(index.handle, record.bytes(), static_cast<std::int16_t>(index.keyLength), key),
      index.path, "make a key");
  return key;
}

}  // namespace korval
