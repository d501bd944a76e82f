// The sharing bits of open modes: what one open lets later opens of the same
// file do, within one program and between two, and that what an open holds
// ends with its close or its program.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "foundation/library_state.h"
#include "korval.h"
#include "support/child_process.h"
#include "support/library_fixture.h"
#include "support/scratch_directory.h"

namespace korval {
namespace {

using testing::ChildProcess;

constexpr std::int16_t kReadDenyAll = 0x10;
constexpr std::int16_t kBothDenyAll = 0x12;
constexpr std::int16_t kReadDenyWrite = 0x20;
constexpr std::int16_t kBothDenyWrite = 0x22;
constexpr std::int16_t kReadDenyRead = 0x30;
constexpr std::int16_t kReadDenyNone = 0x40;
constexpr std::int16_t kWriteDenyNone = 0x41;
constexpr std::int16_t kBothDenyNone = 0x42;
constexpr std::int16_t kBothCompatibility = 0x02;

const std::string kFile = detail::WithNul("shared.dat");

class FileSharingTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(InitLibrary(1, 1, 5), 0);
    testing::WriteWholeFile("shared.dat", {1, 2, 3, 4});
  }

  // The status of an open; a handle that opened is kept for the test's end.
  StatusCode Open(std::int16_t mode, FileHandle& handle) {
    std::int32_t size = 0;
    return OpenFile(kFile, mode, handle, size);
  }
  StatusCode Open(std::int16_t mode) {
    FileHandle handle = 0;
    const StatusCode status = Open(mode, handle);
    if (status == 0) opened_.push_back(handle);
    return status;
  }
  void TearDown() override {
    for (const FileHandle handle : opened_) CloseFile(handle);
    LibraryTest::TearDown();
  }

  std::vector<FileHandle> opened_;
};

TEST_F(FileSharingTest, ASecondOpenFollowsTheRulesOfDenyAndAccess) {
  struct Case {
    std::int16_t first;
    std::int16_t second;
    StatusCode expected;
  };
  const std::array<Case, 16> cases{{
      {kBothDenyAll, kReadDenyNone, Status::SharingViolation},  // deny-all refuses every opener
      {kReadDenyNone, kReadDenyAll, Status::SharingViolation},  // ... and any opener refuses it
      {kBothDenyWrite, kReadDenyNone, 0},                       // readers beside one writer
      {kBothDenyWrite, kBothDenyNone, Status::SharingViolation},
      {kBothDenyWrite, kBothDenyWrite, Status::SharingViolation},  // one writer at a time
      {kReadDenyNone, kBothDenyWrite, 0},
      {kBothDenyNone, kBothDenyWrite, Status::SharingViolation},  // a writer breaks the deny
      {kReadDenyWrite, kReadDenyWrite, 0},
      {kReadDenyWrite, kBothDenyNone, Status::SharingViolation},
      {kReadDenyRead, kWriteDenyNone, 0},
      {kReadDenyRead, kReadDenyNone, Status::SharingViolation},
      {kWriteDenyNone, kReadDenyRead, 0},  // a writer only does not read
      {kBothDenyNone, kBothDenyNone, 0},
      // Compatibility mode, which the demonstration uses, takes and checks nothing.
      {kBothCompatibility, kBothDenyAll, 0},
      {kBothDenyAll, kBothCompatibility, 0},
      {kBothDenyAll, 0x52, Status::InvalidAccessMode},  // sharing bits 5 to 7 mean nothing
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "first 0x" << c.first << ", second 0x" << c.second);
    FileHandle first = 0;
    ASSERT_EQ(Open(c.first, first), 0);
    FileHandle second = 0;
    const StatusCode status = Open(c.second, second);
    EXPECT_EQ(status, c.expected);
    if (status == 0) {
      EXPECT_EQ(CloseFile(second), 0);
    }
    EXPECT_EQ(CloseFile(first), 0);
  }
}

TEST_F(FileSharingTest, ARefusalIsExplainedAndLeavesNothingOpen) {
  ASSERT_EQ(Open(kBothDenyAll), 0);
  FileHandle handle = 777;
  std::int32_t size = 55;
  EXPECT_EQ(OpenFile(kFile, kReadDenyNone, handle, size), Status::SharingViolation);
  EXPECT_EQ(handle, 777);
  EXPECT_EQ(size, 55);
  std::int16_t errorClass = 0;
  std::int16_t action = 0;
  std::int16_t locus = 0;
  EXPECT_EQ(GetExtendedError(errorClass, action, locus), 32);
  EXPECT_EQ(errorClass, 10);  // locked
  EXPECT_EQ(action, 2);       // retry after a pause
  EXPECT_EQ(locus, 2);
  EXPECT_STREQ(StatusText(Status::SharingViolation), "file in use by another program");
}

TEST_F(FileSharingTest, CloseEndsWhatAnOpenHeld) {
  FileHandle handle = 0;
  ASSERT_EQ(Open(kBothDenyAll, handle), 0);
  ASSERT_EQ(CloseFile(handle), 0);
  EXPECT_EQ(Open(kBothDenyAll), 0);
}

TEST_F(FileSharingTest, AnotherProgramMeetsTheSameRulesUntilItEndsHoweverItEnds) {
  ChildProcess child([&](ChildProcess& self) {
    FileHandle handle = 0;
    if (Open(kBothDenyWrite, handle) != 0) return 1;
    self.ReachedAndWait();
    return 0;
  });
  ASSERT_TRUE(child.WaitUntilReached());
  EXPECT_EQ(Open(kBothDenyWrite), Status::SharingViolation);
  EXPECT_EQ(Open(kBothDenyNone), Status::SharingViolation);
  EXPECT_EQ(Open(kReadDenyNone), 0);
  // Killed while holding the file: the file is free again.
  child.Kill();
  EXPECT_EQ(Open(kBothDenyWrite), 0);

  // And this program's writer is seen by a program started after it.
  ChildProcess second([&](ChildProcess&) { return Open(kBothDenyWrite); });
  EXPECT_EQ(second.Join(), Status::SharingViolation);
}

TEST_F(FileSharingTest, SetFileSharingTakesTheFileAloneOnlyWhenNoOneElseHasItOpen) {
  FileHandle mine = 0;
  ASSERT_EQ(Open(kReadDenyNone, mine), 0);
  FileHandle other = 0;
  ASSERT_EQ(Open(kReadDenyNone, other), 0);
  EXPECT_EQ(SetFileSharing(mine, kReadDenyAll), Status::SharingViolation);
  // The refused change kept the sharing it had: a writer is still welcome.
  FileHandle writer = 0;
  ASSERT_EQ(Open(kBothDenyWrite, writer), 0);
  EXPECT_EQ(CloseFile(writer), 0);
  EXPECT_EQ(CloseFile(other), 0);

  EXPECT_EQ(SetFileSharing(mine, kReadDenyAll), 0);
  EXPECT_EQ(Open(kReadDenyNone), Status::SharingViolation);
  EXPECT_EQ(SetFileSharing(mine, kReadDenyNone), 0);
  EXPECT_EQ(Open(kReadDenyNone), 0);
  EXPECT_EQ(SetFileSharing(mine, 0x70), Status::InvalidAccessMode);
  EXPECT_EQ(SetFileSharing(2, kReadDenyAll), Status::InvalidHandle);
  EXPECT_EQ(CloseFile(mine), 0);
}

TEST_F(FileSharingTest, TablesOpenedForWritingWithDenyModesRefuseASecondWriter) {
  const std::array<FieldDef, 1> fields{{{"NAME", 'C', 8, 0}}};
  ASSERT_EQ(CreateTable("t.dbf", 1, fields), 0);
  ASSERT_EQ(OpenTable("t.dbf", 0, kBothDenyAll), 0);
  EXPECT_EQ(OpenTable("t.dbf", 1, kBothDenyAll), Status::SharingViolation);
  // The refused open left its slot free.
  EXPECT_EQ(AllocTableSlot(), 1);
  EXPECT_EQ(CloseTable(0), 0);
  EXPECT_EQ(OpenTable("t.dbf", 1, kBothDenyWrite), 0);
  EXPECT_EQ(OpenTable("t.dbf", 0, kBothDenyWrite), Status::SharingViolation);
  FileHandle reader = 0;
  std::int32_t size = 0;
  EXPECT_EQ(OpenFile(detail::WithNul("t.dbf"), kReadDenyNone, reader, size), 0);
  EXPECT_EQ(CloseFile(reader), 0);
  EXPECT_EQ(CloseTable(1), 0);
}

}  // namespace
}  // namespace korval
