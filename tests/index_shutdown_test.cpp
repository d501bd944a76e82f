// ShutdownLibrary: indexes are closed before tables, their headers reach the
// files, and the library can be initialised again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/library_state.h"
#include "index_fixture.h"
#include "index_recording_host.h"
#include "korval.h"
#include "support/test_host.h"

namespace korval {
namespace {

using testing::RecordingHost;
using testing::U16At;
using testing::U24At;

class ShutdownTest : public testing::IndexTest {};

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST_F(ShutdownTest, ClosesIndexesBeforeTablesAndLeavesCurrentHeadersInTheFiles) {
  CreateAndOpenIndex();
  for (int i = 1; i <= 40; ++i) AppendWithKey("P" + std::to_string(1000 + i));
  const FileHandle indexFile = detail::IndexRow(0)->dosHandle;
  const FileHandle tableFile = detail::TableRow(0)->dosHandle;
  std::vector<int> closed;
  {
    RecordingHost host;
    ASSERT_EQ(ShutdownLibrary(), 0);
    for (const RecordingHost::Operation& op : host.log) {
      if (op.kind == RecordingHost::Kind::kClose) closed.push_back(op.descriptor);
    }
  }
  EXPECT_EQ(closed, (std::vector<int>{indexFile, tableFile}));

  const auto index = FileBytes("catalog.dex");
  EXPECT_EQ(U16At(index, 1), 3u);   // root page
  EXPECT_EQ(U24At(index, 3), 41u);  // key counter
  EXPECT_EQ(U16At(index, 8), 4u);   // next free page
  const auto table = FileBytes("catalog.dbf");
  EXPECT_EQ(table[1], 124);  // 2024
  EXPECT_EQ(table[2], 3);
  EXPECT_EQ(table[3], 5);
  EXPECT_EQ(U24At(table, 4), 40u);
  EXPECT_EQ(table[7], 0);
}

TEST_F(ShutdownTest, ASecondShutdownAnswers233AndInitialisationIsAcceptedAgain) {
  std::string before;
  ASSERT_EQ(GetLibraryVersion(before), 0);
  EXPECT_EQ(ShutdownLibrary(), 0);  // the demonstration table is still open
  EXPECT_EQ(ShutdownLibrary(), Status::NotInitialised);
  std::string after;
  EXPECT_EQ(GetLibraryVersion(after), 0);
  EXPECT_EQ(after, before);
  std::string text;
  EXPECT_EQ(GetKeyExpression(0, text), Status::HandleOutOfRange);  // no slot tables
  ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  EXPECT_EQ(InitLibrary(1, 1, 5), Status::AlreadyInitialised);
  // Everything works again: the files closed by the shutdown reopen.
  ASSERT_EQ(OpenTable("catalog.dbf", 0, 2), 0);
  CreateAndOpenIndex();
  AppendWithKey("A1");
  EXPECT_EQ(WalkForward(), (std::vector<RecordNumber>{1}));
  EXPECT_EQ(ShutdownLibrary(), 0);
  EXPECT_EQ(ShutdownLibrary(), Status::NotInitialised);
}

TEST_F(ShutdownTest, AFailingCloseDoesNotStopTheShutdown) {
  CreateAndOpenIndex();
  AppendWithKey("A1");
  {
    testing::TestHost host;
    host.FailFileOperation(1, Status::WriteFault);  // the index header write
    EXPECT_EQ(ShutdownLibrary(), 0);
  }
  EXPECT_EQ(U24At(FileBytes("catalog.dbf"), 4), 1u);  // the table was still closed
  ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  EXPECT_EQ(AllocTableSlot(), 0);
  EXPECT_EQ(AllocIndexSlot(), 0);
}

// Whichever file operation of the shutdown fails, every file is closed.
TEST_F(ShutdownTest, FaultSweepLeavesNoFileOpen) {
  CreateAndOpenIndex();
  AppendWithKey("A1");
  ASSERT_EQ(ShutdownLibrary(), 0);
  const std::size_t descriptors = OpenDescriptors();
  for (int failing = 1;; ++failing) {
    SCOPED_TRACE(failing);
    ASSERT_EQ(InitLibrary(1, 1, 5), 0);
    ASSERT_EQ(OpenTable("catalog.dbf", 0, 2), 0);
    ASSERT_EQ(OpenIndex("catalog.dex", 0, 0, 2), 0);
    host_.Disarm();
    host_.FailFileOperation(failing, Status::WriteFault);
    EXPECT_EQ(ShutdownLibrary(), 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    if (host_.FileOperations() < failing) break;
  }
}

}  // namespace
}  // namespace korval
