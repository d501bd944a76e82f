/*
 * Gives the fuzz targets what they share. Each input runs in an emptied scratch directory, with
 * the library initialised before the run and shut down after it. Every failed expectation goes
 * through Finding, which prints a message, removes the scratch directory and aborts. ByteReader's
 * Take is clamped to the bytes that remain. The demonstration fields and records follow one
 * 40-byte layout, and CreateSmallTable appends those records through table slot 0.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace korval::fuzz {
namespace {

// The path is a function-local static, so it survives from one input to the next; it stays empty
// until the first FreshScratchDirectory.
std::filesystem::path& ScratchPath() {
  static std::filesystem::path path;
  return path;
}

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(ScratchPath(), ignored);
}

}  // namespace

void FreshScratchDirectory() {
  std::filesystem::path& path = ScratchPath();
  if (path.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korval-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX within pattern's own buffer, so pattern then holds the name it
    // made; on failure Finding aborts before path is set.
    if (::mkdtemp(pattern.data()) == nullptr) Finding("cannot make a scratch directory");
    path = pattern;
    // Every file a target names relatively lands in the scratch directory.
    std::filesystem::current_path(path);
    ::unsetenv("KORTMP");
    // The remover is registered once, because path is empty only on the first call.
    std::atexit(RemoveScratch);
    return;
  }
  // Later calls keep the directory and delete what it holds.
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    std::filesystem::remove_all(entry.path());
  }
}

void RunInput(std::int16_t highestIndexSlot, std::int16_t highestTableSlot,
              std::int16_t fieldsPerTable, const std::function<void()>& run) {
  FreshScratchDirectory();
  ExpectStatus(InitLibrary(highestIndexSlot, highestTableSlot, fieldsPerTable), {0}, "InitLibrary");
  // A Finding raised inside the run aborts the process, so ShutdownLibrary is skipped.
  run();
  ExpectStatus(ShutdownLibrary(), {0}, "ShutdownLibrary");
}

Bytes ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // A missing file fails to open and gives empty bytes, with no error reported.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void Finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::fflush(stderr);
  // abort() runs no exit handlers: the files go now. The input that made
  // them reproduces them.
  RemoveScratch();
  std::abort();
}

void ExpectKnownStatus(StatusCode status, const char* operation) {
  // A status counts as unknown only when StatusText answers exactly this text.
  if (std::string_view(StatusText(status)) == "unknown status") {
    Finding(std::string(operation) + " answered " + std::to_string(status) +
            ", a status the public header does not name");
  }
}

void ExpectStatus(StatusCode status, std::initializer_list<StatusCode> allowed,
                  const char* operation) {
  for (const StatusCode expected : allowed) {
    if (status == expected) return;
  }
  std::string list;
  for (const StatusCode expected : allowed) list += " " + std::to_string(expected);
  Finding(std::string(operation) + " answered " + std::to_string(status) + " (" +
          StatusText(status) + "), expected one of" + list);
}

Bytes ByteReader::Take(std::size_t count) {
  // Available is 0 once used_ reaches size_, so the subtraction cannot wrap. For example, with
  // size 10, used 7 and count 5, three bytes are taken and used_ becomes 10.
  const std::size_t available = Empty() ? 0 : size_ - used_;
  const std::size_t taken = count < available ? count : available;
  Bytes bytes(data_ + used_, data_ + used_ + taken);
  used_ += taken;
  return bytes;
}

std::vector<FieldDef> DemoFields() {
  return {{"PARTNO", 'C', 8, 0},
          {"DESC", 'C', 20, 0},
          {"COST", 'N', 8, 2},
          {"PKGQTY", 'N', 2, 0},
          {"STATUS", 'C', 1, 0}};
}

Bytes DemoRecord(std::string_view partNumber, int id) {
  char text[64];
  // A leading blank, then 8+20+8+2+1 characters, makes 40 = kDemoRecordLength. For id 3 this gives
  // cost "    0.75", quantity " 3" and status 'D'. A cost of at most 24999.75 fits its 8
  // characters.
  std::snprintf(text, sizeof text, " %-8.8s%-20.20s%8.2f%2d%c", std::string(partNumber).c_str(),
                ("part " + std::to_string(id)).c_str(), (id % 100000) * 0.25, id % 100,
                'A' + id % 26);
  return Bytes(text, text + kDemoRecordLength);
}

std::vector<Bytes> SmallTableRecords(std::size_t count) {
  std::vector<Bytes> records;
  for (std::size_t i = 1; i <= count; ++i) {
    // For count 10 the divisor is 6: i=1 gives "P10001", and i=5 gives 35%6 = 5 in lower case,
    // "p10005". Ids run 0..count/2, so part numbers repeat.
    const std::size_t id = i * 7 % (count / 2 + 1);
    const std::string part = std::string(1, i % 5 == 0 ? 'p' : 'P') + std::to_string(10000 + id);
    records.push_back(DemoRecord(part, static_cast<int>(i)));
  }
  return records;
}

std::vector<Bytes> CreateSmallTable(const char* tableName, std::size_t count) {
  const auto fields = DemoFields();
  ExpectStatus(CreateTable(tableName, 5, fields), {0}, "CreateTable");
  ExpectStatus(OpenTable(tableName, 0, 2), {0}, "OpenTable");
  const std::vector<Bytes> records = SmallTableRecords(count);
  for (const Bytes& record : records) {
    RecordNumber n = 0;
    ExpectStatus(AppendRecord(0, record, n), {0}, "AppendRecord");
  }
  return records;
}

std::int16_t UserKeyLength(IndexHandle index) {
  std::int16_t userKeyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle file = 0;
  // Only the user key length is used; the key count and file handle are discarded.
  ExpectStatus(CheckIndexHandle(index, userKeyLength, keyCount, file), {0}, "CheckIndexHandle");
  return userKeyLength;
}

std::string Printable(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (byte >= 32 && byte < 127) {
      text.push_back(static_cast<char>(byte));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

}  // namespace korval::fuzz
