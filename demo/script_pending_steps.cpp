// Steps whose work is still to come. Each passes status 0 on, so the script
// runs through to its report and closing meanwhile.
#include "script.h"

namespace demo {

StepEnd Script::CreateTable() { return StepEnd::Finished; }
StepEnd Script::UseTable() { return StepEnd::Finished; }
StepEnd Script::IndexOn() { return StepEnd::Finished; }
StepEnd Script::SetIndex() { return StepEnd::Finished; }
StepEnd Script::Append() { return StepEnd::Finished; }
StepEnd Script::Reindex() { return StepEnd::Finished; }
StepEnd Script::DeleteEveryOther() { return StepEnd::Finished; }
StepEnd Script::Pack() { return StepEnd::Finished; }
StepEnd Script::Count() { return StepEnd::Finished; }
StepEnd Script::CheckListing() { return StepEnd::Finished; }
StepEnd Script::List() { return StepEnd::Finished; }

}  // namespace demo
