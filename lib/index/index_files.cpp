// Creating, opening, flushing and closing index files, and the empty copy a
// rebuild fills.
#include <algorithm>

#include "foundation/byte_codec.h"
#include "foundation/first_failure.h"
#include "foundation/library_state.h"
#include "index/index_header.h"
#include "index/key_descriptor.h"
#include "index/table_key_descriptor.h"

namespace korval {
namespace {

using detail::IndexSlot;
using detail::KeepFirstFailure;
using detail::Page;

void ToUpperCase(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// Writes the header page and the empty root of a new index file.
StatusCode WriteNewIndexFile(const std::string& fileNameWithNul, int storedKeyLength) {
  if (!detail::State().initialised) return Status::NotInitialised;
  if (storedKeyLength < 1 || storedKeyLength > detail::node_page::kMaxKeyLength) {
    return Status::KeyLengthOutOfRange;
  }
  const auto start = detail::NewHeaderStart(storedKeyLength);
  const auto rest = detail::NewHeaderRest();
  const Page root = detail::NewRootPage();

  const StatusCode created = CreateNewFile(fileNameWithNul, 0);
  if (created == Status::DosFileExists) return Status::FileAlreadyExists;
  if (created != 0) return created;
  FileHandle handle = 0;
  std::int32_t size = 0;
  const StatusCode opened = OpenFile(fileNameWithNul, detail::OwnOpenMode(), handle, size);
  if (opened != 0) return opened;
  StatusCode status = 0;
  KeepFirstFailure(status, WriteBlock(handle, 0, start)) &&
      KeepFirstFailure(status, WriteBlock(handle, -1, rest)) &&
      KeepFirstFailure(status, WriteBlock(handle, -1, root));
  KeepFirstFailure(status, CloseFile(handle));
  return status;
}

// Puts the expression and the table-name placeholder into a new index file.
StatusCode WriteExpressionFields(const std::string& fileNameWithNul, std::string_view expression) {
  FileHandle handle = 0;
  std::int32_t size = 0;
  const StatusCode opened = OpenFile(fileNameWithNul, detail::OwnOpenMode(), handle, size);
  if (opened != 0) return opened;
  auto& scratch = detail::State().scratchKeyExpression;
  scratch = detail::ExpressionField(expression);
  StatusCode status = 0;
  KeepFirstFailure(status, WriteBlock(handle, detail::kHeaderExpressionOffset, scratch)) &&
      KeepFirstFailure(status, WriteBlock(handle, -1, detail::TableNamePlaceholder()));
  KeepFirstFailure(status, CloseFile(handle));
  return status;
}

std::span<const std::uint8_t> PersistentState(const IndexSlot& slot) {
  return std::span<const std::uint8_t>(slot.state.data(), detail::index_state::kPersistentSize);
}

// Frees a slot whose open failed before it was marked in use.
StatusCode AbandonOpen(IndexSlot& slot, StatusCode status) {
  CloseFile(slot.dosHandle);
  slot.dosHandle = 0;
  return status;
}

// The descriptor with its NUL must fit the 64-byte store that keys are built from.
bool FitsKeyDescriptorStore(const std::string& descriptor) {
  return descriptor.size() + 1 <= static_cast<std::size_t>(detail::kKeyBufferSize);
}

// Recompiles the stored expression of an open slot against the table and
// fills KEYatpos.
StatusCode AttachDescriptor(IndexSlot& slot, TableHandle table, std::string_view expression) {
  std::string descriptor;
  const std::int16_t error = detail::CompileForTable(table, expression, descriptor);
  if (error != 0) {
    // The compile error code follows "ERROR#".
    detail::SetUnusableKeyDescriptor(slot, "ERROR#" + std::to_string(error));
    return Status::KeyExpressionRejected;
  }
  if (!FitsKeyDescriptorStore(descriptor)) {
    detail::SetUnusableKeyDescriptor(slot, "LEN(KEYatpos$) > MAXATLEN");
    return Status::KeyExpressionRejected;
  }
  if (!detail::SetKeyDescriptor(slot, descriptor)) {
    detail::SetUnusableKeyDescriptor(slot,
                                     "ERROR#" + std::to_string(detail::kSegmentOutsideRecord));
    return Status::KeyExpressionRejected;
  }
  return 0;
}

}  // namespace

StatusCode CreateIndex(std::string_view fileName, std::string& keyExpression, TableHandle table) {
  // The file keeps the expression up to its first NUL; one holding a NUL
  // would be stored shorter than what was compiled.
  if (keyExpression.empty() || keyExpression.size() > detail::kMaxExpressionLength ||
      keyExpression.find('\0') != std::string::npos) {
    return Status::KeyExpressionRejected;
  }
  TableInfo info;
  std::int16_t detailFlag = 99;
  const StatusCode checked = GetTableInfo(table, info, detailFlag);
  if (checked != 0) return checked;
  ToUpperCase(keyExpression);
  std::string descriptor;
  if (detail::CompileForTable(table, keyExpression, descriptor) != 0) {
    return Status::KeyExpressionRejected;
  }
  const std::int32_t keyLength = detail::KeyDescriptorLength(descriptor);
  if (keyLength < 1 || keyLength > detail::kMaxUserKeyLength) return Status::KeyLengthOutOfRange;
  // An index whose descriptor every open would refuse is not created.
  if (!FitsKeyDescriptorStore(descriptor)) return Status::KeyExpressionRejected;

  const std::string name = detail::WithNul(fileName);
  const StatusCode written = WriteNewIndexFile(name, static_cast<int>(keyLength) + 2);
  if (written != 0) return written;
  return WriteExpressionFields(name, keyExpression);
}

StatusCode OpenIndex(std::string_view fileName, IndexHandle handle, TableHandle table,
                     std::int16_t openMode) {
  if (!detail::State().initialised) return Status::NotInitialised;
  TableInfo info;
  std::int16_t detailFlag = 99;
  const StatusCode checked = GetTableInfo(table, info, detailFlag);
  if (checked != 0) return checked;
  if (handle < 0 || handle > detail::State().maxIndexSlot) return Status::HandleOutOfRange;
  IndexSlot* slot = detail::IndexRow(handle);
  if (slot == nullptr) return Status::HandleOutOfRange;
  if (slot->inUse == 1) return Status::SlotInUse;

  std::int32_t size = 0;
  const StatusCode opened = OpenFile(detail::WithNul(fileName), openMode, slot->dosHandle, size);
  if (opened != 0) return opened;
  // A header that cannot be read closes the file again: the slot was never taken.
  const StatusCode read =
      ReadBlock(slot->dosHandle, 0,
                std::span<std::uint8_t>(slot->state.data(), detail::index_state::kPersistentSize));
  if (read != 0) return AbandonOpen(*slot, read);
  if (slot->state[detail::index_state::kFormatMarkOffset] != detail::index_state::kFormatMark)
    return AbandonOpen(*slot, Status::NotAnIndexFile);
  // Node offsets depend on the key length and entries per page; a header
  // whose two disagree would make every page access unsafe.
  if (!detail::index_state::GeometryIsSound(slot->state)) {
    return AbandonOpen(*slot, Status::IndexDamaged);
  }

  std::fill(slot->state.begin() + detail::index_state::kPersistentSize, slot->state.end(), 0);
  slot->inUse = 1;
  slot->descriptorUsable = false;
  // Until the stored expression has been read the slot has none; a slot left
  // open by a failed read then reports an empty expression.
  slot->keyExpression.fill(' ');
  // Before the first key operation the current key reads as "none": 64 blanks.
  slot->currentKey.fill(' ');

  std::array<std::uint8_t, detail::kKeyExpressionSize> stored{};
  const StatusCode expressionRead =
      ReadBlock(slot->dosHandle, detail::kHeaderExpressionOffset, stored);
  if (expressionRead != 0) return expressionRead;
  const auto nul = std::find(stored.begin(), stored.end(), 0);
  if (nul == stored.end()) return Status::KeyExpressionRejected;
  const std::string expression(stored.begin(), nul);
  slot->keyExpression = detail::ExpressionField(expression);
  std::fill(slot->keyExpression.begin() + static_cast<std::ptrdiff_t>(expression.size()),
            slot->keyExpression.end(), ' ');
  return AttachDescriptor(*slot, table, expression);
}

StatusCode CheckIndexHandle(IndexHandle handle, std::int16_t& userKeyLength, std::int32_t& keyCount,
                            FileHandle& fileHandle) {
  IndexSlot* slot = nullptr;
  const StatusCode checked = detail::OpenIndexRow(handle, slot);
  if (checked != 0) return checked;
  fileHandle = slot->dosHandle;
  userKeyLength = static_cast<std::int16_t>(detail::index_state::KeyLength(slot->state) - 2);
  keyCount = static_cast<std::int32_t>(detail::index_state::KeyCounter(slot->state)) - 1;
  return 0;
}

StatusCode FlushIndex(IndexHandle handle, std::int16_t force) {
  IndexSlot* slot = nullptr;
  const StatusCode checked = detail::OpenIndexRow(handle, slot);
  if (checked != 0) return checked;
  const StatusCode written = WriteBlock(slot->dosHandle, 0, PersistentState(*slot));
  if (written != 0) return written;
  return CommitFile(slot->dosHandle, force);
}

StatusCode CloseIndex(IndexHandle handle) {
  IndexSlot* slot = nullptr;
  const StatusCode checked = detail::OpenIndexRow(handle, slot);
  if (checked != 0) return checked;
  slot->keyExpression.fill(' ');
  slot->keyAtPos.clear();
  slot->descriptorUsable = false;
  const StatusCode written = WriteBlock(slot->dosHandle, 0, PersistentState(*slot));
  const StatusCode closed = CloseFile(slot->dosHandle);
  slot->dosHandle = 0;
  slot->inUse = 0;
  return written != 0 ? written : closed;
}

StatusCode CreateEmptyIndexCopy(IndexHandle handle, std::string_view newFileName) {
  std::int16_t userKeyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle source = 0;
  const StatusCode checked = CheckIndexHandle(handle, userKeyLength, keyCount, source);
  if (checked != 0) return checked;
  const std::string name = detail::WithNul(newFileName);
  const StatusCode created = CreateNewFile(name, 0);
  if (created != 0) return created;
  FileHandle target = 0;
  std::int32_t size = 0;
  const StatusCode opened = OpenFile(name, detail::OwnOpenMode(), target, size);
  if (opened != 0) return opened;
  StatusCode status = detail::WriteEmptyIndexCopy(handle, target);
  KeepFirstFailure(status, CloseFile(target));
  return status;
}

namespace detail {

StatusCode WriteEmptyIndexCopy(IndexHandle handle, FileHandle target) {
  std::int16_t userKeyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle source = 0;
  const StatusCode checked = CheckIndexHandle(handle, userKeyLength, keyCount, source);
  if (checked != 0) return checked;
  Page header{};
  StatusCode status = 0;
  if (KeepFirstFailure(status, ReadBlock(source, 0, header))) {
    MakeEmptyHeader(header);
    KeepFirstFailure(status, WriteBlock(target, 0, header)) &&
        KeepFirstFailure(status, WriteBlock(target, kPageSize, NewRootPage()));
  }
  return status;
}

}  // namespace detail

StatusCode GetKeyExpression(IndexHandle handle, std::string& text) {
  const IndexSlot* slot = detail::IndexRow(handle);
  if (slot == nullptr) return Status::HandleOutOfRange;
  text.clear();
  if (slot->inUse == 0) return 0;  // a closed slot has no expression
  const auto end = std::find_if(slot->keyExpression.rbegin(), slot->keyExpression.rend(),
                                [](std::uint8_t c) { return c != ' '; });
  text.assign(slot->keyExpression.begin(), end.base());
  return 0;
}

StatusCode GetKeyDescriptorText(IndexHandle handle, std::string& text) {
  const IndexSlot* slot = detail::IndexRow(handle);
  if (slot == nullptr) return Status::HandleOutOfRange;
  text = slot->keyAtPos;
  return 0;
}

}  // namespace korval
