// What binds the objects of the C++ layer to the handle API: one binding per
// open table and per open index, shared with the records and iterators that
// need the table's layout or the index's cursor after the object moved.
#ifndef KORVAL_CXX_BINDINGS_H
#define KORVAL_CXX_BINDINGS_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korval.hpp"

namespace korval::detail {

// The life of the Library object that the layer's handles belong to.
struct Session {
  std::uint64_t id = 0;  // raised by every Library; 0 before the first
  bool live = false;
  Library::Limits limits;
  int openTables = 0;
};
Session& CurrentSession();

struct IndexBinding;

struct TableBinding {
  std::uint64_t session = 0;
  TableHandle handle = -1;
  bool open = false;
  bool readOnly = false;
  std::string path;
  std::vector<Field> fields;
  std::int16_t recordLength = 0;
  // Indexes opened on the table through this layer, kept in step by
  // append and update and closed before the table.
  std::vector<IndexBinding*> indexes;
  // The previous image of a record that update() rewrites, reused.
  std::vector<std::uint8_t> previous;

  // Throws unless the table is open under the live Library.
  void require_open(std::string_view action) const;
  void require_writable(std::string_view action) const;
  // The position of a field in fields; Error 248 when there is none.
  std::size_t resolve(const FieldId& field, std::string_view action) const;
};

// One key segment: bytes of the key and whether the index folds them to
// upper case.
struct KeySegment {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool folded = false;
};

struct IndexBinding {
  std::uint64_t session = 0;
  IndexHandle handle = -1;
  bool open = false;
  std::string path;
  std::shared_ptr<TableBinding> table;
  std::size_t keyLength = 0;  // user key bytes, without the sequence number
  std::vector<KeySegment> segments;
  // The engine key of the entry the index's cursor stands on after the
  // last step made through this layer; cursorKnown is false when anything
  // else may have moved it.
  std::string cursorKey;
  bool cursorKnown = false;
  // The user's key made into the index's form, reused.
  std::string searchKey;

  void require_open(std::string_view action) const;
};

// The binding behind an object, which must be open under the live Library:
// Error 222 for an object moved from or closed, 233 after its Library ended.
TableBinding& Bound(const std::shared_ptr<TableBinding>& table, std::string_view action);
IndexBinding& Bound(const std::shared_ptr<IndexBinding>& index, std::string_view action);

[[noreturn]] void Fail(StatusCode status, const std::string& file, std::string_view action,
                       std::string_view detail = {});
// Throws the Error of an open that failed, saying for 32 why the file's
// other opener refused it.
void CheckOpen(StatusCode status, const std::string& file, bool readOnly);
inline void Check(StatusCode status, const std::string& file, std::string_view action) {
  if (status != 0) Fail(status, file, action);
}

// The layer's open modes: one writer at a time, readers beside it. A table
// or index opened read/write denies writing to every other open (0x22); one
// opened read-only denies nothing (0x40).
std::int16_t OpenModeFor(bool readOnly);

// The sharing bits a file has while it is not held for something more.
std::int16_t UsualSharing(bool readOnly);

// The file handle behind an open table or index.
FileHandle FileOf(const TableBinding& table);
FileHandle FileOf(const IndexBinding& index);

// Sharing stronger than a file's usual one for the length of an operation:
// deny-all (the file to itself: pack, rebuild) or deny-write (its records
// staying as they are while a build reads them). The destructor gives each
// file held its usual sharing back.
class SharingHold {
 public:
  static constexpr std::int16_t kAlone = 0x10;
  static constexpr std::int16_t kNoWriters = 0x20;

  SharingHold() = default;
  ~SharingHold();
  SharingHold(const SharingHold&) = delete;
  SharingHold& operator=(const SharingHold&) = delete;

  // Gives the open file of path the sharing wanted; Error 32 naming path,
  // the action and what it needs, when another open of the file refuses it.
  void Take(FileHandle file, bool readOnly, std::int16_t wanted, const std::string& path,
            std::string_view action);
  // Stops holding a file that is about to be closed.
  void Forget(FileHandle file);

 private:
  struct Held {
    FileHandle file;
    std::int16_t usual;
  };
  std::vector<Held> held_;
};

// Slots for new tables and indexes; Error 225 naming the limit when none is left.
TableHandle ClaimTableSlot(const std::string& path);
IndexHandle ClaimIndexSlot(const std::string& path);

// Refuses field definitions that the data file cannot hold or that would
// make fields by name ambiguous (Error 245).
void CheckFieldDefinitions(const std::vector<Field>& fields, const std::string& path);
// Reads the field layout of the open table into its binding.
void LoadFields(TableBinding& table);

// Opens path into a table binding (slot, layout); throws, leaving nothing open.
void OpenTableBinding(TableBinding& table);
// Closes the table after its indexes; the first failure, 0 when none (a
// read-only table's header that cannot be written does not count).
StatusCode CloseTableBinding(TableBinding& table);
// Opens path into an index binding on its table and registers it there.
void OpenIndexBinding(IndexBinding& index);
// Closes the index and unregisters it; the status of CloseIndex.
StatusCode CloseIndexBinding(IndexBinding& index);

// A new file built beside its target and held open (deny-all) from its
// creation until it has its target's name, so that no other program can
// open or replace it meanwhile; closed when the object goes (or Release).
class BuiltFile {
 public:
  BuiltFile() = default;
  explicit BuiltFile(FileHandle handle) : handle_(handle) {}
  BuiltFile(BuiltFile&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  BuiltFile& operator=(BuiltFile&&) = delete;
  BuiltFile(const BuiltFile&) = delete;
  BuiltFile& operator=(const BuiltFile&) = delete;
  ~BuiltFile() { Release(); }
  // 0 for a file that is not held.
  FileHandle handle() const { return handle_; }
  void Release() {
    if (handle_ != 0) CloseFile(handle_);
    handle_ = 0;
  }

 private:
  FileHandle handle_ = 0;
};

// Puts the new file built beside each target (building_path) in its place,
// all or none: every target names its old file or its new one at every
// moment, and after a failure every target is as it was and the new files
// are still beside them (Error with the failing status). held gives, for
// each target, the handle its new file is held open by (committed through
// it), or 0 for one that is committed by opening it. The old files are kept
// as target + backupSuffix when it is not empty, else deleted.
void ReplaceFiles(const std::vector<std::string>& targets, const std::vector<FileHandle>& held,
                  std::string_view backupSuffix = {});
// Renames the whole new file built to target, which must not exist (Error
// 230); held as for ReplaceFiles.
void PlaceNewFile(const std::string& built, FileHandle held, const std::string& target);
// The file path names, symbolic links followed: new files are built beside
// it and put in its place, so that a link stays a link (Error when the
// links cannot be read).
std::string LinkedFile(const std::string& path, std::string_view action);
// Removes a file when it exists; for temporary files.
void RemoveIfPresent(const std::string& path);
// Builds the index of table by the sort build from the open index
// templateIndex into building_path(target), held; after a failure nothing
// of it is left (Error naming target; 32 when another program is building
// the same target).
BuiltFile BuildBySort(IndexHandle templateIndex, TableHandle table, const std::string& target,
                      std::string_view action);

// Grants the layer's code access to a Record's parts.
struct RecordAccess {
  static void bind(Record& record, const std::shared_ptr<TableBinding>& table) {
    if (record.table_ != table) record.table_ = table;
    record.bytes_.resize(static_cast<std::size_t>(table->recordLength));
  }
  static std::vector<std::uint8_t>& bytes(Record& record) { return record.bytes_; }
  static void set_number(Record& record, RecordNumber n) { record.number_ = n; }
  static const TableBinding* table(const Record& record) { return record.table_.get(); }

  // Where a field lies in a record: its table and its definition. Error 222
  // for a record of no table, 248 for no such field.
  struct FieldPlace {
    const TableBinding& table;
    const Field& field;
  };
  static FieldPlace locate(const Record& record, const FieldId& field, std::string_view action);
};

// A record must have the layout of the table it is written to or keyed
// for; std::invalid_argument otherwise.
void RequireLayout(const TableBinding& table, const Record& record);

// Error 251 for field of record: what is wrong with the value.
[[noreturn]] void FailValue(const RecordAccess::FieldPlace& place, std::string_view action,
                            std::string_view fault);

}  // namespace korval::detail

#endif
