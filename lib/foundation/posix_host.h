// Making POSIX hosts: the library's own one, and others with chosen mapping
// behaviour for tests.
#ifndef KORVAL_FOUNDATION_POSIX_HOST_H
#define KORVAL_FOUNDATION_POSIX_HOST_H

#include <memory>

#include "foundation/file_mapping.h"
#include "foundation/host.h"

namespace korval::detail {

struct PosixHostOptions {
  // Serve reads from a mapping of each file; otherwise every read is a
  // positioned read.
  bool mapReads = true;
  MappingCalls mapping = SystemMappingCalls();
};

// Whether the environment leaves the mapping on: KORVAL_NO_MMAP set to
// anything but "" or "0" turns it off.
bool MappingWantedByEnvironment();

std::unique_ptr<Host> MakePosixHost(const PosixHostOptions& options);

}  // namespace korval::detail

#endif
