// The sharing bits of DOS opens on a POSIX host: what each open lets other
// opens of the same file do, held as open-file-description locks that the
// kernel drops when the descriptor is closed or the process ends, so a
// killed program never leaves a file held.
#ifndef KORVAL_FOUNDATION_POSIX_SHARING_H
#define KORVAL_FOUNDATION_POSIX_SHARING_H

#include "foundation/host.h"

namespace korval::detail {

// Moves the descriptor's sharing from `held` (Compatibility for a fresh
// open) to `wanted` for an open of accessBits (0 read, 1 write, 2 both).
// 0; 32 when another open of the file breaks the new deny or is denied by
// it, the descriptor then keeping `held`; a DOS code when the host cannot
// lock (5 for a descriptor that cannot be read, which shared locks need).
StatusCode ShareDescriptor(int descriptor, int accessBits, Sharing held, Sharing wanted);

}  // namespace korval::detail

#endif
