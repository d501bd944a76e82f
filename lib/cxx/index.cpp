// Index: opening, creating, rebuilding, checking and closing an index file
// on a table.
#include <algorithm>
#include <charconv>
#include <string>

#include "cxx/bindings.h"

namespace korval {
namespace detail {
namespace {

// The key segments of a descriptor such as 'A1:8''@9:20': bytes of the
// key, in order, each folded to upper case when bit 0 of its flag is set.
std::vector<KeySegment> Segments(std::string_view descriptor, std::size_t keyLength) {
  std::vector<KeySegment> segments;
  std::size_t at = 0;
  std::size_t keyOffset = 0;
  while (at + 1 < descriptor.size() && descriptor[at] == '\'') {
    const std::size_t colon = descriptor.find(':', at);
    const std::size_t close = descriptor.find('\'', at + 1);
    if (colon == std::string_view::npos || close == std::string_view::npos || colon > close) break;
    std::size_t length = 0;
    std::from_chars(descriptor.data() + colon + 1, descriptor.data() + close, length);
    if (keyOffset >= keyLength) break;
    length = std::min(length, keyLength - keyOffset);
    segments.push_back({keyOffset, length, (descriptor[at + 1] & 1) != 0});
    keyOffset += length;
    at = close + 1;
  }
  return segments;
}

void LoadKeyLayout(IndexBinding& index) {
  std::int16_t keyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle file = 0;
  Check(CheckIndexHandle(index.handle, keyLength, keyCount, file), index.path, "open");
  std::string descriptor;
  Check(GetKeyDescriptorText(index.handle, descriptor), index.path, "open");
  index.keyLength = static_cast<std::size_t>(std::max<std::int16_t>(keyLength, 0));
  index.segments = Segments(descriptor, index.keyLength);
}

}  // namespace

void IndexBinding::require_open(std::string_view action) const {
  const Session& current = CurrentSession();
  if (!current.live || current.id != session) {
    Fail(Status::NotInitialised, path, action, "the Library it was opened under has ended");
  }
  if (!open) Fail(Status::SlotNotInUse, path, action, "the index is closed");
}

IndexBinding& Bound(const std::shared_ptr<IndexBinding>& index, std::string_view action) {
  if (!index) Fail(Status::SlotNotInUse, {}, action, "the index was moved from");
  index->require_open(action);
  return *index;
}

void OpenIndexBinding(IndexBinding& index) {
  TableBinding& table = *index.table;
  const IndexHandle handle = ClaimIndexSlot(index.path);
  const StatusCode opened =
      OpenIndex(index.path, handle, table.handle, OpenModeFor(table.readOnly));
  if (opened != 0) {
    // A failure after the header was read leaves the slot open without a
    // usable key descriptor.
    std::int16_t keyLength = 0;
    std::int32_t keyCount = 0;
    FileHandle file = 0;
    std::string detail;
    if (CheckIndexHandle(handle, keyLength, keyCount, file) == 0) {
      std::string expression;
      if (opened == Status::KeyExpressionRejected && GetKeyExpression(handle, expression) == 0) {
        detail = "its key expression " + expression + " does not fit the fields of " + table.path;
      }
      CloseIndex(handle);
    }
    if (detail.empty()) CheckOpen(opened, index.path, table.readOnly);
    Fail(opened, index.path, "open", detail);
  }
  index.session = CurrentSession().id;
  index.handle = handle;
  index.open = true;
  index.cursorKnown = false;
  table.indexes.push_back(&index);
  try {
    LoadKeyLayout(index);
  } catch (...) {
    CloseIndexBinding(index);
    throw;
  }
}

StatusCode CloseIndexBinding(IndexBinding& index) {
  if (!index.open) return 0;
  std::erase(index.table->indexes, &index);
  index.open = false;
  index.cursorKnown = false;
  const Session& session = CurrentSession();
  if (!session.live || session.id != index.session) return 0;
  const StatusCode closed = CloseIndex(index.handle);
  // An index opened read-only cannot have its header written; nothing is lost.
  return index.table->readOnly ? 0 : closed;
}

BuiltFile BuildBySort(IndexHandle templateIndex, TableHandle table, const std::string& target,
                      std::string_view action) {
  const std::string built = building_path(target);
  FileHandle held = 0;
  const StatusCode status = BuildIndexBySortHeld(templateIndex, table, built, held);
  if (status == Status::SharingViolation) {
    // The new file of another run: it is not this run's to remove.
    Fail(status, target, action, "another program is building it: " + built + " is open there");
  }
  if (status != 0) {
    RemoveIfPresent(built);
    Fail(status, target, action);
  }
  return BuiltFile(held);
}

}  // namespace detail

namespace {

// Puts the file built beside an open index in its place and opens it. The
// old file stays open, held to itself, until the new one has its name, so
// that no other program opens it meanwhile and writes where no one will
// look; after a failure to replace it, it is in place and open as before.
void ReplaceOpenIndex(detail::IndexBinding& index, const std::string& file,
                      detail::BuiltFile& built, detail::SharingHold& hold) {
  try {
    detail::ReplaceFiles({file}, {built.handle()});
  } catch (...) {
    detail::RemoveIfPresent(building_path(file));
    throw;
  }
  built.Release();
  hold.Forget(detail::FileOf(index));
  // The header is on disk since the flush: a close that fails loses nothing.
  detail::CloseIndexBinding(index);
  detail::OpenIndexBinding(index);
}

// Error 32 when another run is building file (its new file beside it is
// open); a file there that no one holds is a leftover, which the build
// replaces.
void RefuseWhileBuiltElsewhere(const std::string& path, const std::string& file) {
  constexpr std::int16_t kReadDenyAll = 0x10;
  const std::string built = building_path(file);
  FileHandle handle = 0;
  std::int32_t size = 0;
  const StatusCode opened = OpenFile(built + '\0', kReadDenyAll, handle, size);
  if (opened == 0) CloseFile(handle);
  if (opened == Status::SharingViolation) {
    detail::Fail(opened, path, "create",
                 "another program is building it: " + built + " is open there");
  }
}

// No other program may write the table's records while a build reads them.
void HoldRecordsStill(detail::SharingHold& hold, const detail::TableBinding& table,
                      std::string_view action) {
  hold.Take(detail::FileOf(table), table.readOnly, detail::SharingHold::kNoWriters, table.path,
            action);
}

}  // namespace

Index Index::open(Table& table, std::string_view path) {
  detail::Bound(table.binding_, "open an index");
  auto binding = std::make_shared<detail::IndexBinding>();
  binding->path = std::string(path);
  binding->table = table.binding_;
  detail::OpenIndexBinding(*binding);
  return Index(std::move(binding));
}

Index Index::create(Table& table, std::string_view path, std::string_view expression) {
  detail::TableBinding& owner = detail::Bound(table.binding_, "create an index");
  auto binding = std::make_shared<detail::IndexBinding>();
  binding->path = std::string(path);
  binding->table = table.binding_;
  if (FileExists(binding->path) == -1) {
    detail::Fail(Status::FileAlreadyExists, binding->path, "create");
  }
  detail::SharingHold hold;
  HoldRecordsStill(hold, owner, "create an index");
  // Through a symbolic link that names no file yet, the file it names is made.
  const std::string file = detail::LinkedFile(binding->path, "create");
  RefuseWhileBuiltElsewhere(binding->path, file);
  // The sort build takes the key expression and the header from an empty
  // index, made beside the new one and removed after the build. The new
  // index is built under another name too and renamed into place whole.
  detail::IndexBinding keyTemplate;
  keyTemplate.path = binding->path + ".$key";
  keyTemplate.table = table.binding_;
  detail::RemoveIfPresent(keyTemplate.path);
  std::string text(expression);
  const StatusCode created = CreateIndex(keyTemplate.path, text, owner.handle);
  if (created != 0) {
    detail::RemoveIfPresent(keyTemplate.path);
    detail::Fail(created, binding->path, "create", "key expression \"" + text + "\"");
  }
  bool building = false;
  bool placed = false;
  try {
    detail::OpenIndexBinding(keyTemplate);
    // Another run creating the same index may have put its own template
    // under the same name in the moment before it was opened.
    std::string stored;
    detail::Check(GetKeyExpression(keyTemplate.handle, stored), binding->path, "create");
    if (stored != text) {
      detail::Fail(Status::SharingViolation, binding->path, "create",
                   "another program is creating it at the same time");
    }
    detail::BuiltFile built = detail::BuildBySort(keyTemplate.handle, owner.handle, file, "create");
    building = true;
    detail::CloseIndexBinding(keyTemplate);
    detail::RemoveIfPresent(keyTemplate.path);
    detail::PlaceNewFile(building_path(file), built.handle(), file);
    placed = true;
    built.Release();
    detail::OpenIndexBinding(*binding);
  } catch (...) {
    detail::CloseIndexBinding(keyTemplate);
    detail::RemoveIfPresent(keyTemplate.path);
    // A failed create leaves no file behind, not even a whole one; a file
    // another run is building is that run's.
    if (placed) {
      detail::RemoveIfPresent(file);
    } else if (building) {
      detail::RemoveIfPresent(building_path(file));
    }
    throw;
  }
  return Index(std::move(binding));
}

Index& Index::operator=(Index&& other) noexcept {
  if (this != &other) {
    if (binding_) detail::CloseIndexBinding(*binding_);
    binding_ = std::move(other.binding_);
  }
  return *this;
}

Index::~Index() {
  if (binding_) detail::CloseIndexBinding(*binding_);
}

void Index::close() {
  detail::IndexBinding& index = detail::Bound(binding_, "close");
  detail::Check(detail::CloseIndexBinding(index), index.path, "close");
}

void Index::flush() {
  detail::IndexBinding& index = detail::Bound(binding_, "flush");
  if (index.table->readOnly) return;
  detail::Check(FlushIndex(index.handle, 1), index.path, "flush");
}

void Index::rebuild() {
  detail::IndexBinding& index = detail::Bound(binding_, "rebuild");
  detail::SharingHold hold;
  hold.Take(detail::FileOf(index), index.table->readOnly, detail::SharingHold::kAlone, index.path,
            "rebuild");
  HoldRecordsStill(hold, *index.table, "rebuild");
  // Whichever file stays after a failure must hold everything written so
  // far; an index opened read-only has nothing unwritten.
  if (!index.table->readOnly) detail::Check(FlushIndex(index.handle, 1), index.path, "rebuild");
  index.cursorKnown = false;
  // Through a symbolic link, the file it names is replaced and the link stays.
  const std::string file = detail::LinkedFile(index.path, "rebuild");
  detail::BuiltFile built = detail::BuildBySort(index.handle, index.table->handle, file, "rebuild");
  ReplaceOpenIndex(index, file, built, hold);
}

IndexCheckReport Index::check() const {
  detail::IndexBinding& index = detail::Bound(binding_, "check");
  index.cursorKnown = false;
  IndexCheckReport report;
  const StatusCode checked = CheckIndex(index.handle, index.table->handle, report);
  if (checked != 0 && checked != Status::IndexDamaged) detail::Fail(checked, index.path, "check");
  return report;
}

bool Index::is_open() const noexcept {
  const detail::Session& session = detail::CurrentSession();
  return binding_ && binding_->open && session.live && session.id == binding_->session;
}

const std::string& Index::path() const {
  if (!binding_) detail::Fail(Status::SlotNotInUse, {}, "path", "the index was moved from");
  return binding_->path;
}

std::string Index::expression() const {
  const detail::IndexBinding& index = detail::Bound(binding_, "expression");
  std::string text;
  detail::Check(GetKeyExpression(index.handle, text), index.path, "expression");
  return text;
}

int Index::key_length() const {
  return static_cast<int>(detail::Bound(binding_, "key_length").keyLength);
}

std::size_t Index::size() const {
  const detail::IndexBinding& index = detail::Bound(binding_, "size");
  std::int16_t keyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle file = 0;
  detail::Check(CheckIndexHandle(index.handle, keyLength, keyCount, file), index.path, "size");
  return static_cast<std::size_t>(std::max(keyCount, 0));
}

IndexHandle Index::handle() const { return detail::Bound(binding_, "handle").handle; }

}  // namespace korval
