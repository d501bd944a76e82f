// pack: the live records into a new data file, each index built anew for
// it, and the new files put in place of the old ones.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "cxx/bindings.h"

namespace korval {
namespace {

// Every index open on the table, each given once; an index left out would
// no longer match the renumbered records.
void CheckIndexesToPack(const detail::TableBinding& table,
                        const std::vector<detail::IndexBinding*>& indexes) {
  std::vector<detail::IndexBinding*> given;
  for (detail::IndexBinding* index : indexes) {
    if (index == nullptr) throw std::invalid_argument(table.path + ": pack: no index given");
    detail::IndexBinding& binding = *index;
    binding.require_open("pack");
    if (binding.table.get() != &table) {
      throw std::invalid_argument(binding.path + ": pack: not an index of " + table.path);
    }
    if (std::ranges::find(given, &binding) != given.end()) {
      throw std::invalid_argument(binding.path + ": pack: given twice");
    }
    given.push_back(&binding);
  }
  for (detail::IndexBinding* open : table.indexes) {
    if (std::ranges::find(given, open) == given.end()) {
      throw std::invalid_argument(open->path + ": pack: open on " + table.path +
                                  " but not given, so it would no longer match");
    }
  }
}

// Builds every index for the packed copy of the table, beside its own file
// (files: the table's file, then each index's), each held until placed.
std::vector<detail::BuiltFile> BuildPackedIndexes(const std::vector<detail::IndexBinding*>& indexes,
                                                  const std::vector<std::string>& files,
                                                  const std::string& packedData) {
  std::vector<detail::BuiltFile> built;
  const TableHandle packed = AllocTableSlot();
  if (packed < 0) detail::Fail(Status::TooManyFiles, packedData, "pack", "no table slot is free");
  detail::Check(OpenTable(packedData, packed, detail::OpenModeFor(false)), packedData, "pack");
  try {
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      built.push_back(detail::BuildBySort(indexes[i]->handle, packed, files[i + 1], "pack"));
    }
  } catch (...) {
    CloseTable(packed);
    throw;
  }
  detail::Check(CloseTable(packed), packedData, "pack");
  return built;
}

// A backup name taken already would stop the replacement half-way.
void RequireNoBackups(const std::vector<std::string>& files, std::string_view backupSuffix) {
  if (backupSuffix.empty()) return;
  for (const std::string& file : files) {
    const std::string backup = file + std::string(backupSuffix);
    if (FileExists(backup) == -1) {
      detail::Fail(Status::FileAlreadyExists, backup, "pack", "the backup of " + file + " exists");
    }
  }
}

// files: the table's file, then each index's.
void RemoveTemporaries(const std::vector<std::string>& files) {
  for (const std::string& file : files) detail::RemoveIfPresent(building_path(file));
}

// Opens the table and its indexes again, on whichever files are in place.
void Reopen(detail::TableBinding& table, const std::vector<detail::IndexBinding*>& indexes) {
  detail::OpenTableBinding(table);
  for (detail::IndexBinding* index : indexes) detail::OpenIndexBinding(*index);
}

}  // namespace

void pack(Table& table, std::span<Index* const> indexes, const PackOptions& options) {
  detail::TableBinding& data = detail::Bound(table.binding_, "pack");
  std::vector<detail::IndexBinding*> packed;
  for (const Index* index : indexes) {
    packed.push_back(index != nullptr ? index->binding_.get() : nullptr);
  }
  CheckIndexesToPack(data, packed);
  // The files themselves: through a symbolic link, the file it names is
  // replaced and the link stays.
  std::vector<std::string> files = {detail::LinkedFile(data.path, "pack")};
  for (const detail::IndexBinding* index : packed) {
    files.push_back(detail::LinkedFile(index->path, "pack"));
  }
  RequireNoBackups(files, options.backup_suffix);
  // Every file to itself, until the new ones have their names: a program
  // that wrote to an old file meanwhile would write where no one looks.
  detail::SharingHold alone;
  alone.Take(detail::FileOf(data), data.readOnly, detail::SharingHold::kAlone, data.path, "pack");
  for (const detail::IndexBinding* index : packed) {
    alone.Take(detail::FileOf(*index), data.readOnly, detail::SharingHold::kAlone, index->path,
               "pack");
  }
  // Whichever files stay after a failure must hold everything written so far.
  table.flush();

  // Left behind by an earlier pack that stopped; the copy refuses an existing file.
  RemoveTemporaries(files);
  std::vector<detail::BuiltFile> built;
  // The packed data file is made by PackTable and not held: its name is safe
  // as long as the table is, which this pack holds to itself.
  std::vector<FileHandle> held = {0};
  try {
    const std::string packedData = building_path(files.front());
    detail::Check(PackTable(data.handle, -1, packedData, ""), data.path, "pack");
    if (!packed.empty()) built = BuildPackedIndexes(packed, files, packedData);
  } catch (...) {
    RemoveTemporaries(files);
    throw;
  }
  for (const detail::BuiltFile& file : built) held.push_back(file.handle());

  try {
    detail::ReplaceFiles(files, held, options.backup_suffix);
  } catch (...) {
    // The old files are in place, and still open.
    RemoveTemporaries(files);
    throw;
  }
  built.clear();
  alone.Forget(detail::FileOf(data));
  for (const detail::IndexBinding* index : packed) alone.Forget(detail::FileOf(*index));
  // The headers are on disk since the flush: a close that fails loses nothing.
  detail::CloseTableBinding(data);
  Reopen(data, packed);
}

}  // namespace korval
