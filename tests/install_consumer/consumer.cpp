// A program outside the project: it writes and reads back a one-record table
// through the installed library, in the current directory.
#include <korval.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <korval.hpp>
#include <string>
#include <vector>

int main() {
  std::string version;
  korval::GetLibraryVersion(version);
  if (version != "KORVAL V1.00 PRO" || korval::InitLibrary(1, 1, 5) != 0) return 1;
  const std::vector<korval::FieldDef> fields = {{"NAME", 'C', 4, 0}};
  const std::array<std::uint8_t, 5> record = {' ', 'K', 'O', 'R', 'V'};
  std::array<std::uint8_t, 5> readBack{};
  korval::RecordNumber appended = 0;
  const korval::TableHandle table = korval::AllocTableSlot();
  if (korval::CreateTable("consumer.dbf", 1, fields) != 0 ||
      korval::OpenTable("consumer.dbf", table, 2) != 0 ||
      korval::AppendRecord(table, record, appended) != 0 ||
      korval::ReadRecord(table, appended, readBack) != 0 || korval::CloseTable(table) != 0 ||
      readBack != record) {
    return 1;
  }
  // The same record through the C++ layer, which initialises the library itself.
  korval::ShutdownLibrary();
  {
    korval::Library library;
    const auto objects = korval::Table::open(library, "consumer.dbf", korval::OpenMode::ReadOnly);
    if (objects.read(appended).text("NAME") != "KORV") return 1;
  }
  std::printf("%s wrote and read back record %d\n", version.c_str(), appended);
  return 0;
}
