// Following the library's builds, which run inside one call: the pack's
// copy of the live records and the sort builds of indexes, each writing a
// new file beside its target (building_path).
#ifndef KORVAL_CLI_BUILD_PROGRESS_H
#define KORVAL_CLI_BUILD_PROGRESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "progress_bar.h"

namespace korval::cli {

// The sort's runs file goes beside the file being built unless the user
// named a directory for it in KORTMP: that directory is writable and has
// room, and two runs in different directories never meet.
void PlaceSortRunsBeside(const std::string& path);

// One file a build makes, in the order the builds make them.
struct BuiltFile {
  std::string target;
  // Whether it is an index, which the sort build writes only after reading
  // and sorting every key; a table grows as records are read.
  bool index = true;
};

// A meter in kB for builds that make files one after another: the build
// of the last file begun reads about readBytes (its table) and then, for
// an index, writes its pages.
ProgressBar::Meter BuildMeter(std::vector<BuiltFile> files, std::int64_t readBytes);

}  // namespace korval::cli

#endif
