// Placeholders for the key removal and index check operations until the
// engine can remove entries: each checks nothing and answers 211.
#include "korval.h"

namespace korval {

StatusCode RemoveKey(IndexHandle, RecordNumber, RecordBytes) {
  return Status::InvalidEngineFunction;
}

StatusCode ReplaceKey(IndexHandle, RecordNumber, RecordBytes, RecordBytes) {
  return Status::InvalidEngineFunction;
}

StatusCode CheckIndex(IndexHandle, TableHandle, IndexCheckReport&) {
  return Status::InvalidEngineFunction;
}

}  // namespace korval
