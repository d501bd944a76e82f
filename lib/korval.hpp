// korval.hpp - the C++ layer of the KORVAL table library: tables, records and
// indexes as objects that close themselves, fields by name with typed values,
// lookups and iteration in key order, and errors that cannot be ignored.
//
// It is built on the handle API of korval.h and uses only its public
// operations, so both can be read side by side; the handle API stays as it
// is for programs that want it.
//
// Typical use:
//   korval::Library library;
//   auto table = korval::Table::create(library, "catalog.dbf",
//       {korval::Field::text("PARTNO", 8), korval::Field::number("COST", 8, 2),
//        korval::Field::date("ADDED"), korval::Field::logical("STOCKED")});
//   auto index = korval::Index::create(table, "catalog.dex", "upper(partno)");
//   korval::Record record = table.record();
//   record.set("PARTNO", "P075").set("COST", 12.5).set("STOCKED", true);
//   table.append(record);                       // the index gets the key too
//   for (const korval::Record& r : index) ...   // key order, records read
//   if (auto it = index.find("p075"); it != index.end()) table.update(...);
//   // leaving the scope closes the index, then the table (headers written)
//
// Errors are exceptions (korval::Error), not a result type to check:
// - a constructor or factory that opens a file has no other way to report
//   that it could not, and an object that exists is then always open;
// - a walk in key order is a range-for or a standard algorithm, which have no
//   place for a status after each step;
// - the handle API already shows what a status to check after every call
//   leads to: a forgotten check goes on with a stale cursor or a half-written
//   record. An exception cannot be forgotten; it unwinds through the
//   destructors, which close the files and write their headers.
// That is also what C++ users meet in the standard library's own file
// access: std::filesystem throws filesystem_error carrying the error code and
// the paths, and Error carries the library's status, its text (StatusText)
// and the file concerned in the same way. Not finding a key is not an error:
// find() answers end(), as the standard containers do.
//
// One thread, as for the handle API: the objects share the library's
// process-wide state.
//
// One writer at a time: a table opened read/write, and the indexes opened on
// it, deny writing to every other open (open mode 0x22), so a second writer,
// in this program or another, gets Error 32 while readers (OpenMode::ReadOnly,
// open mode 0x40) go on beside it. pack() and rebuild() need their files to
// themselves and refuse with Error 32 while anything else has them open.
// What a program holds ends when it closes the file or ends, however it ends.
#ifndef KORVAL_HPP
#define KORVAL_HPP

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korval.h"

namespace korval {

namespace detail {
struct TableBinding;
struct IndexBinding;
struct RecordAccess;
}  // namespace detail

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// A failed operation: the status the library answered (or, for what this
// layer finds itself, the status that names it: 32 a file in use by
// another program or another object of this one, 248 no such field,
// 221 a key longer than the index's keys, 251 a value that does not fit its
// field, 245 a field definition the file cannot hold, 225 no free slot, 5 a
// write to a table opened read-only, 222 an object closed or moved from,
// 233 an object used after its Library ended), the file concerned and what
// was being done. what() reads "FILE: ACTION: STATUS TEXT (status N)",
// followed by ": DETAIL" when there is more to say. Mistakes in the calling
// code rather than in files or values (a record written to a table of
// another layout, indexes wrongly given to pack) are std::invalid_argument.
//
// The statuses are those of the handle operations each member runs (see
// korval.h for what each answers):
//   Library               InitLibrary; ShutdownLibrary
//   Table::create, open   CreateTable, OpenTable, GetTableInfo, GetFieldDef
//   append                AppendRecord, AddKey (RemoveKey, SetTableHeader to undo)
//   read, Table iteration ReadRecord
//   read_block            GetTableHeader, GetTableInfo, ReadBlock
//   update                ReadRecord, UpdateRecord, ReplaceKey
//   erase, restore        MarkRecordDeleted, UndeleteRecord
//   flush, close          FlushTable, FlushIndex; CloseIndex, CloseTable
//   Record::set (number)  FormatNumberText
//   Index::create         SetFileSharing, CreateIndex, OpenIndex, BuildIndexBySort,
//                         CloseIndex, DeleteFile, OpenFile, CommitFile, RenameFile
//   Index::open           OpenIndex, CheckIndexHandle, GetKeyDescriptorText
//   lookups, iteration    FindRecord, FindRecordAtOrAfter, FindRecordAfter,
//                         FindRecordBefore, FirstRecord, LastRecord, NextRecord,
//                         PrevRecord, GetCurrentKey, CurrentRecordNumber
//   rebuild               SetFileSharing, BuildIndexBySort, CloseIndex, OpenFile,
//                         CommitFile, LinkFile, ReplaceFile, DeleteFile, OpenIndex
//   check                 CheckIndex (249 is an answer there, not an Error)
//   pack                  SetFileSharing, PackTable, OpenTable, BuildIndexBySort,
//                         CloseTable, OpenFile, CommitFile, LinkFile, ReplaceFile,
//                         DeleteFile, OpenIndex
//   place_new_file        OpenFile, CommitFile, RenameFile
class Error : public std::runtime_error {
 public:
  Error(StatusCode status, std::string file, std::string_view action, std::string_view detail = {});

  StatusCode status() const noexcept { return status_; }
  const std::string& file() const noexcept { return file_; }
  // What there is to say beyond the status's text; empty when nothing.
  const std::string& detail() const noexcept { return detail_; }

 private:
  StatusCode status_;
  std::string file_;
  std::string detail_;
};

// ---------------------------------------------------------------------------
// The library
// ---------------------------------------------------------------------------

// Initialises the library on construction and shuts it down on destruction
// (which closes whatever is still open, headers written). One at a time: a
// second one while the first lives throws Error 234. Tables and indexes that
// outlive it throw Error 233 when used and close nothing of a later Library.
class Library {
 public:
  // How many tables and indexes may be open at once. Every table may have
  // up to 256 fields, the most a data file can hold, so no table is ever
  // refused for its field count. Opening one more than the limit throws
  // Error 225 naming the limit to raise. tables + indexes is at most 250.
  struct Limits {
    int tables = 16;
    int indexes = 32;
  };

  Library() : Library(Limits{}) {}
  explicit Library(Limits limits);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  Limits limits() const noexcept { return limits_; }

 private:
  Limits limits_;
};

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

// One field of a table. The factories make the four types this layer reads
// and writes as values; tables of other tools may have other type letters,
// whose bytes are still reachable as text (Record::text) or raw bytes.
struct Field {
  std::string name;  // 1 to 10 characters; read back without trailing blanks and NULs
  char type = 'C';   // 'C' text, 'N' number, 'D' date, 'L' logical
  int length = 0;    // bytes in the record, 1 to 255
  int decimals = 0;  // digits after the "." of a number
  int offset = 0;    // first byte in the record image (byte 0 is the delete mark); set on reading

  static Field text(std::string name, int length) { return {std::move(name), 'C', length, 0}; }
  static Field number(std::string name, int length, int decimals = 0) {
    return {std::move(name), 'N', length, decimals};
  }
  static Field date(std::string name) { return {std::move(name), 'D', 8, 0}; }
  static Field logical(std::string name) { return {std::move(name), 'L', 1, 0}; }

  friend bool operator==(const Field&, const Field&) = default;
};

// A field named by its name (in any letter case, as key expressions name
// fields) or by its position from 0 in Table::fields(). Meant as a parameter
// only: it keeps a view of the name it was given.
class FieldId {
 public:
  FieldId(std::string_view name) : name_(name), byName_(true) {}
  FieldId(const char* name) : FieldId(std::string_view(name)) {}
  FieldId(const std::string& name) : FieldId(std::string_view(name)) {}
  template <std::integral Position>
  requires(!std::same_as<Position, bool>) FieldId(Position position)
      : position_(std::cmp_less(position, 0) ? kNoPosition : static_cast<std::size_t>(position)) {}

  bool by_name() const noexcept { return byName_; }
  std::string_view name() const noexcept { return name_; }
  std::size_t position() const noexcept { return position_; }

 private:
  static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);
  std::string_view name_;
  std::size_t position_ = kNoPosition;
  bool byName_ = false;
};

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

class Table;

// The image of one record of a table: the delete mark and the fields, read
// and written as values. A Record keeps its table's field layout and stays
// usable after the table is closed.
//
// Values that do not fit their field throw Error 251 and leave the field as
// it was; so do typed reads of a field of another type or with text that is
// not a value of its type. Blank fields read as std::nullopt.
class Record {
 public:
  // An empty record of no table; Table::record() and Table::read() give real ones.
  Record() = default;
  // A blank record of table: not deleted, every field blank.
  explicit Record(const Table& table);

  // The number this record was read from, or 0 for a record not read from its table.
  RecordNumber record_number() const noexcept { return number_; }

  // The delete mark (byte 0 is "*"). Table::erase and restore set it in the file.
  bool deleted() const noexcept { return !bytes_.empty() && bytes_[0] == '*'; }
  Record& set_deleted(bool deleted = true);

  // The field's bytes as text with trailing blanks and NULs removed; any type.
  std::string_view text(FieldId field) const;
  // 'N' and 'F' fields: the number; nullopt when blank or all "*".
  std::optional<double> number(FieldId field) const;
  // 'D' fields (YYYYMMDD): the date; nullopt when blank or all zero.
  std::optional<std::chrono::year_month_day> date(FieldId field) const;
  // 'L' fields: true for T, t, Y, y; false for F, f, N, n; nullopt for "?" and blank.
  std::optional<bool> logical(FieldId field) const;

  // 'C' fields: the text, padded with blanks; longer than the field is
  // refused unless only blanks are beyond it.
  Record& set(FieldId field, std::string_view text);
  Record& set(FieldId field, const char* text) { return set(field, std::string_view(text)); }
  Record& set(FieldId field, const std::string& text) { return set(field, std::string_view(text)); }
  // 'N' and 'F' fields: the value rounded to the field's decimals (half
  // away from zero), then written through the library's numeric field text
  // (FormatNumberText). Digits the field cannot hold, infinities and NaN
  // are refused, never cut.
  Record& set(FieldId field, double value);
  template <std::integral Integer>
  requires(!std::same_as<Integer, bool>) Record& set(FieldId field, Integer value) {
    if constexpr (std::is_signed_v<Integer>) {
      return set_integer(field, static_cast<long long>(value));
    } else {
      return set_unsigned(field, static_cast<unsigned long long>(value));
    }
  }
  // 'D' fields: a valid date of the years 0 to 9999.
  Record& set(FieldId field, std::chrono::year_month_day date);
  // 'L' fields: T or F.
  Record& set(FieldId field, bool value);
  // Any field: blanks, which every type reads as no value.
  Record& clear(FieldId field);

  // The record image, delete mark first, exactly the table's record length.
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  std::span<std::uint8_t> mutable_bytes() noexcept { return bytes_; }

  // The field layout of the record's table (empty for a record of no table).
  std::span<const Field> fields() const noexcept;

 private:
  friend struct detail::RecordAccess;
  Record& set_integer(FieldId field, long long value);
  Record& set_unsigned(FieldId field, unsigned long long value);

  std::shared_ptr<detail::TableBinding> table_;
  std::vector<std::uint8_t> bytes_;
  RecordNumber number_ = 0;
};

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

enum class OpenMode { ReadOnly, ReadWrite };

class Index;
struct PackOptions;

// An open data file. Move-only; the destructor closes it (after the indexes
// opened on it), which writes the header with the record count, so other
// readers see every record appended, also after an early return or an
// exception. close() does the same and reports a failure.
class Table {
 public:
  class iterator;

  // Creates the data file (refused when it exists: Error 230) and opens it
  // read-write. Field names must be 1 to 10 characters and distinct in any
  // letter case; a numeric field needs fewer decimals than its length, a
  // date field length 8 and a logical field length 1 (Error 245). A file
  // that the creation left half-written is removed.
  // open(): ReadWrite is the one writer (Error 32 when another program or
  // object has the table open for writing, or holds it for a pack or a
  // rebuild); ReadOnly reads beside a writer (Error 32 only while a pack or
  // rebuild holds the table). Indexes opened on the table share as it does.
  static Table create(Library& library, std::string_view path, const std::vector<Field>& fields);
  [[nodiscard]] static Table open(Library& library, std::string_view path,
                                  OpenMode mode = OpenMode::ReadWrite);

  Table(Table&& other) noexcept = default;
  Table& operator=(Table&& other) noexcept;
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  std::span<const Field> fields() const;
  // The field named or placed so; Error 248 when there is none.
  const Field& field(FieldId field) const;
  const std::string& path() const;
  bool read_only() const;
  bool is_open() const noexcept;

  // The number of records, deleted ones included.
  std::size_t size() const;
  // Bytes of a record image, delete mark included.
  std::size_t record_length() const;
  // A blank record of this table.
  Record record() const { return Record(*this); }

  // Writes record after the last one and adds its key to every index
  // opened on this table; returns its number. When an index cannot take the
  // key, the keys already added are removed and the record is not counted.
  RecordNumber append(const Record& record);
  // Record n (1 to size()), deleted or not.
  Record read(RecordNumber n) const;
  // The same into an existing record, whose buffer is reused.
  void read(RecordNumber n, Record& into) const;
  // Records first to first + count - 1 as their images one after another,
  // in one read of the file: for scans that take many records at a time.
  // Fills the first count * record_length() bytes of into and nothing else;
  // count 0 reads nothing. Error 224 unless all those records are among 1
  // to size(), 246 when into is shorter, 247 when they end beyond a 32-bit
  // offset; the statuses of ReadBlock.
  void read_block(RecordNumber first, std::size_t count, std::span<std::uint8_t> into) const;
  // Rewrites record n (delete mark included) and moves its entry in every
  // index opened on this table to its new key (ReplaceKey). When an index
  // cannot follow, the indexes already moved and the record are put back.
  void update(RecordNumber n, const Record& record);
  // Sets or clears the delete mark of record n; its index entries stay
  // until pack().
  void erase(RecordNumber n);
  void restore(RecordNumber n);

  // Writes the header and the index headers and commits the files; the
  // table stays open. Nothing to do for a table opened read-only.
  void flush();
  // Closes the indexes opened on this table, then the table.
  void close();

  // Record order, 1 to size(); deleted records included.
  iterator begin() const;
  iterator end() const;

  // The handle of the handle API, for queries it offers and this layer
  // does not; valid while the table is open.
  TableHandle handle() const;

 private:
  friend class Record;
  friend class Index;
  friend void pack(Table& table, std::span<Index* const> indexes, const PackOptions& options);
  explicit Table(std::shared_ptr<detail::TableBinding> binding) : binding_(std::move(binding)) {}

  std::shared_ptr<detail::TableBinding> binding_;
};

namespace detail {
// What the iterators over records have in common: they are bidirectional,
// hold the record they stand on (as std::istream_iterator holds its value)
// and give it as a const Record&, which lasts until that iterator moves.
template <typename Derived>
class RecordIterator {
 public:
  using iterator_concept = std::bidirectional_iterator_tag;
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = Record;
  using difference_type = std::ptrdiff_t;
  using pointer = const Record*;
  using reference = const Record&;

  Derived operator++(int) {
    Derived before = self();
    ++self();
    return before;
  }
  Derived operator--(int) {
    Derived before = self();
    --self();
    return before;
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};
}  // namespace detail

// Walks a table in record order.
class Table::iterator : public detail::RecordIterator<Table::iterator> {
 public:
  iterator() = default;
  reference operator*() const noexcept { return record_; }
  pointer operator->() const noexcept { return &record_; }
  iterator& operator++();
  iterator& operator--();
  using RecordIterator::operator++;
  using RecordIterator::operator--;
  friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.n_ == b.n_; }

 private:
  friend class Table;
  iterator(std::shared_ptr<detail::TableBinding> table, RecordNumber n);
  void load();

  std::shared_ptr<detail::TableBinding> table_;
  RecordNumber n_ = 0;
  Record record_;
};

// ---------------------------------------------------------------------------
// Indexes
// ---------------------------------------------------------------------------

namespace detail {
// Where an index iterator stands: on an entry, known by its engine key
// (user key and sequence number, unique in the index), or past either end.
// Every step first puts the index's one cursor where the iterator stands
// (a search by that key, skipped when the cursor is already there), so that
// any number of iterators can walk the same index; one whose entry was
// removed or moved meanwhile goes on from the place its key had.
class IndexPosition {
 public:
  enum class Place : unsigned char { PastLast, Entry, BeforeFirst };

  IndexPosition() = default;
  const Record& record() const noexcept { return record_; }
  // The user key of the entry (without its sequence number).
  std::string_view key() const noexcept;
  friend bool operator==(const IndexPosition& a, const IndexPosition& b) noexcept {
    return a.place_ == b.place_ && (a.place_ != Place::Entry || a.key_ == b.key_);
  }

 protected:
  IndexPosition(std::shared_ptr<IndexBinding> index, Place place);
  // One entry towards the end (forward) or towards the beginning.
  void step(bool forward);

 private:
  friend class korval::Index;
  void arrive(StatusCode status, Place passed, const char* action);

  std::shared_ptr<IndexBinding> index_;
  Place place_ = Place::PastLast;
  std::string key_;
  Record record_;
};

// Forward (key order) or backward over an index.
template <bool Backward>
class IndexIterator : public IndexPosition, public RecordIterator<IndexIterator<Backward>> {
 public:
  IndexIterator() = default;
  const Record& operator*() const noexcept { return record(); }
  const Record* operator->() const noexcept { return &record(); }
  IndexIterator& operator++() {
    step(!Backward);
    return *this;
  }
  IndexIterator& operator--() {
    step(Backward);
    return *this;
  }
  using RecordIterator<IndexIterator<Backward>>::operator++;
  using RecordIterator<IndexIterator<Backward>>::operator--;
  friend bool operator==(const IndexIterator& a, const IndexIterator& b) noexcept {
    return static_cast<const IndexPosition&>(a) == static_cast<const IndexPosition&>(b);
  }

 private:
  friend class korval::Index;
  explicit IndexIterator(IndexPosition position) : IndexPosition(std::move(position)) {}
};
// A stretch of entries of an index, as a range for range-for, the standard
// algorithms and the views. Its iterators stay valid after it is gone. Not
// std::ranges::subrange, which clang 14 cannot compile with libstdc++ 12.
template <typename Iterator>
class IndexRange : public std::ranges::view_base {
 public:
  IndexRange() = default;
  IndexRange(Iterator first, Iterator last) : first_(std::move(first)), last_(std::move(last)) {}
  Iterator begin() const { return first_; }
  Iterator end() const { return last_; }
  bool empty() const { return first_ == last_; }

 private:
  Iterator first_;
  Iterator last_;
};
}  // namespace detail

// An open index file on an open table. Move-only; the destructor closes it.
// Only the indexes open on a table are kept in step by its append() and
// update(); an index file left closed falls behind and needs rebuild().
//
// Lookups take the key as the user types it: it is padded with blanks to
// the index's key length and folded to upper case where the key expression
// folds (UPPER), as the index makes keys from records; blanks beyond the key
// length are ignored, anything else there is refused (Error 221). A key over
// a numeric field is the field's text as stored, right-aligned; key_of()
// gives the key of any record.
//
// Iterators are bidirectional and hold the record they stand on (see
// RecordIterator above). For that reason, walk backwards with reversed(), not with
// std::reverse_iterator or std::views::reverse, which hand out a reference
// into an iterator they have already destroyed. Records marked deleted are
// included; Record::deleted() tells.
class Index {
 public:
  using iterator = detail::IndexIterator<false>;
  using reverse_iterator = detail::IndexIterator<true>;

  // Creates the index file on table (refused when it exists: Error 230) and
  // fills it from the table's records by the sort build; then open. The
  // index is built beside path (building_path) and renamed into place only
  // when whole, so that path never names a part of it; a failure leaves no
  // file. The table is only read: it may be open read-only, and then the
  // index is open read-only too. No other program may write the table
  // while its records are read (Error 32 when one has it open for writing).
  // Expressions such as "upper(partno)" or "partno+desc" name the table's
  // fields (Error 240 when rejected, 221 when the key is not 1 to 62 bytes).
  static Index create(Table& table, std::string_view path, std::string_view expression);
  // Opens an index file of table, read-only when the table is.
  [[nodiscard]] static Index open(Table& table, std::string_view path);

  Index(Index&& other) noexcept = default;
  Index& operator=(Index&& other) noexcept;
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  const std::string& path() const;
  bool is_open() const noexcept;
  // The key expression in upper case, as stored.
  std::string expression() const;
  // Bytes of a key (without the sequence number), 1 to 62.
  int key_length() const;
  // Entries in the index.
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // The key the index makes of record.
  std::string key_of(const Record& record) const;

  iterator begin() const;
  iterator end() const;
  // Backward: from the last entry to the first.
  detail::IndexRange<reverse_iterator> reversed() const;

  // The first entry (of its duplicates) whose key equals key, else end().
  iterator find(std::string_view key) const;
  // The first entry whose key is not less than key.
  iterator lower_bound(std::string_view key) const;
  // The first entry whose key is greater than key.
  iterator upper_bound(std::string_view key) const;
  // Every entry whose key equals key.
  detail::IndexRange<iterator> equal_range(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != end(); }

  // Builds the index anew from its table by the sort build beside the file
  // (building_path) and renames the result over the old file, which path
  // names until then; after a failure the old file is in place and open.
  // Only the new file is written, so the table and the index may be open
  // read-only. The index must be open nowhere else, in this program or
  // another, and the table open for writing nowhere else (Error 32 before
  // anything is written); the old file stays held until the new one has its
  // name, so no other program writes to it meanwhile.
  void rebuild();
  // Reads the whole index and its table and reports what it finds
  // (CheckIndex); report.firstFault is empty when the index is sound. A
  // damaged index is an answer here, not an Error.
  [[nodiscard]] IndexCheckReport check() const;

  // Writes the index header and commits the file.
  void flush();
  void close();

  // The handle of the handle API, for queries this layer does not offer.
  // An operation through it that moves the cursor or changes the index is
  // not seen by this layer's iterators; use it to read only.
  IndexHandle handle() const;

 private:
  friend void pack(Table& table, std::span<Index* const> indexes, const PackOptions& options);
  explicit Index(std::shared_ptr<detail::IndexBinding> binding) : binding_(std::move(binding)) {}
  iterator search(std::string_view key, int mode) const;

  std::shared_ptr<detail::IndexBinding> binding_;
};

// ---------------------------------------------------------------------------
// Pack
// ---------------------------------------------------------------------------

// What pack() does with the old files: deleted, or with backup_suffix (say
// ".bak") kept under their names with it added, which must not be taken
// (Error 230 before anything is written).
struct PackOptions {
  std::string backup_suffix;
};

// Removes the records marked deleted: writes the live records, renumbered
// from 1 in their order, into a new data file beside the table, builds each
// index anew for it, then puts all the new files in place of the old ones
// (see place_new_file below: each name holds its old file or its new one at
// every moment) and reopens table and indexes, which stay usable; record
// numbers read before are stale. A failure on the way leaves all the old
// files in place, open again, and no new one. Every index opened on the
// table must be given (an index left out would no longer match) and every
// index given must be one of them; otherwise std::invalid_argument before
// anything is written. The old files are only read, never written, so a
// table opened read-only is packed too and stays read-only; one opened
// read-write has its header written first. The table and every index must
// be open nowhere else, in this program or another (Error 32 naming the file
// before anything is written), and stay held so until the new files have
// their names, so that no other program writes to an old file meanwhile.
// Should another program open a new file in the moment before pack() opens
// it again, that reopening can answer Error 32, the new files being in place.
void pack(Table& table, std::span<Index* const> indexes, const PackOptions& options = {});
template <std::same_as<Index>... Indexes>
void pack(Table& table, Indexes&... indexes) {
  Index* const list[] = {&indexes..., nullptr};
  pack(table, std::span<Index* const>(list, sizeof...(indexes)));
}

// ---------------------------------------------------------------------------
// Files put in place whole
// ---------------------------------------------------------------------------

// Index::create, Index::rebuild and pack write each new file beside the
// file it is to become, under building_path(), commit it to disk, and only
// then rename it into place in one step: at every moment a name holds its
// old file or the whole new one, never neither and never part of one, also
// after a power cut. The index files they build are held open, deny-all,
// from their creation until they have their names (BuildIndexBySortHeld),
// so no other program opens or replaces them meanwhile; a run building the
// same file at the same time is refused (Error 32, "another program is
// building it"). A file left under building_path() by a run that stopped
// (no program has it open) is replaced by the next build there. Through a
// symbolic link, the file the link names is replaced and the link stays.

// The name beside path under which its new file is built: path + ".$$$".
// Programs can watch it grow to show progress.
std::string building_path(std::string_view path);

// Puts a new file that a program built itself (building_path(path), for
// example) in place at path, which must not exist: commits it to disk, then
// renames it. Error 230 when path exists; nothing is renamed then.
void place_new_file(std::string_view built, std::string_view path);

}  // namespace korval

template <typename Iterator>
inline constexpr bool std::ranges::enable_borrowed_range<korval::detail::IndexRange<Iterator>> =
    true;

#endif  // KORVAL_HPP
