// Measures for following work that runs inside one library call: what the
// process has read so far, and how far the files it writes have grown.
#ifndef KORVAL_CLI_IO_METER_H
#define KORVAL_CLI_IO_METER_H

#include <cstdint>
#include <filesystem>

namespace korval::cli {

// Bytes the process has read so far, by read calls and through file
// mappings (the mapped pages it holds in memory: an estimate for progress,
// which falls when a mapped file is closed); 0 where the system does not
// tell.
std::int64_t BytesReadByProcess();
// The file's size, 0 when it does not exist (yet).
std::int64_t FileSize(const std::filesystem::path& path);

}  // namespace korval::cli

#endif
