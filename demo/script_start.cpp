// The script's opening: the banner and the library's initialisation.
#include "script.h"

namespace demo {

void Script::Banner() {
  console_.ClearScreen();
  std::string version;
  korval::GetLibraryVersion(version);  // answers 0 in every state
  console_.WriteLine("WELCOME TO " + version + " doing a little dBASE...");
}

StepEnd Script::Initialise() {
  // One table, one index, five fields per table.
  vars.status = korval::InitLibrary(1, 1, 5);
  return StepEnd::Finished;
}

}  // namespace demo
