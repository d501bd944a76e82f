// Stand-ins for library operations the demonstration calls that the library
// does not define yet. demo/CMakeLists.txt compiles each one only while no
// source under lib/ defines that operation, so the library's own always wins.
// Each answers as the library does for a slot that holds nothing.
#include "korval.h"

namespace korval {

#ifdef KORVAL_DEMO_STAND_IN_CloseTable
StatusCode CloseTable(TableHandle) { return Status::SlotNotInUse; }
#endif

#ifdef KORVAL_DEMO_STAND_IN_CloseIndex
StatusCode CloseIndex(IndexHandle) { return Status::SlotNotInUse; }
#endif

}  // namespace korval
