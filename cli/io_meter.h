// Measures for following work that runs inside one library call: what the
// process has read so far, and how far the files it writes have grown.
#ifndef KORVAL_CLI_IO_METER_H
#define KORVAL_CLI_IO_METER_H

#include <cstdint>
#include <filesystem>

namespace korval::cli {

// Bytes the process has read so far, by read calls and through file
// mappings (a page counts when first touched, as other memory first touched
// does too, so this is an estimate for progress); 0 where the system does
// not tell.
std::int64_t BytesReadByProcess();
// The file's size, 0 when it does not exist (yet).
std::int64_t FileSize(const std::filesystem::path& path);

}  // namespace korval::cli

#endif
