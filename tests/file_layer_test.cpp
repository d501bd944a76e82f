/*
 * Checks the library's DOS-style file calls against the real host file system. Names must carry a
 * terminating NUL, host errors come back as DOS status codes, an offset of -1 means the current
 * position, and failures must leave no descriptor open. Every test runs in the library fixture
 * after InitLibrary; a TestHost object counts host file operations and injects failures, short
 * transfers, size errors and a DOS version. OpenDescriptors counts the process's descriptors, so
 * leak checks compare its result before and after a sequence of calls.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <numeric>
#include <vector>

#include "foundation/library_state.h"
#include "foundation/posix_file_copy.h"
#include "korval.h"
#include "support/library_fixture.h"
#include "support/test_host.h"

namespace korval {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

// Descriptors the process holds; a failure path that leaks one shows here.
std::size_t OpenDescriptors() {
  // The iterator holds a descriptor of its own while it lists the directory, but it does so in
  // every call, so two counts still compare equal.
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

class FileLayerTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Every test starts with the library initialised; if that fails, the test stops before any
    // file call.
    ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  }

  // Byte i is i * 7 + 3 cut to 8 bits: 3, 10, 17, and for i = 40, 283 - 256 = 27. Neighbouring
  // bytes differ, so data read from the wrong offset shows.
  std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
  }

  // Mode 2 opens for reading and writing. The EXPECT lets a failed open return handle 0, which the
  // later calls refuse as a standard handle.
  FileHandle OpenExisting(const char* name, std::int16_t mode = 2) {
    FileHandle handle = 0;
    std::int32_t size = 0;
    EXPECT_EQ(OpenFile(detail::WithNul(name), mode, handle, size), 0);
    return handle;
  }
};

// None of these names carries a NUL, the empty one included; FileOperations staying 0 shows each
// call was refused before it reached the host.
TEST_F(FileLayerTest, NamesWithoutTerminatingNulAreRefusedBeforeAnyHostCall) {
  WriteWholeFile("keep.dat", {1, 2, 3});
  testing::TestHost host;
  FileHandle handle = 0;
  std::int32_t size = 0;
  EXPECT_EQ(DeleteFile("keep.dat"), Status::BadFileName);
  EXPECT_EQ(DeleteFile(""), Status::BadFileName);
  EXPECT_EQ(CreateNewFile("new.dat", 0), Status::BadFileName);
  EXPECT_EQ(OpenFile("keep.dat", 2, handle, size), Status::BadFileName);
  EXPECT_EQ(RenameFile("keep.dat", detail::WithNul("other.dat")), Status::BadFileName);
  EXPECT_EQ(ReplaceFile(detail::WithNul("keep.dat"), "other.dat"), Status::BadFileName);
  EXPECT_EQ(LinkFile("keep.dat", detail::WithNul("other.dat")), Status::BadFileName);
  EXPECT_EQ(host.FileOperations(), 0);
  EXPECT_TRUE(std::filesystem::exists("keep.dat"));
}

// The 14-byte string holds two NULs; only the text before the first names the file, and a size of
// 1 shows that name.dat was the file opened.
TEST_F(FileLayerTest, TextAfterTheFirstNulIsIgnored) {
  WriteWholeFile("name.dat", {9});
  FileHandle handle = 0;
  std::int32_t size = 0;
  EXPECT_EQ(OpenFile(std::string("name.dat\0junk\0", 14), 0, handle, size), 0);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(CloseFile(handle), 0);
}

// The refused second create must not truncate the file written over it.
TEST_F(FileLayerTest, CreateNewFileLeavesAnEmptyFileAndRefusesAnExistingOne) {
  EXPECT_EQ(CreateNewFile(detail::WithNul("fresh.dat"), 0), 0);
  EXPECT_EQ(std::filesystem::file_size("fresh.dat"), 0u);
  WriteWholeFile("fresh.dat", {1, 2, 3});
  EXPECT_EQ(CreateNewFile(detail::WithNul("fresh.dat"), 0), Status::DosFileExists);
  EXPECT_EQ(ReadWholeFile("fresh.dat"), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Handles 0 to 4 are the standard ones the layer refuses, so a handle it issues starts at 5.
TEST_F(FileLayerTest, OpenReportsSizeAndHandlesAreFiveOrAbove) {
  WriteWholeFile("thousand.dat", Pattern(1000));
  FileHandle handle = 0;
  std::int32_t size = 0;
  ASSERT_EQ(OpenFile(detail::WithNul("thousand.dat"), 2, handle, size), 0);
  EXPECT_EQ(size, 1000);
  EXPECT_GE(handle, 5);
  std::vector<std::uint8_t> first(4);
  EXPECT_EQ(ReadBlock(handle, -1, first), 0);  // positioned at 0
  EXPECT_EQ(first, std::vector<std::uint8_t>(Pattern(4)));
  EXPECT_EQ(CloseFile(handle), 0);
}

// From offset 950 only 50 of the 1000 bytes remain; those are delivered and the rest of the buffer
// keeps its 0xEE fill.
TEST_F(FileLayerTest, ShortReadAtTheEndKeepsTheBytesRead) {
  const auto content = Pattern(1000);
  WriteWholeFile("thousand.dat", content);
  const FileHandle handle = OpenExisting("thousand.dat");
  std::vector<std::uint8_t> buffer(100, 0xEE);
  EXPECT_EQ(ReadBlock(handle, 950, buffer), Status::ShortTransfer);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 50, content.begin() + 950));
  EXPECT_EQ(buffer[50], 0xEE);
  CloseFile(handle);
}

// Reading 10 bytes at 300 leaves the position at 310, where the -1 read starts. The write at 500
// covers 500 and 501, the -1 write 502 and 503, and the empty write at 700 moves the position to
// 700, where the last patch lands.
TEST_F(FileLayerTest, CurrentPositionContinuesAfterPositionedTransfers) {
  const auto content = Pattern(1000);
  WriteWholeFile("thousand.dat", content);
  const FileHandle handle = OpenExisting("thousand.dat");
  std::vector<std::uint8_t> a(10), b(10);
  ASSERT_EQ(ReadBlock(handle, 300, a), 0);
  ASSERT_EQ(ReadBlock(handle, -1, b), 0);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), content.begin() + 310));
  const std::vector<std::uint8_t> patch{0xAA, 0xBB};
  ASSERT_EQ(WriteBlock(handle, 500, patch), 0);
  ASSERT_EQ(WriteBlock(handle, -1, patch), 0);
  // A zero-byte transfer still moves the position.
  ASSERT_EQ(WriteBlock(handle, 700, std::span<const std::uint8_t>{}), 0);
  ASSERT_EQ(WriteBlock(handle, -1, patch), 0);
  CloseFile(handle);
  const auto after = ReadWholeFile("thousand.dat");
  EXPECT_EQ(after[502], 0xAA);
  EXPECT_EQ(after[503], 0xBB);
  EXPECT_EQ(after[700], 0xAA);
}

// Only -1 means the current position; every other offset is a position as
// DOS takes it, an unsigned 32-bit number.
TEST_F(FileLayerTest, NegativeOffsetsAddressTheUpperTwoGigabytes) {
  CreateNewFile(detail::WithNul("sparse.dat"), 0);
  const FileHandle handle = OpenExisting("sparse.dat");
  // Taken as an unsigned 32-bit number this is 2147483648, so writing two bytes there makes the
  // file 2147483650 bytes long.
  const std::int32_t upper = std::numeric_limits<std::int32_t>::min();  // 2^31
  const std::vector<std::uint8_t> bytes{0xC1, 0xC2};
  ASSERT_EQ(WriteBlock(handle, upper, bytes), 0);
  EXPECT_EQ(std::filesystem::file_size("sparse.dat"), 2147483650u);
  std::vector<std::uint8_t> back(2);
  EXPECT_EQ(ReadBlock(handle, upper, back), 0);
  EXPECT_EQ(back, bytes);
  // The read at upper left the position at the end of the file, so there is nothing left to read.
  EXPECT_EQ(ReadBlock(handle, -1, back), Status::ShortTransfer);  // at the end
  CloseFile(handle);
}

TEST_F(FileLayerTest, LargeTransfersMoveEveryByte) {
  const auto content = Pattern(200000);
  CreateNewFile(detail::WithNul("big.dat"), 0);
  const FileHandle handle = OpenExisting("big.dat");
  // A single call must move all 200000 bytes, both when writing and when reading back.
  ASSERT_EQ(WriteBlock(handle, 0, content), 0);
  std::vector<std::uint8_t> back(200000);
  ASSERT_EQ(ReadBlock(handle, 0, back), 0);
  EXPECT_EQ(back, content);
  CloseFile(handle);
}

// Each standard handle is refused for both closing and reading.
TEST_F(FileLayerTest, StandardHandlesAreNeverClosedOrTransferred) {
  for (const FileHandle handle :
       {FileHandle{0}, FileHandle{1}, FileHandle{2}, FileHandle{3}, FileHandle{4}}) {
    EXPECT_EQ(CloseFile(handle), Status::InvalidHandle) << handle;
    std::vector<std::uint8_t> byte(1);
    EXPECT_EQ(ReadBlock(handle, 0, byte), Status::InvalidHandle) << handle;
  }
}

TEST_F(FileLayerTest, AccessModeOutsideReadWriteIsInvalidAccess) {
  WriteWholeFile("a.dat", {1});
  FileHandle handle = 0;
  std::int32_t size = 0;
  EXPECT_EQ(OpenFile(detail::WithNul("a.dat"), 3, handle, size), Status::InvalidAccessMode);
  // Only the access part of the mode is checked; 0x42 has access value 2.
  EXPECT_EQ(OpenFile(detail::WithNul("a.dat"), 0x42, handle, size), 0);  // sharing bits accepted
  CloseFile(handle);
}

// A name that goes through a regular file, readonly.dat/x, counts as a missing path, and opening a
// directory is refused in either mode.
TEST_F(FileLayerTest, HostErrorsMapToDosCodes) {
  std::filesystem::create_directory("folder");
  WriteWholeFile("readonly.dat", {1});
  std::filesystem::permissions("readonly.dat", std::filesystem::perms::owner_read);
  struct Case {
    const char* name;
    std::int16_t mode;
    StatusCode expected;
  };
  const Case cases[] = {
      {"missing.dat", 0, Status::FileNotFound},    {"nodir/missing.dat", 0, Status::PathNotFound},
      {"readonly.dat/x", 0, Status::PathNotFound}, {"folder", 0, Status::AccessDenied},
      {"folder", 2, Status::AccessDenied},
  };
  for (const Case& c : cases) {
    FileHandle handle = 0;
    std::int32_t size = 0;
    EXPECT_EQ(OpenFile(detail::WithNul(c.name), c.mode, handle, size), c.expected) << c.name;
  }
  if (::geteuid() != 0) {  // root may write anything
    FileHandle handle = 0;
    std::int32_t size = 0;
    EXPECT_EQ(OpenFile(detail::WithNul("readonly.dat"), 2, handle, size), Status::AccessDenied);
  }
  EXPECT_EQ(DeleteFile(detail::WithNul("missing.dat")), Status::FileNotFound);
  EXPECT_EQ(DeleteFile(detail::WithNul("nodir/missing.dat")), Status::PathNotFound);
  EXPECT_EQ(CreateNewFile(detail::WithNul("nodir/new.dat"), 0), Status::PathNotFound);
}

// FileExists answers -1 for a file that is there and, unlike the other calls, takes the name with
// or without a NUL.
TEST_F(FileLayerTest, FileExistsAnswers) {
  WriteWholeFile("here.dat", {1});
  EXPECT_EQ(FileExists("here.dat"), -1);
  EXPECT_EQ(FileExists(detail::WithNul("here.dat")), -1);  // the demonstration's form
  EXPECT_EQ(FileExists("gone.dat"), Status::FileNotFound);
  EXPECT_EQ(FileExists("nodir/gone.dat"), Status::PathNotFound);
}

// The move to a taken name is refused and both files stay. Once from.dat has gone, a missing
// source is reported even when the target is taken.
TEST_F(FileLayerTest, RenameMovesAndNeverReplaces) {
  WriteWholeFile("from.dat", {1});
  WriteWholeFile("taken.dat", {2});
  EXPECT_EQ(RenameFile(detail::WithNul("from.dat"), detail::WithNul("taken.dat")),
            Status::AccessDenied);
  EXPECT_EQ(RenameFile(detail::WithNul("from.dat"), detail::WithNul("to.dat")), 0);
  EXPECT_EQ(ReadWholeFile("to.dat"), std::vector<std::uint8_t>{1});
  EXPECT_EQ(RenameFile(detail::WithNul("from.dat"), detail::WithNul("x.dat")),
            Status::FileNotFound);
  EXPECT_EQ(RenameFile(detail::WithNul("from.dat"), detail::WithNul("taken.dat")),
            Status::FileNotFound);
  EXPECT_EQ(ReadWholeFile("taken.dat"), std::vector<std::uint8_t>{2});
}

// The target may exist or not; a directory as target is refused and the source keeps its bytes.
TEST_F(FileLayerTest, ReplaceRenamesOverAnExistingFile) {
  WriteWholeFile("new.dat", {1});
  WriteWholeFile("old.dat", {2});
  EXPECT_EQ(ReplaceFile(detail::WithNul("new.dat"), detail::WithNul("old.dat")), 0);
  EXPECT_EQ(ReadWholeFile("old.dat"), std::vector<std::uint8_t>{1});
  EXPECT_FALSE(std::filesystem::exists("new.dat"));
  EXPECT_EQ(ReplaceFile(detail::WithNul("old.dat"), detail::WithNul("fresh.dat")), 0);
  EXPECT_EQ(ReplaceFile(detail::WithNul("old.dat"), detail::WithNul("fresh.dat")),
            Status::FileNotFound);
  std::filesystem::create_directory("directory");
  EXPECT_EQ(ReplaceFile(detail::WithNul("fresh.dat"), detail::WithNul("directory")),
            Status::AccessDenied);
  EXPECT_EQ(ReadWholeFile("fresh.dat"), std::vector<std::uint8_t>{1});
}

// A second name is the same file where the file system allows it; the copy
// that serves elsewhere holds the same bytes and permissions and reaches the disk.
TEST_F(FileLayerTest, LinkGivesASecondNameOrACommittedCopy) {
  // The permissions are set so that the copy can be compared against a known mode.
  WriteWholeFile("file.dat", Pattern(70000));
  std::filesystem::permissions(
      "file.dat", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  WriteWholeFile("taken.dat", {9});
  EXPECT_EQ(LinkFile(detail::WithNul("file.dat"), detail::WithNul("second.dat")), 0);
  EXPECT_TRUE(std::filesystem::equivalent("file.dat", "second.dat"));
  EXPECT_EQ(LinkFile(detail::WithNul("file.dat"), detail::WithNul("taken.dat")),
            Status::DosFileExists);
  EXPECT_EQ(LinkFile(detail::WithNul("gone.dat"), detail::WithNul("third.dat")),
            Status::FileNotFound);

  EXPECT_EQ(detail::CopyCommitted("file.dat", "copy.dat"), 0);
  EXPECT_FALSE(std::filesystem::equivalent("file.dat", "copy.dat"));
  EXPECT_EQ(ReadWholeFile("copy.dat"), Pattern(70000));
  EXPECT_EQ(std::filesystem::status("copy.dat").permissions(),
            std::filesystem::status("file.dat").permissions());
  // A taken target is refused without touching its content, and a missing source leaves no file
  // behind.
  EXPECT_EQ(detail::CopyCommitted("file.dat", "taken.dat"), Status::DosFileExists);
  EXPECT_EQ(ReadWholeFile("taken.dat"), std::vector<std::uint8_t>{9});
  EXPECT_EQ(detail::CopyCommitted("gone.dat", "copy2.dat"), Status::FileNotFound);
  EXPECT_FALSE(std::filesystem::exists("copy2.dat"));
}

TEST_F(FileLayerTest, InjectedFailuresAndShortWritesComeBackAsStatuses) {
  CreateNewFile(detail::WithNul("f.dat"), 0);
  const FileHandle handle = OpenExisting("f.dat");
  testing::TestHost host;
  const std::vector<std::uint8_t> data(100, 7);
  // The first host operation after this fails with the given status.
  host.FailFileOperation(1, Status::WriteProtected);
  EXPECT_EQ(WriteBlock(handle, 0, data), Status::WriteProtected);
  // The next host operation moves only 40 bytes, and the call reports a short transfer.
  host.ShortTransferAt(1, 40);
  EXPECT_EQ(WriteBlock(handle, 0, data), Status::ShortTransfer);
  // Starts at position 40, so the 100 bytes end at 140.
  EXPECT_EQ(WriteBlock(handle, -1, data), 0);  // continues after the 40 bytes that moved
  CloseFile(handle);
  EXPECT_EQ(std::filesystem::file_size("f.dat"), 140u);
}

// Every operation of the layer, with each of its host calls failing in
// turn: whatever fails, no handle is left open behind the caller's back.
TEST_F(FileLayerTest, FaultSweepLeavesNoHandleOpen) {
  // Each round makes host operation number failing fail. The loop stops after a round that made
  // fewer operations than that, since nothing failed in it. Each round first removes new.dat and
  // moved.dat so that every round starts alike.
  WriteWholeFile("old.dat", Pattern(100));
  detail::State().dosVersion = 300;  // the commit duplicates and closes the handle
  const std::size_t descriptors = OpenDescriptors();
  for (int failing = 1;; ++failing) {
    SCOPED_TRACE(failing);
    std::filesystem::remove("new.dat");
    std::filesystem::remove("moved.dat");
    testing::TestHost host;
    host.FailFileOperation(failing, Status::WriteFault);
    CreateNewFile(detail::WithNul("new.dat"), 0);
    FileHandle handle = 0;
    std::int32_t size = 0;
    if (OpenFile(detail::WithNul("new.dat"), 2, handle, size) == 0) {
      std::vector<std::uint8_t> bytes = Pattern(10);
      WriteBlock(handle, 0, bytes);
      ReadBlock(handle, 0, bytes);
      // With dosVersion 300, flag 1 sends the commit through the duplicate-and-close path, one
      // more host call that can fail.
      CommitFile(handle, 1);
      CloseFile(handle);
    }
    FileExists("old.dat");
    RenameFile(detail::WithNul("new.dat"), detail::WithNul("moved.dat"));
    DeleteFile(detail::WithNul("moved.dat"));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    if (host.FileOperations() < failing) break;  // a round without any failure
  }
}

TEST_F(FileLayerTest, AnOpenWhoseLengthCannotBeHadLeavesNothingOpen) {
  WriteWholeFile("here.dat", {1, 2, 3});
  const std::size_t descriptors = OpenDescriptors();
  testing::TestHost host;
  FileHandle handle = 0;
  // Seeded with -7 to show that a failed open writes neither output.
  std::int32_t size = -7;
  // Makes the size query fail after the host has opened the file; the unchanged descriptor count
  // shows the layer closed it again.
  host.FailNextSize(Status::SeekError);
  EXPECT_EQ(OpenFile(detail::WithNul("here.dat"), 2, handle, size), Status::SeekError);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(size, -7);
  host.FailNextSize(Status::SeekError);
  EXPECT_EQ(FileExists("here.dat"), Status::SeekError);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(FileLayerTest, ExtendedErrorDescribesTheLastFailure) {
  std::int16_t errorClass = -1, action = -1, locus = -1;
  // The file-not-found failure here sets the extended error record that the following calls read.
  EXPECT_EQ(FileExists("gone.dat"), Status::FileNotFound);
  EXPECT_EQ(GetExtendedError(errorClass, action, locus), 2);
  EXPECT_EQ(errorClass, 8);
  EXPECT_EQ(action, 3);
  EXPECT_EQ(locus, 2);
  // A short transfer is no DOS failure and leaves the record alone.
  WriteWholeFile("small.dat", {1});
  const FileHandle handle = OpenExisting("small.dat");
  std::vector<std::uint8_t> buffer(10);
  EXPECT_EQ(ReadBlock(handle, 0, buffer), Status::ShortTransfer);
  EXPECT_EQ(GetExtendedError(errorClass, action, locus), 2);
  CloseFile(handle);
}

TEST_F(FileLayerTest, ExtendedErrorNeedsDos3) {
  // Starts the library over so that the DOS version set below takes effect at InitLibrary.
  testing::ResetLibraryState();
  testing::TestHost host;
  host.SetDosVersion(210);
  ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  EXPECT_EQ(FileExists("gone.dat"), Status::FileNotFound);
  std::int16_t errorClass = -1, action = -1, locus = -1;
  // Under version 210 the call answers 0 and zeroes all three outputs.
  EXPECT_EQ(GetExtendedError(errorClass, action, locus), 0);
  EXPECT_EQ(errorClass, 0);
  EXPECT_EQ(action, 0);
  EXPECT_EQ(locus, 0);
}

TEST_F(FileLayerTest, CommitFollowsTheDosVersion) {
  CreateNewFile(detail::WithNul("c.dat"), 0);
  const FileHandle handle = OpenExisting("c.dat");
  testing::TestHost host;
  // At the test host's default version a commit syncs the file and makes no duplicate.
  EXPECT_EQ(CommitFile(handle, 0), 0);
  EXPECT_EQ(host.syncs, 1);
  detail::State().dosVersion = 300;
  EXPECT_EQ(CommitFile(handle, 0), 0);
  EXPECT_EQ(host.duplicateCloses, 0);
  // Only a nonzero second argument makes the version-300 path duplicate and close the handle.
  EXPECT_EQ(CommitFile(handle, 1), 0);
  EXPECT_EQ(host.duplicateCloses, 1);
  CloseFile(handle);
}

TEST_F(FileLayerTest, DosQueries) {
  EXPECT_EQ(GetDosVersion(), 622);
  EXPECT_EQ(GetCurrentDrive(), 'C');
  EXPECT_GT(GetSystemFileCount(), 0);
  std::uint16_t freeClusters = 0, totalClusters = 0, bytesPerSector = 0, sectorsPerCluster = 0;
  std::int32_t freeBytes = 0;
  GetDiskFree("@", freeClusters, totalClusters, bytesPerSector, sectorsPerCluster, freeBytes);
  EXPECT_GT(bytesPerSector, 0);
  // freeBytes is the product of bytes per sector, free clusters and sectors per cluster.
  EXPECT_EQ(freeBytes, std::int32_t{bytesPerSector} * freeClusters * sectorsPerCluster);
  GetDiskFree("c", freeClusters, totalClusters, bytesPerSector, sectorsPerCluster, freeBytes);
  EXPECT_GE(freeBytes, 0);
  GetDiskFree("Q", freeClusters, totalClusters, bytesPerSector, sectorsPerCluster, freeBytes);
  // Drive Q answers -1 in freeBytes.
  EXPECT_EQ(freeBytes, -1);
}

}  // namespace
}  // namespace korval
