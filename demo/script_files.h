// Names and texts the script works with.
#ifndef KORVAL_DEMO_SCRIPT_FILES_H
#define KORVAL_DEMO_SCRIPT_FILES_H

#include <string>
#include <string_view>

namespace demo {

inline constexpr std::string_view kTableName = "catalog.dbf";
inline constexpr std::string_view kIndexName = "catalog.dex";
inline constexpr std::string_view kKeyExpression = "upper(partno)";
inline constexpr std::string_view kInputName = "xdata1.dat";
inline constexpr std::string_view kRebuildName = "$reindex.$$$";
inline constexpr std::string_view kPackedTableName = "$datpack.$$$";
inline constexpr std::string_view kPackedIndexName = "$keypack.$$$";
inline constexpr std::string_view kTimingTemplate = " (####.# secs)";

// Deletes name when the library's existence test finds it, so that files of
// an earlier run never stand in the way.
void DeleteIfPresent(std::string_view name);

}  // namespace demo

#endif
