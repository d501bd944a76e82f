// Building a whole index by the library's sort build, with progress.
#ifndef KORVAL_CLI_INDEX_BUILD_H
#define KORVAL_CLI_INDEX_BUILD_H

#include <string>

#include "file_replacement.h"
#include "opened_files.h"

namespace korval::cli {

// The sort's runs file goes beside the index being built unless the user
// named a directory for it in KORTMP: the index's directory is writable and
// has room, and two runs in different directories never meet.
void PlaceSortRunsBeside(const std::string& indexPath);

// Writes into the temporary file the complete index of table, with the key
// expression and header of templateIndex.
void BuildIndexInto(const OpenedIndex& templateIndex, const OpenedTable& table,
                    const TemporaryFile& newIndex, bool showProgress);

}  // namespace korval::cli

#endif
