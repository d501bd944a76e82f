// The engine's entry point: runs one function on a private copy of the
// caller's IndexState and copies it back unless the request was aborted.
#include <algorithm>

#include "index/engine/engine_context.h"

namespace korval::engine {
namespace {

// Static storage: one request at a time, for every index.
std::array<std::uint8_t, index_state::kSize> privateState;
std::uint32_t recordRegister = 0;
bool lastRequestAborted = false;

StatusCode RunFunction(Context& c, std::uint16_t function) {
  switch (function) {
    case kReset:
      Reset(c);
      return 0;
    case kInsert:
    case kRemove:
    case kSearch:
    case kNext:
    case kPrevious:
      break;
    default:
      return Status::InvalidEngineFunction;
  }
  // Every function below reads node pages through the header's key length.
  if (!CheckHeader(c)) return c.abortStatus;
  switch (function) {
    case kInsert:
      return Insert(c);
    case kRemove:
      return Remove(c);
    case kSearch:
      return Search(c);
    case kNext:
      return Next(c);
    default:
      return Previous(c);
  }
}

}  // namespace

StatusCode RunEngine(const EngineRequest& request) {
  recordRegister = request.recordNumber;
  lastRequestAborted = false;
  if (request.function > kPrevious) return Status::InvalidEngineFunction;

  std::copy_n(request.state->begin(), index_state::kEngineSize, privateState.begin());
  Context c{privateState, *request.pageBuffer, *request.keyBuffer, *request.pages, recordRegister};
  c.requestRecordNumber = request.recordNumber;
  c.takeOverPrefix = request.takeOverPrefix;
  const StatusCode status = RunFunction(c, request.function);
  if (c.aborted) {
    lastRequestAborted = true;
    return c.abortStatus;
  }
  std::copy_n(privateState.begin(), index_state::kEngineSize, request.state->begin());
  return status;
}

RecordNumber EngineRecordNumber() { return static_cast<RecordNumber>(recordRegister); }

bool LastRequestAborted() { return lastRequestAborted; }

}  // namespace korval::engine
