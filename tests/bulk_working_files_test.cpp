// The runs file of the sort build as a working file: each build holds its
// own from creation to removal and never reopens it by name, so two builds
// of different tables in one directory both build their own index, and a
// runs file left by a build that stopped never stands in the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bulk_fixture.h"
#include "support/child_process.h"
#include "support/test_host.h"

namespace korval {
namespace {

using testing::ChildProcess;

constexpr char kRunsFile[] = "$<RUNS>$.TMP";

class BuildWorkingFilesTest : public testing::BulkTest {};

// The other program's build stops when its runs file is made, before it
// writes the runs; this program builds the index of another table meanwhile.
TEST_F(BuildWorkingFilesTest, TwoBuildsOfDifferentTablesInOneDirectoryEachGetTheirOwnKeys) {
  AppendDemoRecords(400);
  testing::WriteWholeFile(kRunsFile, {1, 2, 3});  // left by a build that was killed
  ChildProcess other([](ChildProcess& self) {
    testing::TestHost host;
    bool runsMade = false;
    bool paused = false;
    host.beforeFileOperation = [&](std::string_view kind, const std::string& path) {
      if (kind == "create" && path.find("$<RUNS>$") != std::string::npos) runsMade = true;
      if (runsMade && !paused && kind == "read") {
        paused = true;  // its runs file made, the table about to be read
        self.ReachedAndWait();
      }
    };
    return BuildIndexBySort(0, 0, "a.dex");
  });
  ASSERT_TRUE(other.WaitUntilReached());
  EXPECT_TRUE(std::filesystem::exists(kRunsFile));  // the other build's, held

  const auto fields = testing::DemoFields();
  ASSERT_EQ(CreateTable("b.dbf", static_cast<std::int16_t>(fields.size()), fields), 0);
  ASSERT_EQ(OpenTable("b.dbf", 1, 2), 0);
  for (int i = 1; i <= 300; ++i) {
    RecordNumber n = 0;
    ASSERT_EQ(AppendRecord(1, testing::PartRecord("Q" + std::to_string(1000 + i), i), n), 0);
  }
  EXPECT_EQ(BuildIndexBySort(0, 1, "b.dex"), 0);
  other.LetGo();
  EXPECT_EQ(other.Join(), 0);
  EXPECT_FALSE(std::filesystem::exists(kRunsFile));

  struct Built {
    const char* index;
    TableHandle table;
    std::size_t keys;
    char first;
  };
  for (const Built& built : {Built{"a.dex", 0, 400, 'P'}, Built{"b.dex", 1, 300, 'Q'}}) {
    SCOPED_TRACE(built.index);
    ASSERT_EQ(OpenIndex(built.index, 1, built.table, 2), 0);
    const auto entries = testing::WalkForward(1);
    EXPECT_EQ(entries.size(), built.keys);
    for (const auto& [key, record] : entries) ASSERT_EQ(key[0], built.first) << key;
    IndexCheckReport report;
    EXPECT_EQ(CheckIndex(1, built.table, report), 0) << report.firstFault;
    EXPECT_EQ(CloseIndex(1), 0);
  }
  EXPECT_EQ(CloseTable(1), 0);
}

}  // namespace
}  // namespace korval
