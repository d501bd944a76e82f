// Valid files made by the library, damaged the ways a disk, a crash or a
// careless program damages them, then driven through every operation. Each
// call must come back with a status that the public header names, every walk
// ends within its bound, a watchdog reports a call that never returns, and
// every round leaves as many files open as it found. Run under the
// sanitizers, this is what shows that no file makes the library read or
// write outside a buffer.
//
// KORVAL_CORRUPT_SEED repeats a run; KORVAL_CORRUPT_ROUNDS makes it longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bulk_fixture.h"
#include "foundation/byte_codec.h"
#include "korval.h"
#include "support/library_fixture.h"
#include "support/test_host.h"

namespace korval {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;
using Bytes = std::vector<std::uint8_t>;
using Random = std::mt19937_64;

// Index images are handled as 512-byte pages; page 0 holds the header fields that IndexDamages
// edits, and tree pages are numbered from 1.
constexpr std::size_t kPage = 512;
// The demonstration table: header length 193, record length 40.
constexpr std::size_t kHeaderLength = 193;

// Every status the public header names, and 1, the key builder's answer for
// a key longer than 62 bytes, which AddKey and the build pass on.
bool IsPublicStatus(StatusCode status) {
  // Built once on first call; the literal 1 sits beside the named codes because the key builder
  // returns it for an over-long key.
  static const std::set<StatusCode> known = {1,
                                             Status::Success,
                                             Status::BadFileName,
                                             Status::ShortTransfer,
                                             Status::FileNotFound,
                                             Status::PathNotFound,
                                             Status::TooManyOpenFiles,
                                             Status::AccessDenied,
                                             Status::InvalidHandle,
                                             Status::NotEnoughMemory,
                                             Status::InvalidAccessMode,
                                             Status::DosFileExists,
                                             Status::WriteProtected,
                                             Status::InvalidUnit,
                                             Status::DriveNotReady,
                                             Status::InvalidCommand,
                                             Status::DataError,
                                             Status::BadRequestLength,
                                             Status::SeekError,
                                             Status::InvalidMediaType,
                                             Status::SectorNotFound,
                                             Status::PrinterOutOfPaper,
                                             Status::WriteFault,
                                             Status::ReadFault,
                                             Status::GeneralFailure,
                                             Status::KeyNotFound,
                                             Status::DuplicateKey,
                                             Status::EndOfIndex,
                                             Status::BeginningOfIndex,
                                             Status::IndexEmpty,
                                             Status::InvalidPageNumber,
                                             Status::RecordNumberTooLarge,
                                             Status::PathStackFull,
                                             Status::InvalidEngineFunction,
                                             Status::HandleOutOfRange,
                                             Status::KeyLengthOutOfRange,
                                             Status::SlotNotInUse,
                                             Status::BadKeyArgument,
                                             Status::RecordOutOfRange,
                                             Status::TooManyFiles,
                                             Status::SlotInUse,
                                             Status::NotAnIndexFile,
                                             Status::FileAlreadyExists,
                                             Status::NotInitialised,
                                             Status::AlreadyInitialised,
                                             Status::KeyExpressionRejected,
                                             Status::FieldCountOutOfRange,
                                             Status::RecordLengthOutOfRange,
                                             Status::FieldDefinitionOutOfRange,
                                             Status::RecordBufferTooShort,
                                             Status::OffsetOutOfRange,
                                             Status::FieldNumberOutOfRange,
                                             Status::IndexDamaged,
                                             Status::RecordEntryLost};
  // A std::set holds each code at most once, so a count of 1 means the status is one of the listed
  // ones.
  return known.count(status) == 1;
}

// An unset or empty variable gives the fallback; text with no leading digits makes strtoull return
// 0, so KORVAL_CORRUPT_ROUNDS=x runs no rounds.
std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// Returns a value in [0, count) by taking the generator's output modulo count; a count of 0 gives
// 0 rather than dividing by zero.
std::size_t Pick(Random& random, std::size_t count) {
  return count == 0 ? 0 : static_cast<std::size_t>(random() % count);
}

// True about once in n calls; OneIn(random, 2) is a coin toss.
bool OneIn(Random& random, std::size_t n) { return Pick(random, n) == 0; }

// Picks one element of a braced list with equal odds, using Pick on the list's size.
template <typename T>
T PickOf(Random& random, std::initializer_list<T> values) {
  return *(values.begin() + Pick(random, values.size()));
}

// Field writes that stay inside the file image whatever its length.
void Put8(Bytes& bytes, std::size_t at, std::uint32_t value) {
  // Each Put writes only when the whole value fits inside the image; a value that would cross the
  // end is dropped entirely, so a truncated image is never regrown or written past.
  if (at < bytes.size()) bytes[at] = static_cast<std::uint8_t>(value);
}
void Put16(Bytes& bytes, std::size_t at, std::uint32_t value) {
  if (at + 2 <= bytes.size()) detail::EncodeU16(&bytes[at], static_cast<std::uint16_t>(value));
}
void Put24(Bytes& bytes, std::size_t at, std::uint32_t value) {
  if (at + 3 <= bytes.size()) detail::EncodeU24(&bytes[at], value);
}
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  if (at + 4 <= bytes.size()) detail::EncodeU32(&bytes[at], value);
}
// Reads past the end give 0, which RandomPath and the depth count treat as no child.
std::uint32_t Get16(const Bytes& bytes, std::size_t at) {
  return at + 2 <= bytes.size() ? detail::DecodeU16(&bytes[at]) : 0;
}
std::uint32_t Get32(const Bytes& bytes, std::size_t at) {
  return at + 4 <= bytes.size() ? detail::DecodeU32(&bytes[at]) : 0;
}

// ---------------------------------------------------------------------------
// Valid files
// ---------------------------------------------------------------------------

struct ValidFiles {
  // Text describing how the files were made, carried into every round's trace.
  std::string how;
  int records = 0;
  // Levels from the root to the leftmost leaf, counted after the index was read back.
  int depth = 0;
  Bytes table;
  Bytes index;
};

// The engine key length of an index image, the demonstration's when the
// header holds no usable one.
std::size_t KeyLengthOf(const Bytes& index) {
  // Byte 10 of the index header is the key length; a value outside 3..64, or an image too short to
  // hold it, falls back to 10, so a header damaged to 0 still gives usable page arithmetic.
  const std::size_t k = index.size() > 10 ? index[10] : 0;
  return k >= 3 && k <= 64 ? k : 10;
}

// A trailing partial page is not counted: an image of 1100 bytes has 2 pages.
std::size_t PageCount(const Bytes& index) { return index.size() / kPage; }

// After a page's count byte, entries of k + 5 bytes begin with a 2-byte child number, then k key
// bytes and a 3-byte record number; for k = 10, entry 3 of page 2 starts at 1024 + 1 + 45 = 1070.
std::size_t ChildOffset(std::size_t page, std::size_t i, std::size_t k) {
  return page * kPage + 1 + i * (k + 5);
}

// The pages from the root down along randomly chosen children to a page
// without children (or a page already seen, or one outside the file).
std::vector<std::size_t> RandomPath(const Bytes& index, Random& random) {
  // The key length is read once and used for every page on the path, as the library would read it
  // from the header.
  const std::size_t k = KeyLengthOf(index);
  std::vector<std::size_t> path;
  std::size_t page = Get16(index, 1);
  // The walk stops at page 0, at a page beyond the image, after 12 pages, or on revisiting a page,
  // so a damaged tree cannot make it loop.
  while (page > 0 && page < PageCount(index) && path.size() < 12 &&
         std::find(path.begin(), path.end(), page) == path.end()) {
    path.push_back(page);
    // The count byte is capped at the number of entries a page can hold, 509 / (k + 5), which is
    // 33 for k = 10, so the child reads stay inside this page.
    const std::size_t n = std::min<std::size_t>(index[page * kPage], 509 / (k + 5));
    std::vector<std::size_t> children;
    // A page with n keys has n + 1 child words, one more than its keys, so the loop runs to i == n
    // inclusive.
    for (std::size_t i = 0; i <= n; ++i) {
      const std::uint32_t child = Get16(index, ChildOffset(page, i, k));
      if (child != 0) children.push_back(child);
    }
    // Children equal to 0 are skipped; a page with none ends the path, making it a leaf.
    page = children.empty() ? 0 : children[Pick(random, children.size())];
  }
  return path;
}

std::string PartNumberText(Random& random, int id) {
  char text[16];
  // The letter cycles with the id; id 27 gives "B27".
  std::snprintf(text, sizeof text, "%c%d", 'A' + id % 26, id);
  // Keys are upper(partno): the case of the letter must not matter.
  if (OneIn(random, 3)) text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// A table of records records and its index on upper(partno), built key by
// key with AddKey or at once with BuildIndexBySort, closed and read back.
ValidFiles MakeValidFiles(Random& random, int records, bool bySort) {
  ValidFiles made;
  made.records = records;
  const auto fields = testing::DemoFields();
  EXPECT_EQ(CreateTable("valid.dbf", 5, fields), 0);
  EXPECT_EQ(OpenTable("valid.dbf", 0, 2), 0);
  std::string expression = "upper(partno)";
  EXPECT_EQ(CreateIndex("valid.dex", expression, 0), 0);
  EXPECT_EQ(OpenIndex("valid.dex", 0, 0, 2), 0);
  // Dividing by 1 to 3 leaves fewer distinct part numbers than records, so duplicate keys appear;
  // 300 records with a divisor of 3 draw from 101 values.
  const std::size_t distinct = 1 + static_cast<std::size_t>(records) / (1 + Pick(random, 3));
  for (int i = 1; i <= records; ++i) {
    auto record =
        testing::PartRecord(PartNumberText(random, static_cast<int>(Pick(random, distinct))), i);
    // A '*' as the first byte is a delete mark; about one record in six is appended already
    // marked, and still gets a key.
    if (OneIn(random, 6)) record[0] = '*';
    RecordNumber n = 0;
    EXPECT_EQ(AppendRecord(0, record, n), 0);
    if (!bySort) {
      EXPECT_EQ(AddKey(0, n, record), 0);
    }
  }
  if (bySort) {
    // Writes a separate sorted index from the table in slot 0, and that file, not valid.dex,
    // becomes made.index.
    EXPECT_EQ(BuildIndexBySort(0, 0, "sorted.dex"), 0);
  }
  EXPECT_EQ(CloseIndex(0), 0);
  EXPECT_EQ(CloseTable(0), 0);
  made.table = ReadWholeFile("valid.dbf");
  made.index = ReadWholeFile(bySort ? "sorted.dex" : "valid.dex");
  // Removing all three names leaves the directory empty for the next call and for the rounds,
  // which write their own catalog files.
  for (const char* name : {"valid.dbf", "valid.dex", "sorted.dex"}) std::filesystem::remove(name);
  // Depth: root to the leftmost leaf.
  const std::size_t k = KeyLengthOf(made.index);
  // Follows child 0 from the root page; the cap of 20 stops a cycle, though these files are
  // undamaged.
  for (std::size_t page = Get16(made.index, 1); page != 0 && made.depth < 20;
       page = Get16(made.index, ChildOffset(page, 0, k))) {
    ++made.depth;
  }
  made.how = std::string(bySort ? "sorted" : "key by key") + ", " + std::to_string(records) +
             " records, " + std::to_string(made.depth) + " levels";
  return made;
}

// ---------------------------------------------------------------------------
// Damage
// ---------------------------------------------------------------------------

// One way of damaging a file image; it appends what it did to the text.
using Damage = std::function<void(Bytes&, Random&, std::string&)>;

void RandomBytes(Bytes& bytes, Random& random, std::string& what, std::size_t below) {
  // Overwrites 1 to 8 bytes, each chosen below the smaller of `below` and the image size, so
  // passing kHeaderLength aims the damage at the table header.
  const std::size_t count = 1 + Pick(random, 8);
  for (std::size_t i = 0; i < count && !bytes.empty(); ++i) {
    const std::size_t at = Pick(random, std::min(below, bytes.size()));
    bytes[at] = static_cast<std::uint8_t>(random());
    what += " byte " + std::to_string(at) + "=" + std::to_string(bytes[at]);
  }
}

void Truncate(Bytes& bytes, std::size_t size, std::string& what) {
  // A size at or beyond the current length leaves the image as it is, but the note is still
  // written.
  if (size < bytes.size()) bytes.resize(size);
  what += " truncated to " + std::to_string(bytes.size());
}

void Extend(Bytes& bytes, Random& random, std::string& what) {
  // Up to 1600 bytes, more than three index pages, so an extended index gains whole pages beyond
  // what its header records.
  const std::size_t count = 1 + Pick(random, 1600);
  const bool zeros = OneIn(random, 2);
  for (std::size_t i = 0; i < count; ++i) {
    bytes.push_back(zeros ? 0 : static_cast<std::uint8_t>(random()));
  }
  what += " extended by " + std::to_string(count) + (zeros ? " zeros" : " random bytes");
}

const std::vector<Damage>& TableDamages() {
  static const std::vector<Damage> damages = {
      [](Bytes& b, Random& r, std::string& what) {
        what += " random bytes:";
        RandomBytes(b, r, what, OneIn(r, 2) ? kHeaderLength : b.size());
      },
      [](Bytes& b, Random& r, std::string& what) {
        // Candidates are taken relative to the stored record count; with unsigned arithmetic,
        // count - 1 on a count of 0 becomes 0xFFFFFFFF, and 16777215 and 16777216 sit on either
        // side of the 24-bit range that index record numbers use.
        const std::uint32_t count = Get32(b, 4);
        const std::uint32_t value = PickOf<std::uint32_t>(
            r, {0u, 1u, count - 1, count + 1, count * 2, 2300000u, 16777215u, 16777216u,
                0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, static_cast<std::uint32_t>(r())});
        Put32(b, 4, value);
        what += " record count " + std::to_string(value);
      },
      [](Bytes& b, Random& r, std::string& what) {
        // Header lengths at, beside and one 32-byte descriptor away from the demonstration's 193
        // (161, 192, 194, 225), plus extremes.
        const std::uint32_t value = PickOf<std::uint32_t>(
            r, {0u, 1u, 32u, 33u, 64u, 65u, 97u, 192u, 194u, 161u, 225u, 8225u, 8226u, 0x7FFFu,
                0x8000u, 0xFFFFu, static_cast<std::uint32_t>(r() & 0xFFFF)});
        Put16(b, 8, value);
        what += " header length " + std::to_string(value);
      },
      [](Bytes& b, Random& r, std::string& what) {
        // Record lengths around the demonstration's 40 (39, 41), plus small, large and random
        // values.
        const std::uint32_t value = PickOf<std::uint32_t>(
            r, {0u, 1u, 2u, 9u, 10u, 17u, 39u, 41u, 80u, 512u, 32752u, 32753u, 32767u, 0x8000u,
                0xFFFFu, static_cast<std::uint32_t>(r() & 0xFFFF)});
        Put16(b, 10, value);
        what += " record length " + std::to_string(value);
      },
      [](Bytes& b, Random& r, std::string& what) {
        const std::size_t field = Pick(r, 5);
        // Field descriptors are 32 bytes each, starting at offset 32; the offset within one is
        // chosen from six fixed positions.
        const std::size_t at = 32 + 32 * field + PickOf<std::size_t>(r, {0, 5, 10, 11, 16, 17});
        const std::uint32_t value =
            PickOf<std::uint32_t>(r, {0u, 1u, 32u, 200u, 255u, static_cast<std::uint32_t>(r())});
        Put8(b, at, value);
        what += " field " + std::to_string(field + 1) + " byte " + std::to_string(at) + "=" +
                std::to_string(value & 0xFF);
      },
      [](Bytes& b, Random& r, std::string& what) {
        // Field names are compiled as definitions: names that are operators,
        // quotes, other fields' names or no name at all.
        const std::size_t field = Pick(r, 5);
        const std::string name = PickOf<std::string>(
            r, {"PARTNO", "DESC", "ZJWX", "", "'", "'@1:8'", "A=B", "A+", "UPPER(", "SUBSTR(",
                "((((((((((", "P,", std::string(11, 'N'), std::string("P\0A", 3)});
        // Writes all 11 name bytes, padding with zeros; the 11-character name fills them all and
        // leaves no terminating zero.
        for (std::size_t i = 0; i < 11; ++i) {
          Put8(b, 32 + 32 * field + i, i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0u);
        }
        what += " field " + std::to_string(field + 1) + " named \"" + name + "\"";
      },
      [](Bytes& b, Random& r, std::string& what) {
        // Cut points around the first descriptor and the header end; b.size() - 1 on an empty
        // image wraps to the largest size_t, which Truncate then ignores.
        Truncate(b,
                 PickOf<std::size_t>(r, {0, 10, 31, 32, 33, 100, kHeaderLength - 1, kHeaderLength,
                                         kHeaderLength + 20, 511, b.size() - 1, Pick(r, b.size())}),
                 what);
      },
      [](Bytes& b, Random& r, std::string& what) { Extend(b, r, what); },
  };
  return damages;
}

const std::vector<Damage>& IndexDamages() {
  static const std::vector<Damage> damages = {
      [](Bytes& b, Random& r, std::string& what) {
        what += " random bytes:";
        // One time in three the damage stays within the first 12 bytes, where the root, key
        // counter, next free page, key length and entries per page are stored.
        RandomBytes(b, r, what, OneIn(r, 3) ? 12 : b.size());
      },
      [](Bytes& b, Random& r, std::string& what) {
        const std::uint32_t next = Get16(b, 8);
        const auto pages = static_cast<std::uint32_t>(PageCount(b));
        // Roots around the header's next free page and the page count, so some point at a page
        // that exists but is unused or past the end.
        const std::uint32_t value =
            PickOf<std::uint32_t>(r, {0u, 1u, 2u, next - 1, next, next + 1, pages, 0xFFFEu, 0xFFFFu,
                                      static_cast<std::uint32_t>(r() & 0xFFFF)});
        Put16(b, 1, value);
        what += " root page " + std::to_string(value & 0xFFFF);
      },
      [](Bytes& b, Random& r, std::string& what) {
        const std::uint32_t value = PickOf<std::uint32_t>(
            r, {0u, 1u, 2u, 3u, 0x10000u, 0xFFFFFFu, static_cast<std::uint32_t>(r() & 0xFFFFFF)});
        // The key counter is a 24-bit field at offset 3; 0xFFFFFF is its largest value.
        Put24(b, 3, value);
        what += " key counter " + std::to_string(value);
      },
      [](Bytes& b, Random& r, std::string& what) {
        const auto pages = static_cast<std::uint32_t>(PageCount(b));
        const std::uint32_t value =
            PickOf<std::uint32_t>(r, {0u, 1u, 2u, pages - 1, pages, pages + 5, 0xFFFEu, 0xFFFFu,
                                      static_cast<std::uint32_t>(r() & 0xFFFF)});
        Put16(b, 8, value);
        what += " next free page " + std::to_string(value & 0xFFFF);
      },
      [](Bytes& b, Random& r, std::string& what) {
        const std::uint32_t value =
            PickOf<std::uint32_t>(r, {0u, 1u, 2u, 3u, 4u, 9u, 11u, 12u, 30u, 64u, 65u, 255u});
        Put8(b, 10, value);
        what += " key length " + std::to_string(value);
      },
      [](Bytes& b, Random& r, std::string& what) {
        const std::uint32_t value =
            PickOf<std::uint32_t>(r, {0u, 1u, 2u, 3u, 32u, 34u, 63u, 64u, 100u, 255u});
        Put8(b, 11, value);
        what += " entries per page " + std::to_string(value);
      },
      [](Bytes& b, Random& r, std::string& what) {
        // Key length and entries per page changed together, so that the header
        // still agrees with itself but no longer with the pages.
        const std::uint32_t keyLength = PickOf<std::uint32_t>(r, {3u, 4u, 9u, 11u, 30u, 63u, 64u});
        Put8(b, 10, keyLength);
        // Keeps entries per page equal to 509 / (key length + 5); for a key length of 30 that is
        // 14, while the pages still hold the old layout.
        Put8(b, 11, 509 / (keyLength + 5));
        what += " key length " + std::to_string(keyLength) + " with its entries per page";
      },
      [](Bytes& b, Random& r, std::string& what) {
        // Other fields and lengths than the stored key length, text that
        // does not compile, and segments written out, which the compiler
        // takes as they stand.
        const std::string expression =
            PickOf<std::string>(r, {"",
                                    "DESC",
                                    "PARTNO+DESC",
                                    "SUBSTR(DESC,1,20)+SUBSTR(DESC,1,20)+STATUS",
                                    "UPPER(STATUS)",
                                    "COST",
                                    "PARTNO+PARTNO+PARTNO+PARTNO+PARTNO+PARTNO+PARTNO",
                                    "UPPER(SUBSTR(DESC,20,1))+PARTNO",
                                    "SUBSTR(",
                                    "NOSUCHFIELD",
                                    "upper(partno)",
                                    "Upper(PartNo)",
                                    "'@1:62'",
                                    "'@1:64'",
                                    "'@39:2'",
                                    "'@40:1'",
                                    "'@0:8'",
                                    "'@1:0'",
                                    "'@65535:8'",
                                    "'A1:8''@9:20'",
                                    "'@1:8'+'@1:8'+'@1:8'+'@1:8'+'@1:8'+'@1:8'+'@1:8'+'@1:8'",
                                    "'@1:8",
                                    "''",
                                    "PARTNO+DESC+COST+PKGQTY+STATUS+PARTNO+DESC+COST+PKGQTY+STATUS",
                                    std::string(103, 'A'),
                                    std::string(104, 'A')});
        // The expression fills offsets 24 to 127: its text, one zero byte, then spaces; the
        // 104-character text fills the field with no zero byte.
        for (std::size_t i = 0; i < 104; ++i) {
          const char c = i < expression.size()    ? expression[i]
                         : i == expression.size() ? '\0'
                                                  : ' ';
          Put8(b, 24 + i, static_cast<std::uint8_t>(c));
        }
        what += " key expression \"" + expression.substr(0, 40) + "\"";
      },
      [](Bytes& b, Random& r, std::string& what) {
        // Picks a page from 1 to the page count less one; an image of 0 or 1 pages still gives
        // page 1, whose write Put8 then drops.
        const std::size_t page = 1 + Pick(r, std::max<std::size_t>(PageCount(b), 2) - 1);
        // Byte 11 is the stored entries per page; 33 is used when the image is too short to hold
        // it.
        const std::uint32_t max = b.size() > 11 ? b[11] : 33;
        const std::uint32_t value = PickOf<std::uint32_t>(
            r, {0u, 1u, max - 1, max, max + 1, 63u, 64u, 255u, static_cast<std::uint32_t>(r())});
        Put8(b, page * kPage, value);
        what += " page " + std::to_string(page) + " count " + std::to_string(value & 0xFF);
      },
      [](Bytes& b, Random& r, std::string& what) {
        // A child word anywhere on the path from the root, pointing anywhere.
        const std::vector<std::size_t> path = RandomPath(b, r);
        if (path.empty()) return;
        const std::size_t depth = Pick(r, path.size());
        const std::size_t page = path[depth];
        const std::size_t k = KeyLengthOf(b);
        // Any child word up to the page's stored count, capped at 63; RandomPath returns only
        // pages inside the image, so reading the count byte is in bounds.
        const std::size_t i = Pick(r, 1 + std::min<std::size_t>(b[page * kPage], 63));
        const auto pages = static_cast<std::uint32_t>(PageCount(b));
        const std::uint32_t value = PickOf<std::uint32_t>(
            r, {0u, static_cast<std::uint32_t>(page), static_cast<std::uint32_t>(path[0]),
                static_cast<std::uint32_t>(path[depth == 0 ? 0 : depth - 1]), pages, pages + 1,
                0xFFFFu, static_cast<std::uint32_t>(r() & 0xFFFF)});
        Put16(b, ChildOffset(page, i, k), value);
        what += " page " + std::to_string(page) + " child " + std::to_string(i) + "=" +
                std::to_string(value & 0xFFFF);
      },
      [](Bytes& b, Random& r, std::string& what) {
        // A child made to point at one of its ancestors: the walk from the
        // root comes back to where it started.
        const std::vector<std::size_t> path = RandomPath(b, r);
        if (path.empty()) return;
        const std::size_t page = path.back();
        const std::size_t ancestor = path[Pick(r, path.size())];
        const std::size_t k = KeyLengthOf(b);
        const std::size_t i = Pick(r, 1 + std::min<std::size_t>(b[page * kPage], 63));
        // Points the deepest page back at a page above it, or at itself, on the same path, so a
        // walk from the root meets it again.
        Put16(b, ChildOffset(page, i, k), static_cast<std::uint32_t>(ancestor));
        what += " page " + std::to_string(page) + " child " + std::to_string(i) +
                " points at ancestor " + std::to_string(ancestor);
      },
      [](Bytes& b, Random& r, std::string& what) {
        const std::size_t page = 1 + Pick(r, std::max<std::size_t>(PageCount(b), 2) - 1);
        const std::size_t k = KeyLengthOf(b);
        const std::size_t i =
            Pick(r, 1 + std::min<std::size_t>(b.size() > page * kPage ? b[page * kPage] : 0, 63));
        const std::uint32_t value = PickOf<std::uint32_t>(
            r, {0u, 1u, 16777215u, 8388608u, static_cast<std::uint32_t>(r() & 0xFFFFFF)});
        // The 3-byte record number follows the k key bytes of entry i; 16777215 is the largest
        // 24-bit value and 0 names no record.
        Put24(b, page * kPage + 3 + i * (k + 5) + k, value);
        what += " page " + std::to_string(page) + " entry " + std::to_string(i) + " record " +
                std::to_string(value);
      },
      [](Bytes& b, Random& r, std::string& what) {
        // Key bytes out of order, or with the reserved first bytes.
        const std::size_t page = 1 + Pick(r, std::max<std::size_t>(PageCount(b), 2) - 1);
        const std::size_t k = KeyLengthOf(b);
        // Entries 0 to 32, whether or not the page's count reaches them.
        const std::size_t i = Pick(r, 33);
        const std::uint32_t value = PickOf<std::uint32_t>(r, {0u, 0xFFu, 0x20u, 'Z'});
        for (std::size_t j = 0; j < k; ++j) {
          // The first key byte takes the chosen value and the rest become 0xFF, breaking the order
          // of keys within the page.
          Put8(b, page * kPage + 3 + i * (k + 5) + j, j == 0 ? value : 0xFFu);
        }
        what += " page " + std::to_string(page) + " entry " + std::to_string(i) + " key " +
                std::to_string(value);
      },
      [](Bytes& b, Random& r, std::string& what) {
        const std::size_t pages = PageCount(b);
        // Needs two pages; page 0 can be chosen, so the header itself may be copied or moved, and
        // choosing the same page twice leaves it unchanged.
        if (pages < 2) return;
        const std::size_t one = Pick(r, pages);
        const std::size_t other = Pick(r, pages);
        if (OneIn(r, 3)) {
          std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(one * kPage), kPage,
                      b.begin() + static_cast<std::ptrdiff_t>(other * kPage));
          what += " page " + std::to_string(one) + " copied over " + std::to_string(other);
        } else {
          std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(one * kPage),
                           b.begin() + static_cast<std::ptrdiff_t>((one + 1) * kPage),
                           b.begin() + static_cast<std::ptrdiff_t>(other * kPage));
          what += " pages " + std::to_string(one) + " and " + std::to_string(other) + " swapped";
        }
      },
      [](Bytes& b, Random& r, std::string& what) {
        const std::size_t pages = PageCount(b);
        // Cut points inside the header, on and beside page edges, and at a random page edge or
        // byte.
        Truncate(b,
                 PickOf<std::size_t>(r, {0, 1, 11, 12, 24, 127, 511, 512, 513, 1023, 1024,
                                         Pick(r, pages) * kPage, Pick(r, b.size())}),
                 what);
      },
      [](Bytes& b, Random& r, std::string& what) { Extend(b, r, what); },
  };
  return damages;
}

// ---------------------------------------------------------------------------
// Driving every operation
// ---------------------------------------------------------------------------

// Counts every answer; the watchdog takes a count that stops moving for a hang.
std::atomic<std::uint64_t> answers{0};

void Expect(StatusCode status, const char* operation) {
  ++answers;
  // Counts the answer before checking it, so a run of failing statuses still shows the watchdog
  // progress.
  EXPECT_TRUE(IsPublicStatus(status)) << operation << " answered " << status;
}

// More steps than any valid index here holds keys (at most 2499 records plus a few added), so a
// walk reaches the bound only when a damaged tree loops.
constexpr int kWalkBound = 6000;

void WalkKeys(IndexHandle index) {
  std::string key;
  RecordNumber n = 0;
  StatusCode status = FirstKey(index, key, n);
  Expect(status, "FirstKey");
  // Steps until the first non-zero status; on a sound index that is the end of the keys.
  for (int step = 0; status == 0 && step < kWalkBound; ++step) {
    status = NextKey(index, key, n);
    Expect(status, "NextKey");
  }
  status = LastKey(index, key, n);
  Expect(status, "LastKey");
  for (int step = 0; status == 0 && step < kWalkBound; ++step) {
    status = PrevKey(index, key, n);
    Expect(status, "PrevKey");
  }
}

void WalkRecords(IndexHandle index, TableHandle table, MutableRecordBytes record) {
  StatusCode status = FirstRecord(index, table, record);
  Expect(status, "FirstRecord");
  for (int step = 0; status == 0 && step < kWalkBound; ++step) {
    status = NextRecord(index, table, record);
    Expect(status, "NextRecord");
  }
  RecordNumber current = 0;
  Expect(CurrentRecordNumber(index, current), "CurrentRecordNumber");
  status = LastRecord(index, table, record);
  Expect(status, "LastRecord");
  for (int step = 0; status == 0 && step < kWalkBound; ++step) {
    status = PrevRecord(index, table, record);
    Expect(status, "PrevRecord");
  }
}

void FindEverything(IndexHandle index, TableHandle table, MutableRecordBytes record,
                    const std::string& userKey) {
  RecordNumber n = 0;
  // FindKey takes the engine form of a key, the user key followed by two zero bytes; the other
  // finds take the user key.
  const std::string engineKey = userKey + std::string(2, '\0');
  Expect(FindKey(index, engineKey, n), "FindKey");
  Expect(FindRecord(index, table, userKey, record), "FindRecord");
  Expect(FindRecordAfter(index, table, userKey, record), "FindRecordAfter");
  Expect(FindRecordAtOrAfter(index, table, userKey, record), "FindRecordAtOrAfter");
  Expect(FindRecordBefore(index, table, userKey, record), "FindRecordBefore");
  Expect(FindRecordAtOrBefore(index, table, userKey, record), "FindRecordAtOrBefore");
  std::string key = userKey;
  // The FindKey calls write the key they land on into their argument, so it is reset to the probe
  // before each.
  Expect(FindKeyAfter(index, key, n), "FindKeyAfter");
  key = userKey;
  Expect(FindKeyBefore(index, key, n), "FindKeyBefore");
  key = userKey;
  Expect(FindKeyAtOrAfter(index, key, n), "FindKeyAtOrAfter");
  key = userKey;
  Expect(FindKeyAtOrBefore(index, key, n), "FindKeyAtOrBefore");
}

// A run of key, navigation and record operations in random order, so that
// every operation also meets the cursor states that the others leave behind
// on a damaged tree.
void MixOperations(Random& random, MutableRecordBytes record, const std::string& probeKey,
                   std::int64_t count) {
  std::string key;
  RecordNumber n = 0;
  // Record numbers 0 to count + 1, including 0 and one past the last record; a negative count is
  // taken as 0.
  const auto someRecord = [&] {
    return static_cast<RecordNumber>(
        Pick(random, static_cast<std::size_t>(std::max<std::int64_t>(count, 0)) + 2));
  };
  // Half the time the probe key, which a valid index holds; otherwise a random part number, padded
  // or cut to 8 and upper-cased like the index's keys.
  const auto someKey = [&] {
    std::string text =
        OneIn(random, 2) ? probeKey : PartNumberText(random, static_cast<int>(Pick(random, 3000)));
    text.resize(8, ' ');
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  for (int step = 0; step < 60; ++step) {
    // Fourteen cases: 0 to 12 below, and the default taking 13; all act on index and table slot 0,
    // so each meets the cursor the previous step left.
    switch (Pick(random, 14)) {
      case 0:
        Expect(NextKey(0, key, n), "NextKey");
        break;
      case 1:
        Expect(PrevKey(0, key, n), "PrevKey");
        break;
      case 2:
        Expect(FindKey(0, someKey() + std::string(2, static_cast<char>(Pick(random, 3))), n),
               "FindKey");
        break;
      case 3: {
        const Bytes added = testing::PartRecord(someKey(), 1);
        Expect(AddKey(0, someRecord(), added), "AddKey");
        break;
      }
      case 4:
        Expect(InsertKey(0, someKey() + "\x01\x01", someRecord()), "InsertKey");
        break;
      case 5:
        Expect(RewindIndex(0), "RewindIndex");
        break;
      case 6:
        Expect(NextRecord(0, 0, record), "NextRecord");
        break;
      case 7:
        Expect(PrevRecord(0, 0, record), "PrevRecord");
        break;
      case 8:
        Expect(FindRecordAtOrAfter(0, 0, someKey(), record), "FindRecordAtOrAfter");
        break;
      case 9:
        Expect(FindRecordBefore(0, 0, someKey(), record), "FindRecordBefore");
        break;
      case 10:
        Expect(ReadRecord(0, someRecord(), record), "ReadRecord");
        break;
      case 11:
        Expect(LastKey(0, key, n), "LastKey");
        break;
      case 12: {
        const Bytes appended = testing::PartRecord(someKey(), 1);
        Expect(AppendRecord(0, appended, n), "AppendRecord");
        Expect(AddKey(0, n, appended), "AddKey");
        break;
      }
      default:
        key = someKey();
        Expect(FindKeyAtOrBefore(0, key, n), "FindKeyAtOrBefore");
        break;
    }
  }
}

// Opens an index file that the library made from the damaged files into
// slot 1 and walks it over table.
void WalkMadeIndex(const char* indexName, TableHandle table, MutableRecordBytes record) {
  Expect(OpenIndex(indexName, 1, table, 2), "OpenIndex of a made file");
  WalkKeys(1);
  WalkRecords(1, table, record);
  Expect(AddKey(1, 1, record), "AddKey to a made file");
  Expect(CloseIndex(1), "CloseIndex of a made file");
}

// Every operation over catalog.dbf and catalog.dex, whatever state they are in.
void DriveEverything(Random& random, const std::string& probeKey) {
  // One open in eight uses mode 0 rather than 2, so the later writes also meet a table opened in
  // that mode.
  Expect(OpenTable("catalog.dbf", 0, OneIn(random, 8) ? 0 : 2), "OpenTable");
  TableInfo info;
  std::int16_t detailFlag = 0;
  const StatusCode described = GetTableInfo(0, info, detailFlag);
  Expect(described, "GetTableInfo");
  TableHeaderInfo header;
  Expect(GetTableHeader(0, header), "GetTableHeader");
  // A failed GetTableInfo leaves info unreliable, so the count is taken as 0.
  const std::int64_t count = described == 0 ? info.recordCount : 0;
  // A buffer of the record length the table claims, sometimes one too short.
  std::size_t bufferSize = described == 0 && info.recordLength > 0
                               ? static_cast<std::size_t>(info.recordLength)
                               : testing::kDemoRecordLength;
  // One round in ten the buffer is made shorter than the record length, anywhere from 0 bytes up
  // to one short.
  if (OneIn(random, 10)) bufferSize = Pick(random, bufferSize);
  Bytes buffer(bufferSize);
  const MutableRecordBytes record(buffer);

  // The field descriptors as the key compiler and the number formatting
  // read them, one beyond each end included.
  const int fields = described == 0 ? info.fieldCount : 5;
  // Field numbers 0 to fields + 1, one beyond each end of the claimed field count.
  for (int n = 0; n <= fields + 1; ++n) {
    const auto fieldNumber = static_cast<std::int16_t>(n);
    FieldDef field;
    Expect(GetFieldDef(0, fieldNumber, field), "GetFieldDef");
    std::int16_t formatted = 0;
    const double value =
        PickOf<double>(random, {0.0, -1.5, 12.25, 1e20, 123456789.125, std::nan("")});
    FormatNumericField(0, fieldNumber, value, formatted);
    // FormatNumericField reports its status through its last argument, so that value is what is
    // checked.
    Expect(formatted, "FormatNumericField");
  }

  // Record numbers around 0 and the claimed count, the 24-bit edge and a random one; for a damaged
  // count near the 32-bit limit, count + 1 wraps when cast to RecordNumber.
  const std::int64_t numbers[] = {-1,
                                  0,
                                  1,
                                  2,
                                  count / 2,
                                  count - 1,
                                  count,
                                  count + 1,
                                  16777215,
                                  16777216,
                                  static_cast<std::int64_t>(random() & 0x7FFFFFFF)};
  // A damaged count may be near the ends of the 32-bit range: the numbers wrap.
  for (std::int64_t n : numbers) {
    Expect(ReadRecord(0, static_cast<RecordNumber>(n), record), "ReadRecord");
  }

  // Opened even when the table failed to open, so the index operations also meet an empty table
  // slot.
  Expect(OpenIndex("catalog.dex", 0, 0, 2), "OpenIndex");
  std::int16_t userKeyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle fileHandle = 0;
  Expect(CheckIndexHandle(0, userKeyLength, keyCount, fileHandle), "CheckIndexHandle");
  std::string text;
  Expect(GetKeyExpression(0, text), "GetKeyExpression");
  Expect(GetKeyDescriptorText(0, text), "GetKeyDescriptorText");
  // Key lengths below zero, zero, normal, at the 62-byte limit, beyond it and far beyond.
  Expect(BuildKey(0, record, PickOf<std::int16_t>(random, {-1, 0, 8, 62, 64, 300}), text),
         "BuildKey");
  // Probes: a key the index holds, a short one, one of 70 bytes, an empty one, a single 0xFF and
  // eight zero bytes.
  for (const std::string& key : {probeKey, std::string("A"), std::string(70, 'Z'), std::string(),
                                 std::string(1, '\xFF'), std::string(8, '\0')}) {
    FindEverything(0, 0, record, key);
  }
  WalkKeys(0);
  WalkRecords(0, 0, record);
  Expect(GetCurrentKey(0, text), "GetCurrentKey");
  CursorStateInfo cursor;
  Expect(GetCursorState(0, cursor), "GetCursorState");

  // The operations that write whole new files from the damaged ones. They
  // come before the appends: an append after a damaged record count of
  // millions makes a real table of millions of records, too long to pack
  // here.
  // A new index on the damaged table, its expression compiled against the
  // damaged field descriptors.
  std::string expression =
      PickOf<std::string>(random, {"upper(partno)", "desc+status", "substr(desc,3,5)+partno"});
  const StatusCode created = CreateIndex("created.dex", expression, 0);
  Expect(created, "CreateIndex");
  // A made index is walked only when its creation succeeded; otherwise there is no file to open.
  if (created == 0) WalkMadeIndex("created.dex", 0, record);
  Expect(CopyTableStructure(0, "structure.dbf"), "CopyTableStructure");
  const StatusCode copied = CreateEmptyIndexCopy(0, "empty.dex");
  Expect(copied, "CreateEmptyIndexCopy");
  if (copied == 0) WalkMadeIndex("empty.dex", 0, record);
  const StatusCode rebuilt = BuildIndexBySort(0, 0, "rebuilt.dex");
  Expect(rebuilt, "BuildIndexBySort");
  if (rebuilt == 0) WalkMadeIndex("rebuilt.dex", 0, record);
  // One time in four no index name is given, so the pack runs without writing an index.
  const StatusCode packed = PackTable(0, 0, "packed.dbf", OneIn(random, 4) ? "" : "packed.dex");
  Expect(packed, "PackTable");
  if (packed == 0) {
    Expect(OpenTable("packed.dbf", 1, 2), "OpenTable of the packed table");
    // Opens the packed table into slot 1, and walks the packed index over it through index slot 1.
    WalkMadeIndex("packed.dex", 1, record);
    Expect(CloseTable(1), "CloseTable of the packed table");
  }

  // Changes, each followed by the walks that would meet their damage.
  const Bytes newRecord =
      testing::PartRecord(PartNumberText(random, static_cast<int>(random() % 5000)), 1);
  RecordNumber appended = 0;
  Expect(AppendRecord(0, newRecord, appended), "AppendRecord");
  Expect(AddKey(0, appended, newRecord), "AddKey");
  // Keys the same record under a random 24-bit record number, which may name no record.
  Expect(AddKey(0, static_cast<RecordNumber>(random() & 0xFFFFFF), newRecord), "AddKey");
  Expect(InsertKey(0, probeKey + std::string(2, '\x7F'), appended), "InsertKey");
  // Record numbers 0 to count + 1, as in MixOperations.
  const auto somewhere = [&random, count] {
    return static_cast<RecordNumber>(
        Pick(random, static_cast<std::size_t>(std::max<std::int64_t>(count, 0)) + 2));
  };
  Expect(UpdateRecord(0, somewhere(), newRecord), "UpdateRecord");
  Expect(MarkRecordDeleted(0, somewhere()), "MarkRecordDeleted");
  Expect(UndeleteRecord(0, somewhere()), "UndeleteRecord");
  Expect(ReserveRecords(0, 1 + static_cast<std::int32_t>(Pick(random, 20))), "ReserveRecords");
  Expect(ReserveIndexSpace(0, 1 + static_cast<std::int32_t>(Pick(random, 3000))),
         "ReserveIndexSpace");
  WalkKeys(0);
  WalkRecords(0, 0, record);
  // The claimed count, not the appended one, bounds the record numbers chosen there.
  MixOperations(random, record, probeKey, count);

  Expect(FlushIndex(0, 1), "FlushIndex");
  Expect(FlushTable(0, 0), "FlushTable");
  // Sometimes the files are left to ShutdownLibrary to close.
  if (!OneIn(random, 4)) {
    Expect(CloseIndex(0), "CloseIndex");
    Expect(CloseTable(0), "CloseTable");
  }
}

// Aborts the run with the seed and the round when no call has answered for
// a long time: a call that never returns is a fault like any other.
class Watchdog {
 public:
  // thread_ is the last member, so the mutex, condition and flag are constructed before Watch
  // starts running on the new thread.
  explicit Watchdog(std::uint64_t seed) : seed_(seed), thread_([this] { Watch(); }) {}
  // Sets the flag under the lock and then notifies, so Watch either sees stop_ before waiting or
  // is woken; join waits for it before the members are destroyed.
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Stores the round's description under the lock, since Watch reads it when it aborts.
  void Round(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    round_ = what;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t seen = answers;
    // wait_for returns true only once stop_ is set; each 60-second timeout returns false and
    // checks whether any answer arrived since the last one.
    while (!wake_.wait_for(lock, std::chrono::seconds(60), [this] { return stop_; })) {
      // No Expect call in a whole minute: the process is aborted with the seed and round so the
      // run can be repeated.
      if (answers == seen) {
        std::fprintf(stderr, "no answer for 60 s; seed %llu, %s\n",
                     static_cast<unsigned long long>(seed_), round_.c_str());
        std::abort();
      }
      seen = answers;
    }
  }

  std::uint64_t seed_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::string round_;
  std::thread thread_;
};

class CorruptFilesTest : public testing::LibraryTest {};

TEST_F(CorruptFilesTest, EveryOperationOverDamagedFilesAnswersAStatusAndLeaksNothing) {
  // A fresh seed from random_device unless one is given; it is printed first so a failing run can
  // be repeated.
  const std::uint64_t seed = EnvironmentNumber("KORVAL_CORRUPT_SEED", std::random_device{}());
  const std::uint64_t rounds = EnvironmentNumber("KORVAL_CORRUPT_ROUNDS", 500);
  std::printf(
      "corrupt files: seed %llu, %llu rounds (KORVAL_CORRUPT_SEED, KORVAL_CORRUPT_ROUNDS)\n",
      static_cast<unsigned long long>(seed), static_cast<unsigned long long>(rounds));
  std::fflush(stdout);
  SCOPED_TRACE("seed " + std::to_string(seed));
  Random random(seed);
  Watchdog watchdog(seed);
  testing::TestHost host;
  host.SetEnvironment("KORTMP", std::nullopt);

  std::vector<ValidFiles> valid;
  std::set<int> depths;
  for (std::uint64_t round = 0; round < rounds; ++round) {
    // Every 50 rounds a new set of six valid file pairs is made under a freshly initialised
    // library, with free memory set to its maximum so the making itself is not limited.
    if (round % 50 == 0) {
      // A fresh set of valid files: one, two and three levels, each made
      // key by key and by the sort.
      host.SetFreeMemory(0xFFFFFFFF);
      ASSERT_EQ(InitLibrary(1, 2, 5), 0);
      valid.clear();
      // Record counts of 1 to 30, 40 to 499 and 1300 to 2499, meant to give trees of one, two and
      // three levels; the final check confirms it.
      const int sizes[] = {1 + static_cast<int>(Pick(random, 30)),
                           40 + static_cast<int>(Pick(random, 460)),
                           1300 + static_cast<int>(Pick(random, 1200))};
      for (int records : sizes) {
        for (bool bySort : {false, true}) {
          valid.push_back(MakeValidFiles(random, records, bySort));
          depths.insert(valid.back().depth);
        }
      }
      ASSERT_EQ(ShutdownLibrary(), 0);
    }
    const ValidFiles& source = valid[Pick(random, valid.size())];
    Bytes table = source.table;
    Bytes index = source.index;
    std::string what = "round " + std::to_string(round) + " (" + source.how + "):";
    // Mostly the index, often the table, sometimes both; a few rounds stay
    // undamaged, as a check on the driving itself.
    const std::size_t target = Pick(random, 20);
    const std::size_t damageCount = target == 0 ? 0 : 1 + Pick(random, 3);
    for (std::size_t i = 0; i < damageCount; ++i) {
      const bool onTable = target <= 6 || (target >= 17 && OneIn(random, 2));
      Bytes& bytes = onTable ? table : index;
      const auto& damages = onTable ? TableDamages() : IndexDamages();
      what += onTable ? " table:" : " index:";
      damages[Pick(random, damages.size())](bytes, random, what);
    }
    // Free memory is set per round, from small amounts to the maximum.
    host.SetFreeMemory(
        PickOf<std::uint32_t>(random, {20000u, 40000u, 100000u, 120000u, 200000u, 0xFFFFFFFFu}));
    // Some rounds also meet a disk that fails one operation or moves only
    // part of one transfer.
    if (OneIn(random, 4)) {
      // The failing operation is among the first 60 half the time, otherwise anywhere up to the
      // 4000th.
      const int at = 1 + static_cast<int>(Pick(random, OneIn(random, 2) ? 60 : 4000));
      if (OneIn(random, 2)) {
        const StatusCode failure = PickOf<StatusCode>(random, {5, 21, 29, 30, 31});
        host.FailFileOperation(at, failure);
        what += " operation " + std::to_string(at) + " fails with " + std::to_string(failure);
      } else {
        host.ShortTransferAt(at);
        what += " operation " + std::to_string(at) + " moves half";
      }
    }
    SCOPED_TRACE(what);
    watchdog.Round(what);

    // Counted before any file is written or opened, so every file opened during the round must be
    // closed again by its end.
    const std::size_t descriptorsBefore = testing::OpenDescriptorCount();
    WriteWholeFile("catalog.dbf", table);
    WriteWholeFile("catalog.dex", index);
    // Sometimes without the spare slots that the pack and the made files use.
    ASSERT_EQ(InitLibrary(OneIn(random, 8) ? 0 : 1, static_cast<std::int16_t>(Pick(random, 3)),
                          OneIn(random, 3) ? 256 : 5),
              0);
    // The upper-cased part number of the first record: a key the index holds.
    std::string probeKey(source.table.begin() + kHeaderLength + 1,
                         source.table.begin() + kHeaderLength + 9);
    for (char& c : probeKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    DriveEverything(random, probeKey);
    Expect(ShutdownLibrary(), "ShutdownLibrary");
    // Disarmed before the cleanup, so a planned failure cannot hit the file removals.
    host.Disarm();
    EXPECT_EQ(testing::OpenDescriptorCount(), descriptorsBefore) << "a file stayed open";
    std::vector<std::filesystem::path> made;
    // The entries are collected first and removed afterwards, so removing does not disturb the
    // directory walk.
    for (const auto& entry : std::filesystem::directory_iterator(".")) made.push_back(entry.path());
    for (const auto& path : made) std::filesystem::remove(path);
    // One failing round is enough; its seed and description are already in the trace.
    if (HasFailure()) break;
  }
  // Counted over every set made, so the sizes must have produced each of one, two and three levels
  // at least once.
  EXPECT_EQ(depths, (std::set<int>{1, 2, 3})) << "trees of one, two and three levels";
}

}  // namespace
}  // namespace korval
