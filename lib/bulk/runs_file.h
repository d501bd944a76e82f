// The runs file of the index build: "$<RUNS>$.TMP" in the directory named by
// the environment variable KORTMP (the current directory when it is unset or
// empty). It has no header: runCount runs back to back, each exactly
// runLength sort elements of E bytes, each sorted on its keys; run a
// (1-based) starts at byte (a - 1) x runLength x E.
//
// Sort element (E = L + 5 bytes for a user key of L bytes; these are exactly
// the first E bytes of a node page entry):
//
//   offset  size  content
//   0       L     the record's key
//   L       2     duplicate suffix, 0 0 in the runs file
//   L + 2   3     record number, bits 0..23, little-endian
//
// The last run is filled up to runLength with pad elements of E bytes 0xFF.
// The file lives from the making of the runs until the merge is done, open
// all that time: it is never reopened by name.
#ifndef KORVAL_BULK_RUNS_FILE_H
#define KORVAL_BULK_RUNS_FILE_H

#include <cstdint>
#include <string>

#include "korval.h"

namespace korval::detail {

inline constexpr std::uint8_t kPadByte = 0xFF;

// The runs file's name, without the NUL the file layer wants: "$<RUNS>$.TMP"
// for number 0, "$<RUNS>$.T01" to "$<RUNS>$.T99" for the others.
std::string RunsFileName(int number = 0);

// Creates the runs file of one build as a working file (CreateWorkingFile):
// "$<RUNS>$.TMP", or while other builds hold that, the first of the numbered
// names that no build holds, so that builds of different tables in one
// directory never share one. A runs file that no build holds is a leftover
// and is replaced. Fills nameWithNul and handle; 32 when every name is held.
StatusCode CreateRunsFile(std::string& nameWithNul, FileHandle& handle);

}  // namespace korval::detail

#endif
