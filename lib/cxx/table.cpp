// Table: opening, creating, closing and flushing a data file, and what an
// open table tells about itself.
#include <algorithm>
#include <string>

#include "cxx/bindings.h"

namespace korval {
namespace detail {

void TableBinding::require_open(std::string_view action) const {
  const Session& current = CurrentSession();
  // The session test comes first. A binding opened under an earlier Library fails as
  // NotInitialised even while its open flag is still set.
  if (!current.live || current.id != session) {
    Fail(Status::NotInitialised, path, action, "the Library it was opened under has ended");
  }
  if (!open) Fail(Status::SlotNotInUse, path, action, "the table is closed");
}

void TableBinding::require_writable(std::string_view action) const {
  require_open(action);
  if (readOnly) Fail(Status::AccessDenied, path, action, "the table is open read-only");
}

void OpenTableBinding(TableBinding& table) {
  const TableHandle handle = ClaimTableSlot(table.path);
  // The slot is claimed before the open. The binding's state and the open-table count are recorded
  // before LoadFields, so that a LoadFields failure can go through CloseTableBinding, which closes
  // the handle and lowers the count again.
  CheckOpen(OpenTable(table.path, handle, OpenModeFor(table.readOnly)), table.path, table.readOnly);
  Session& session = CurrentSession();
  table.session = session.id;
  table.handle = handle;
  table.open = true;
  ++session.openTables;
  try {
    LoadFields(table);
  } catch (...) {
    CloseTableBinding(table);
    throw;
  }
}

StatusCode CloseTableBinding(TableBinding& table) {
  const Session& session = CurrentSession();
  // A binding from an ended session is only marked closed and reports success. Its handle is not
  // closed here.
  if (!table.open || !session.live || session.id != table.session) {
    table.open = false;
    return 0;
  }
  StatusCode first = 0;
  // Each CloseIndexBinding call must take its index out of table.indexes, or this loop never ends.
  while (!table.indexes.empty()) {
    const StatusCode closed = CloseIndexBinding(*table.indexes.back());
    // Only the first failing status is kept; later ones go unreported.
    if (first == 0) first = closed;
  }
  const StatusCode closed = CloseTable(table.handle);
  table.open = false;
  // The count drops even when CloseTable failed, since the binding is marked closed either way.
  --CurrentSession().openTables;
  // A table opened read-only cannot have its header written; nothing is lost.
  if (first == 0 && !table.readOnly) first = closed;
  return first;
}

TableBinding& Bound(const std::shared_ptr<TableBinding>& table, std::string_view action) {
  if (!table) Fail(Status::SlotNotInUse, {}, action, "the table was moved from");
  table->require_open(action);
  return *table;
}

}  // namespace detail

namespace {

std::shared_ptr<detail::TableBinding> NewBinding(std::string_view path, bool readOnly) {
  auto binding = std::make_shared<detail::TableBinding>();
  binding->path = std::string(path);
  binding->readOnly = readOnly;
  return binding;
}

}  // namespace

// The Library argument is not read; the session is found through CurrentSession.
Table Table::open(Library&, std::string_view path, OpenMode mode) {
  auto binding = NewBinding(path, mode == OpenMode::ReadOnly);
  detail::OpenTableBinding(*binding);
  return Table(std::move(binding));
}

Table Table::create(Library&, std::string_view path, const std::vector<Field>& fields) {
  auto binding = NewBinding(path, false);
  // Definitions are checked before any file is touched, so a bad definition leaves the disk as it
  // was.
  detail::CheckFieldDefinitions(fields, binding->path);
  std::vector<FieldDef> definitions;
  definitions.reserve(fields.size());
  for (const Field& field : fields) {
    definitions.push_back({field.name, field.type, static_cast<std::int16_t>(field.length),
                           static_cast<std::int16_t>(field.decimals)});
  }
  // A file that was already present is never removed on failure. Only one this call may have made
  // is removed.
  const bool existed = FileExists(binding->path) == -1;
  // The count is clamped to fit the int16_t that CreateTable takes.
  const auto count = static_cast<std::int16_t>(std::min<std::size_t>(fields.size(), 32767));
  const StatusCode created = CreateTable(binding->path, count, definitions);
  if (created != 0) {
    // Refusals come before the file is made; a failure after it leaves a
    // half-written file that no one can use.
    if (!existed) detail::RemoveIfPresent(binding->path);
    detail::Fail(created, binding->path, "create");
  }
  // Opening the new file loads its layout, offsets included, as for any opened table.
  detail::OpenTableBinding(*binding);
  return Table(std::move(binding));
}

Table& Table::operator=(Table&& other) noexcept {
  if (this != &other) {
    // The table this object held is closed first, and its status is ignored.
    if (binding_) detail::CloseTableBinding(*binding_);
    binding_ = std::move(other.binding_);
  }
  return *this;
}

Table::~Table() {
  if (binding_) detail::CloseTableBinding(*binding_);
}

void Table::close() {
  detail::TableBinding& table = detail::Bound(binding_, "close");
  // A failing close still leaves the binding marked closed.
  detail::Check(detail::CloseTableBinding(table), table.path, "close");
}

void Table::flush() {
  detail::TableBinding& table = detail::Bound(binding_, "flush");
  // A read-only table has nothing to write.
  if (table.readOnly) return;
  detail::Check(FlushTable(table.handle, 1), table.path, "flush");
  for (const detail::IndexBinding* index : table.indexes) {
    // The table is flushed first, then each index. The first failure throws, and the indexes after
    // it are not flushed.
    detail::Check(FlushIndex(index->handle, 1), index->path, "flush");
  }
}

bool Table::is_open() const noexcept {
  const detail::Session& session = detail::CurrentSession();
  // Never fails. It gives false for a moved-from table, a closed table, or a table from an ended
  // session.
  return binding_ && binding_->open && session.live && session.id == binding_->session;
}

std::span<const Field> Table::fields() const { return detail::Bound(binding_, "fields").fields; }

const Field& Table::field(FieldId field) const {
  const detail::TableBinding& table = detail::Bound(binding_, "field");
  return table.fields[table.resolve(field, "field")];
}

const std::string& Table::path() const {
  // Works on a closed table too; only a moved-from one fails.
  if (!binding_) detail::Fail(Status::SlotNotInUse, {}, "path", "the table was moved from");
  return binding_->path;
}

std::size_t Table::record_length() const {
  return static_cast<std::size_t>(detail::Bound(binding_, "record_length").recordLength);
}

bool Table::read_only() const { return detail::Bound(binding_, "read_only").readOnly; }

TableHandle Table::handle() const { return detail::Bound(binding_, "handle").handle; }

std::size_t Table::size() const {
  const detail::TableBinding& table = detail::Bound(binding_, "size");
  TableInfo info;
  std::int16_t detailFlag = 99;
  detail::Check(GetTableInfo(table.handle, info, detailFlag), table.path, "size");
  // A negative record count is reported as 0.
  return static_cast<std::size_t>(std::max(info.recordCount, 0));
}

}  // namespace korval
