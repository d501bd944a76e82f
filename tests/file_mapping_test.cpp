// Reads served from a mapping of the file: the file layer on a POSIX host
// whose mapping calls are counted or refused, checked against what positioned
// reads give.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/library_state.h"
#include "foundation/posix_host.h"
#include "korval.h"
#include "support/library_fixture.h"

namespace korval {
namespace {

using testing::WriteWholeFile;

int mapCalls = 0;
bool refuseMapping = false;

void* CountedMap(void* address, std::size_t length, int protection, int flags, int descriptor,
                 off_t offset) {
  ++mapCalls;
  if (refuseMapping) return MAP_FAILED;
  return ::mmap(address, length, protection, flags, descriptor, offset);
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::size_t from = 0) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((from + i) * 13 + 5);
  return bytes;
}

class FileMappingTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    mapCalls = 0;
    refuseMapping = false;
    host_ = detail::MakePosixHost({true, {CountedMap, ::munmap}});
    detail::InstallHost(host_.get());
    ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  }

  void TearDown() override {
    for (const FileHandle handle : handles_) CloseFile(handle);
    detail::InstallHost(nullptr);
    LibraryTest::TearDown();
  }

  FileHandle Open(const char* name, std::int16_t mode = 2) {
    FileHandle handle = 0;
    std::int32_t size = 0;
    EXPECT_EQ(OpenFile(detail::WithNul(name), mode, handle, size), 0) << name;
    handles_.push_back(handle);
    return handle;
  }

  // Reads count bytes at offset into a buffer filled with 0xEE beforehand.
  std::vector<std::uint8_t> Read(FileHandle handle, std::int32_t offset, std::size_t count,
                                 StatusCode expected) {
    std::vector<std::uint8_t> buffer(count, 0xEE);
    EXPECT_EQ(ReadBlock(handle, offset, buffer), expected) << "at " << offset;
    return buffer;
  }

  std::unique_ptr<detail::Host> host_;
  std::vector<FileHandle> handles_;
};

// The mapping serves whole pages below the end of the file; the page holding
// the end is read by positioned reads. Sizes are counted in those pages.
const std::int32_t kPage = static_cast<std::int32_t>(::sysconf(_SC_PAGESIZE));
std::size_t Bytes(std::int32_t count) { return static_cast<std::size_t>(count); }

TEST_F(FileMappingTest, ReadsFollowWritesThatExtendTheFile) {
  const std::int32_t oldEnd = 3 * kPage + 100;
  const std::int32_t newEnd = 6 * kPage + 100;
  WriteWholeFile("grow.dat", Pattern(Bytes(oldEnd)));
  const FileHandle handle = Open("grow.dat");
  const FileHandle other = Open("grow.dat");
  EXPECT_EQ(Read(handle, 0, Bytes(oldEnd), 0), Pattern(Bytes(oldEnd)));
  EXPECT_EQ(mapCalls, 1);

  ASSERT_EQ(WriteBlock(handle, oldEnd, Pattern(Bytes(newEnd - oldEnd), Bytes(oldEnd))), 0);
  // Across the old end, and wholly behind it.
  EXPECT_EQ(Read(handle, oldEnd - 300, 600, 0), Pattern(600, Bytes(oldEnd - 300)));
  EXPECT_EQ(Read(handle, 5 * kPage - 10, 20, 0), Pattern(20, Bytes(5 * kPage - 10)));
  // The other descriptor of the file learns of the growth by reading past
  // what it knew.
  EXPECT_EQ(Read(other, 0, Bytes(newEnd), 0), Pattern(Bytes(newEnd)));
  EXPECT_EQ(Read(other, 5 * kPage - 10, 20, 0), Pattern(20, Bytes(5 * kPage - 10)));

  // Reads that start past the end, or transfer nothing there, teach nothing
  // about the file's length.
  EXPECT_EQ(Read(handle, 9 * kPage, 10, Status::ShortTransfer),
            std::vector<std::uint8_t>(10, 0xEE));
  EXPECT_EQ(WriteBlock(handle, 9 * kPage, std::span<const std::uint8_t>{}), 0);
  // At and around the exact end: the bytes that exist, then -2, the rest of
  // the buffer untouched.
  EXPECT_EQ(Read(handle, newEnd, 0, 0), std::vector<std::uint8_t>{});
  EXPECT_EQ(Read(handle, newEnd, 10, Status::ShortTransfer), std::vector<std::uint8_t>(10, 0xEE));
  auto partial = Read(handle, newEnd - 10, 20, Status::ShortTransfer);
  EXPECT_TRUE(
      std::equal(partial.begin(), partial.begin() + 10, Pattern(10, Bytes(newEnd - 10)).begin()));
  EXPECT_EQ(partial[10], 0xEE);
  // The position stands behind the bytes read, as after a positioned read.
  EXPECT_EQ(WriteBlock(handle, -1, Pattern(4, Bytes(newEnd))), 0);
  EXPECT_EQ(Read(handle, newEnd - 10, 14, 0), Pattern(14, Bytes(newEnd - 10)));
  EXPECT_EQ(Read(handle, -1, 1, Status::ShortTransfer), std::vector<std::uint8_t>{0xEE});
}

// Another program (here: the test) shortens the file within its last page
// while it is open: reads reaching the end still see exactly where it ends.
TEST_F(FileMappingTest, AFileShortenedWithinItsLastPageReadsAsItNowIs) {
  WriteWholeFile("short.dat", Pattern(Bytes(2 * kPage + 900)));
  const FileHandle handle = Open("short.dat");
  EXPECT_EQ(Read(handle, 0, Bytes(2 * kPage + 900), 0), Pattern(Bytes(2 * kPage + 900)));
  std::filesystem::resize_file("short.dat", Bytes(2 * kPage + 100));
  auto partial = Read(handle, 2 * kPage + 50, 200, Status::ShortTransfer);
  EXPECT_TRUE(std::equal(partial.begin(), partial.begin() + 50,
                         Pattern(50, Bytes(2 * kPage + 50)).begin()));
  EXPECT_EQ(partial[50], 0xEE);
}

// Shortened further, into a page the mapping serves: the page now reads as
// zeros past the end, and a reader's reads still answer what the file holds.
TEST_F(FileMappingTest, AFileShortenedInsideAMappedPageNeverReadsBytesItNoLongerHolds) {
  WriteWholeFile("short.dat", Pattern(Bytes(3 * kPage + 900)));
  const FileHandle handle = Open("short.dat", 0);
  EXPECT_EQ(Read(handle, 0, Bytes(3 * kPage + 900), 0), Pattern(Bytes(3 * kPage + 900)));
  std::filesystem::resize_file("short.dat", Bytes(kPage + 100));
  EXPECT_EQ(Read(handle, kPage, 100, 0), Pattern(100, Bytes(kPage)));
  // (The buffer past the bytes read may hold what the mapping showed there.)
  auto partial = Read(handle, kPage + 50, 200, Status::ShortTransfer);
  EXPECT_TRUE(
      std::equal(partial.begin(), partial.begin() + 50, Pattern(50, Bytes(kPage + 50)).begin()));
  EXPECT_EQ(Read(handle, kPage + 100, 10, Status::ShortTransfer),
            std::vector<std::uint8_t>(10, 0xEE));
  EXPECT_EQ(Read(handle, 0, 10, 0), Pattern(10));

  // Zero bytes that the file does hold read as they are.
  WriteWholeFile("zeros.dat", std::vector<std::uint8_t>(Bytes(3 * kPage)));
  const FileHandle zeros = Open("zeros.dat", 0);
  EXPECT_EQ(Read(zeros, 0, Bytes(3 * kPage), 0), std::vector<std::uint8_t>(Bytes(3 * kPage)));
}

// Pages appended and read back one by one, as the index engine does, over
// many times the first mapped window.
TEST_F(FileMappingTest, AFileGrowingFarPastItsWindowIsRemappedFewTimes) {
  constexpr std::size_t kIndexPage = 512;
  constexpr std::size_t kIndexPages = 24 * 1024;  // 12 MB
  WriteWholeFile("pages.dat", Pattern(kIndexPage));
  const FileHandle handle = Open("pages.dat");
  for (std::size_t page = 1; page < kIndexPages; ++page) {
    const auto offset = static_cast<std::int32_t>(page * kIndexPage);
    ASSERT_EQ(WriteBlock(handle, offset, Pattern(kIndexPage, page * kIndexPage)), 0);
    ASSERT_EQ(Read(handle, offset, kIndexPage, 0), Pattern(kIndexPage, page * kIndexPage)) << page;
    const std::size_t earlier = (page * 7919 + 17) % page;
    ASSERT_EQ(Read(handle, static_cast<std::int32_t>(earlier * kIndexPage), kIndexPage, 0),
              Pattern(kIndexPage, earlier * kIndexPage))
        << page;
  }
  EXPECT_GT(mapCalls, 1);
  EXPECT_LE(mapCalls, 8);  // the window at least doubles each time
  EXPECT_EQ(Read(handle, 0, kIndexPages * kIndexPage, 0), Pattern(kIndexPages * kIndexPage));
}

TEST_F(FileMappingTest, ARefusedMappingFallsBackToPositionedReadsOnce) {
  refuseMapping = true;
  const std::int32_t end = 2 * kPage + 100;
  WriteWholeFile("plain.dat", Pattern(Bytes(end)));
  const FileHandle handle = Open("plain.dat");
  EXPECT_EQ(Read(handle, 100, 200, 0), Pattern(200, 100));
  ASSERT_EQ(WriteBlock(handle, end, Pattern(100, Bytes(end))), 0);
  EXPECT_EQ(Read(handle, end - 50, 100, 0), Pattern(100, Bytes(end - 50)));
  auto partial = Read(handle, end + 50, 100, Status::ShortTransfer);
  EXPECT_TRUE(
      std::equal(partial.begin(), partial.begin() + 50, Pattern(50, Bytes(end + 50)).begin()));
  EXPECT_EQ(partial[50], 0xEE);
  EXPECT_EQ(mapCalls, 1);  // not retried on every read
}

// Files that are read without a mapping: empty or smaller than a page until
// written, special files, and descriptors opened for writing only.
TEST_F(FileMappingTest, FilesThatCannotBeMappedReadAsBefore) {
  ASSERT_EQ(CreateNewFile(detail::WithNul("empty.dat"), 0), 0);
  const FileHandle empty = Open("empty.dat");
  EXPECT_EQ(Read(empty, 0, 10, Status::ShortTransfer), std::vector<std::uint8_t>(10, 0xEE));
  ASSERT_EQ(WriteBlock(empty, 0, Pattern(10)), 0);
  EXPECT_EQ(Read(empty, 0, 10, 0), Pattern(10));
  EXPECT_EQ(mapCalls, 0);
  ASSERT_EQ(WriteBlock(empty, 0, Pattern(Bytes(kPage + 10))), 0);
  EXPECT_EQ(Read(empty, 0, Bytes(kPage + 10), 0), Pattern(Bytes(kPage + 10)));
  EXPECT_EQ(mapCalls, 1);  // mapped once a whole page is there

  const FileHandle device = Open("/dev/zero", 0);
  EXPECT_EQ(Read(device, 0, 10, 0), std::vector<std::uint8_t>(10, 0));
  WriteWholeFile("out.dat", Pattern(Bytes(2 * kPage)));
  const FileHandle writeOnly = Open("out.dat", 1);
  EXPECT_EQ(Read(writeOnly, 0, 10, Status::InvalidHandle), std::vector<std::uint8_t>(10, 0xEE));
  EXPECT_EQ(mapCalls, 1);
}

TEST(FileMappingSwitch, KorvalNoMmapTurnsTheMappingOff) {
  struct Case {
    const char* value;  // nullptr: unset
    bool mapped;
  };
  const Case cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"1", false}, {"yes", false}};
  const char* saved = std::getenv("KORVAL_NO_MMAP");
  const std::string savedValue = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      ::unsetenv("KORVAL_NO_MMAP");
    } else {
      ::setenv("KORVAL_NO_MMAP", c.value, 1);
    }
    EXPECT_EQ(detail::MappingWantedByEnvironment(), c.mapped) << (c.value ? c.value : "unset");
  }
  if (saved != nullptr) {
    ::setenv("KORVAL_NO_MMAP", savedValue.c_str(), 1);
  } else {
    ::unsetenv("KORVAL_NO_MMAP");
  }
}

}  // namespace
}  // namespace korval
