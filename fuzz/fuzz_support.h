// Shared by the fuzz targets: the scratch directory every target works in,
// whole-file helpers, a reader that deals out the input's bytes, the
// demonstration table, and the one way a target reports a finding.
//
// A target drives only the public header. It reports a finding by ending
// the process (Finding), which libFuzzer saves as a crash and the corpus
// replay of the test command reports as a failed test.
#ifndef KORVAL_FUZZ_FUZZ_SUPPORT_H
#define KORVAL_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korval.h"

// The entry point of every target, called once per input by libFuzzer or by
// the corpus replay.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace korval::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Moves the process into a directory of its own on the first call (removed
// at exit) and empties it on every call, so that each input starts from no
// files. KORTMP is unset: the sort's runs file lands there too.
void FreshScratchDirectory();

// Runs one input: a fresh scratch directory, the library initialised with
// the given highest index and table slots and fields per table, the run,
// and the shutdown, which must succeed.
void RunInput(std::int16_t highestIndexSlot, std::int16_t highestTableSlot,
              std::int16_t fieldsPerTable, const std::function<void()>& run);

Bytes ReadFile(const std::string& name);
void WriteFile(const std::string& name, std::span<const std::uint8_t> bytes);

// Ends the run with a message naming what went wrong.
[[noreturn]] void Finding(const std::string& what);
// A status without a meaning in the public header is a finding.
void ExpectKnownStatus(StatusCode status, const char* operation);
// A status other than the allowed ones is a finding.
void ExpectStatus(StatusCode status, std::initializer_list<StatusCode> allowed,
                  const char* operation);

// Deals out the input from the front; once it is used up every request gets
// zeros, so a target never needs to test for the end itself.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return used_ >= size_; }
  std::uint8_t Byte() { return Empty() ? 0 : data_[used_++]; }
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  // A number below bound (bound above 0).
  std::size_t Below(std::size_t bound) { return Word() % bound; }
  // Up to count bytes.
  Bytes Take(std::size_t count);
  Bytes Rest() { return Take(size_ - used_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// PARTNO C 8, DESC C 20, COST N 8.2, PKGQTY N 2, STATUS C 1: 40-byte records.
std::vector<FieldDef> DemoFields();
inline constexpr std::size_t kDemoRecordLength = 40;
// A live demonstration record with the given part number (blank-padded or
// cut to 8 bytes); the other fields are made from id.
Bytes DemoRecord(std::string_view partNumber, int id);

// The table the index-file target opens its input over: count records whose
// part numbers repeat about every second record, some in lower case. The
// seed maker builds the seed indexes over the same table.
std::vector<Bytes> SmallTableRecords(std::size_t count);
// Creates the table with those records in tableName, open in table slot 0.
std::vector<Bytes> CreateSmallTable(const char* tableName, std::size_t count);
// The key expressions of the index-file target: user keys of 8, 1, 28 and
// 62 bytes, so 33, 63, 14 and 7 entries per page.
inline constexpr const char* kSmallTableExpressions[] = {"UPPER(PARTNO)", "STATUS", "PARTNO+DESC",
                                                         "DESC+DESC+DESC+SUBSTR(PARTNO,1,2)"};

// The user key length of an open index, whose handle check must pass.
std::int16_t UserKeyLength(IndexHandle index);
// Whether InsertKey can store a user key: not empty, and not beginning with
// byte 0 or 255, which the index keeps for its own bounds.
inline bool StorableUserKey(std::string_view userKey) {
  return !userKey.empty() && userKey.front() != '\0' && userKey.front() != '\xFF';
}
// The engine key of a user key with a sequence number (high byte first).
inline std::string EngineKey(std::string_view userKey, unsigned sequence) {
  std::string key(userKey);
  key.push_back(static_cast<char>((sequence >> 8) & 0xFF));
  key.push_back(static_cast<char>(sequence & 0xFF));
  return key;
}

// The record's text as printable characters, for finding messages.
std::string Printable(std::span<const std::uint8_t> bytes);

}  // namespace korval::fuzz

#endif
