// Remembers the DOS code of the last failing file operation, which
// GetExtendedError reports with the class, action and locus DOS gives it.
#ifndef KORVAL_FOUNDATION_EXTENDED_ERROR_H
#define KORVAL_FOUNDATION_EXTENDED_ERROR_H

#include "korval.h"

namespace korval::detail {

// Records status when it is a DOS code (1..199); other values are ignored.
void RecordFileFailure(StatusCode status);
// Forgets the recorded failure.
void ClearFileFailure();

}  // namespace korval::detail

#endif
