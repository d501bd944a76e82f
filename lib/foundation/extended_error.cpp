#include "foundation/extended_error.h"

#include <array>

#include "foundation/library_state.h"

namespace korval {
namespace {

struct ErrorDetail {
  std::int16_t code;
  std::int16_t errorClass;
  std::int16_t action;
  std::int16_t locus;
};

// Classes: 1 out of resource, 2 temporary, 3 authorization, 4 internal,
// 5 hardware, 7 application, 8 not found, 10 locked, 11 media, 12 already
// exists, 13 unknown. Actions: 2 retry after a pause, 3 re-enter input, 4
// abort after cleanup, 5 abort at once, 7 retry after intervention. Loci: 1
// unknown, 2 disk, 4 serial, 5 memory.
constexpr std::array<ErrorDetail, 25> kErrorDetails{{
    {2, 8, 3, 2},   {3, 8, 3, 2},   {4, 1, 4, 1},   {5, 3, 3, 2},   {6, 7, 4, 1},
    {8, 1, 4, 5},   {12, 7, 4, 1},  {80, 12, 3, 2}, {19, 11, 7, 2}, {20, 4, 5, 1},
    {21, 5, 7, 2},  {22, 4, 5, 1},  {23, 11, 4, 2}, {24, 4, 5, 1},  {25, 5, 4, 2},
    {26, 11, 7, 2}, {27, 11, 4, 2}, {28, 2, 7, 4},  {29, 5, 4, 2},  {30, 5, 4, 2},
    {31, 13, 4, 1}, {15, 8, 3, 2},  {16, 3, 3, 2},  {17, 13, 3, 2}, {32, 10, 2, 2},
}};

StatusCode lastFailure = 0;

}  // namespace

namespace detail {

void RecordFileFailure(StatusCode status) {
  if (status > 0 && status < 200) lastFailure = status;
}

void ClearFileFailure() { lastFailure = 0; }

}  // namespace detail

std::int16_t GetExtendedError(std::int16_t& errorClass, std::int16_t& action, std::int16_t& locus) {
  errorClass = 0;
  action = 0;
  locus = 0;
  if (detail::State().dosVersion < 300 || lastFailure == 0) return 0;
  ErrorDetail detail{lastFailure, 13, 4, 1};
  for (const ErrorDetail& candidate : kErrorDetails) {
    if (candidate.code == lastFailure) detail = candidate;
  }
  errorClass = detail.errorClass;
  action = detail.action;
  locus = detail.locus;
  return detail.code;
}

}  // namespace korval
