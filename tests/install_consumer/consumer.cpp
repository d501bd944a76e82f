#include <korval.h>

#include <cstdio>
#include <string>

int main() {
  std::string version;
  korval::GetLibraryVersion(version);
  if (korval::InitLibrary(1, 1, 5) != 0) return 1;
  std::printf("%s\n", version.c_str());
  return version == "KORVAL V1.00 PRO" ? 0 : 1;
}
