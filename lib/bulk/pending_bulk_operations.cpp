// Placeholders until the rebuild by sort and the pack are built.
#include "korval.h"

namespace korval {

StatusCode BuildIndexBySort(IndexHandle, TableHandle, std::string_view) {
  return Status::NotEnoughMemory;
}

StatusCode PackTable(TableHandle, IndexHandle, std::string_view, std::string_view) {
  return Status::NotEnoughMemory;
}

}  // namespace korval
