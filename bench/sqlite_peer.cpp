// The demonstration's job done by SQLite, for the side-by-side benchmark
// (bench/peer_bench.sh). In the current directory, in one transaction:
// creates a five-column table in catalog.db, inserts every 41-byte line of
// xdata1.dat (with "/I" the index on upper(partno) exists while inserting,
// otherwise it is created afterwards), with "/DP" deletes every second row in
// key order and copies the rest into a fresh table with its index, counts the
// rows, and unless "/NL" lists every row ordered by upper(partno) in the
// demonstration's listing format on standard output.
//
//   sqlite_peer [/I] [/DP] [/NL]
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kLineLength = 41;
// Field widths of a line, in table order: PARTNO DESC COST PKGQTY STATUS.
constexpr std::array<int, 5> kWidths = {8, 20, 8, 2, 1};

bool failed = false;

void Check(sqlite3* db, int code, const char* what) {
  if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) return;
  std::fprintf(stderr, "sqlite_peer: %s: %s\n", what, sqlite3_errmsg(db));
  failed = true;
}

void Execute(sqlite3* db, const char* sql) {
  Check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  Check(db, sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), sql);
  return statement;
}

void CreateIndex(sqlite3* db) { Execute(db, "CREATE INDEX catalog_key ON catalog(upper(partno))"); }

void Insert(sqlite3* db, std::FILE* input) {
  sqlite3_stmt* insert = Prepare(db, "INSERT INTO catalog VALUES (?, ?, ?, ?, ?)");
  std::array<char, kLineLength> line{};
  while (std::fread(line.data(), 1, line.size(), input) == line.size()) {
    int at = 0;
    for (std::size_t field = 0; field < kWidths.size(); ++field) {
      sqlite3_bind_text(insert, static_cast<int>(field) + 1, line.data() + at, kWidths[field],
                        SQLITE_STATIC);
      at += kWidths[field];
    }
    Check(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

// Every second row in key order is deleted, then the rest is copied into a
// new table (new row numbers from 1) that gets its index: the pack.
void DeleteEveryOtherAndPack(sqlite3* db) {
  Execute(db,
          "DELETE FROM catalog WHERE rowid IN (SELECT rowid FROM (SELECT rowid, row_number() "
          "OVER (ORDER BY upper(partno), rowid) AS n FROM catalog) WHERE n % 2 = 0)");
  Execute(
      db,
      "CREATE TABLE packed (partno TEXT, description TEXT, cost TEXT, pkgqty TEXT, status TEXT)");
  Execute(db, "INSERT INTO packed SELECT * FROM catalog ORDER BY rowid");
  Execute(db, "DROP TABLE catalog");
  Execute(db, "ALTER TABLE packed RENAME TO catalog");
  CreateIndex(db);
}

long long Count(sqlite3* db) {
  sqlite3_stmt* count = Prepare(db, "SELECT count(*) FROM catalog");
  Check(db, sqlite3_step(count), "count");
  const long long rows = sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);
  return rows;
}

// One listing line as the demonstration writes it: the record number
// right-aligned in five positions ("%" and the whole number when wider), the
// delete flag (always blank here), then the fields in their widths.
void AppendListingLine(std::string& out, long long record, sqlite3_stmt* row) {
  char number[24];
  const int digits = std::snprintf(number, sizeof number, "%lld", record);
  out += ' ';
  if (digits > 5) {
    out += '%';
  } else {
    out.append(static_cast<std::size_t>(5 - digits), ' ');
  }
  out.append(number, static_cast<std::size_t>(digits));
  out += "  ";
  static constexpr std::array<std::size_t, 5> kShown = {8, 20, 8, 2, 2};
  static constexpr std::array<const char*, 5> kAfter = {" ", " ", " ", "     ", ""};
  for (std::size_t field = 0; field < kShown.size(); ++field) {
    const int column = static_cast<int>(field) + 1;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(row, column));
    const std::size_t width = kShown[field];
    const std::size_t used = length < width ? length : width;
    out.append(text != nullptr ? text : "", used);
    out.append(width - used, ' ');
    out += kAfter[field];
  }
  out += '\n';
}

void List(sqlite3* db) {
  std::fputs(".list all\nRECORD  PARTNO-- DESC---------------- COST---- PKGQTY STATUS\n", stdout);
  sqlite3_stmt* rows = Prepare(db,
                               "SELECT rowid, partno, description, cost, pkgqty, status FROM "
                               "catalog ORDER BY upper(partno)");
  std::string block;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    AppendListingLine(block, sqlite3_column_int64(rows, 0), rows);
    if (block.size() >= 64 * 1024) {
      std::fwrite(block.data(), 1, block.size(), stdout);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), stdout);
  sqlite3_finalize(rows);
  std::fputs(".quit\n", stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool useIndex = false;
  bool deleteAndPack = false;
  bool noListing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    useIndex = useIndex || argument == "/I" || argument == "/i";
    deleteAndPack = deleteAndPack || argument == "/DP" || argument == "/dp";
    noListing = noListing || argument == "/NL" || argument == "/nl";
  }
  static char output[64 * 1024];
  std::setvbuf(stdout, output, _IOFBF, sizeof output);
  std::remove("catalog.db");
  std::FILE* input = std::fopen("xdata1.dat", "rb");
  if (input == nullptr) {
    std::perror("sqlite_peer: xdata1.dat");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open("catalog.db", &db) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite_peer: catalog.db: %s\n", sqlite3_errmsg(db));
    return 2;
  }
  Execute(db, "BEGIN");
  Execute(
      db,
      "CREATE TABLE catalog (partno TEXT, description TEXT, cost TEXT, pkgqty TEXT, status TEXT)");
  if (useIndex) CreateIndex(db);
  Insert(db, input);
  std::fclose(input);
  if (!useIndex) CreateIndex(db);
  if (deleteAndPack) DeleteEveryOtherAndPack(db);
  std::printf(".count\n Keys counted %lld\n", Count(db));
  if (!noListing) List(db);
  Execute(db, "COMMIT");
  sqlite3_close(db);
  return failed ? 1 : 0;
}
