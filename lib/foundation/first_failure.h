// Operations that chain several steps answer the first failure among them.
#ifndef KORVAL_FOUNDATION_FIRST_FAILURE_H
#define KORVAL_FOUNDATION_FIRST_FAILURE_H

#include "korval.h"

namespace korval::detail {

// Keeps the first failure of a chain of steps; true while there is none.
inline bool KeepFirstFailure(StatusCode& first, StatusCode next) {
  if (first == 0) first = next;
  return first == 0;
}

}  // namespace korval::detail

#endif
