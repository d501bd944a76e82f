// The korval tool beside a program that writes the table: commands that
// only look go on; those that write new files in place of the old ones
// refuse with exit status 2 and one line that says why, and the other
// program loses nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korval.hpp"
#include "support/child_process.h"
#include "support/scratch_directory.h"

namespace korval {
namespace {

using testing::ChildProcess;

struct ToolRun {
  int status = -1;
  std::string errors;
};

ToolRun RunTool(const std::string& arguments) {
  std::filesystem::remove("errors.txt");
  const std::string command =
      std::string(KORVAL_CLI_PATH) + " -q " + arguments + " </dev/null >/dev/null 2>errors.txt";
  const int raw = std::system(command.c_str());
  ToolRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream file("errors.txt");
  std::stringstream text;
  text << file.rdbuf();
  run.errors = text.str();
  return run;
}

void AppendParts(Table& table, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    table.append(table.record().set("PARTNO", "P" + std::to_string(i)));
  }
}

class CliSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Library library;
    Table table = Table::create(library, "parts.dbf", {Field::text("PARTNO", 8)});
    AppendParts(table, 1, 50);
    table.erase(7);
    static_cast<void>(Index::create(table, "parts.dex", "partno"));
  }

  testing::ScratchDirectory scratch_;
};

TEST_F(CliSharingTest, CommandsThatReplaceFilesRefuseBesideAWriter) {
  ChildProcess writer([](ChildProcess& self) {
    Library library;
    Table table = Table::open(library, "parts.dbf");
    Index index = Index::open(table, "parts.dex");
    AppendParts(table, 51, 50);
    table.flush();
    self.ReachedAndWait();
    AppendParts(table, 101, 50);
    return 0;
  });
  ASSERT_TRUE(writer.WaitUntilReached());
  for (const std::string looking :
       {"info parts.dbf --index parts.dex", "list parts.dbf --index parts.dex",
        "check parts.dex --table parts.dbf"}) {
    SCOPED_TRACE(looking);
    const ToolRun run = RunTool(looking);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
  }
  for (const std::string replacing :
       {"pack parts.dbf --index parts.dex", "reindex parts.dbf parts.dex",
        "index parts.dbf 'upper(partno)' new.dex"}) {
    SCOPED_TRACE(replacing);
    const ToolRun run = RunTool(replacing);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("file in use by another program (status 32)"), std::string::npos)
        << run.errors;
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
  }
  EXPECT_FALSE(std::filesystem::exists("new.dex"));
  writer.LetGo();
  EXPECT_EQ(writer.Join(), 0);

  Library library;
  Table table = Table::open(library, "parts.dbf");
  Index index = Index::open(table, "parts.dex");
  EXPECT_EQ(table.size(), 150u);
  EXPECT_EQ(index.size(), 150u);
  EXPECT_EQ(index.check().firstFault, "");
}

// Another program building the same table (here: its new file open beside
// the target) makes import refuse in words; a file left there by a run
// that stopped does not.
TEST_F(CliSharingTest, ImportRefusesWhileAnotherBuildsTheSameTableButNotForALeftover) {
  {
    std::ofstream csv("rows.csv");
    csv << "PARTNO\nA1\nA2\n";
  }
  ChildProcess other([](ChildProcess& self) {
    Library library;
    Table table = Table::create(library, building_path("t.dbf"), {Field::text("PARTNO", 8)});
    AppendParts(table, 1, 5);
    self.ReachedAndWait();
    return 0;
  });
  ASSERT_TRUE(other.WaitUntilReached());
  const ToolRun refused = RunTool("import rows.csv t.dbf -f \"PARTNO C 8\"");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("another program is building it"), std::string::npos)
      << refused.errors;
  EXPECT_FALSE(std::filesystem::exists("t.dbf"));
  other.LetGo();
  EXPECT_EQ(other.Join(), 0);
  {
    Library library;
    EXPECT_EQ(Table::open(library, building_path("t.dbf")).size(), 5u);  // untouched
  }
  // Now only a leftover: the import goes on, through a link naming no file yet.
  std::filesystem::create_directory("real");
  std::filesystem::rename(building_path("t.dbf"), building_path("real/t.dbf"));
  std::filesystem::create_symlink("real/t.dbf", "t.dbf");
  const ToolRun imported = RunTool("import rows.csv t.dbf -f \"PARTNO C 8\"");
  EXPECT_EQ(imported.status, 0) << imported.errors;
  EXPECT_TRUE(std::filesystem::is_symlink("t.dbf"));
  EXPECT_FALSE(std::filesystem::exists(building_path("real/t.dbf")));
  Library library;
  EXPECT_EQ(Table::open(library, "real/t.dbf", OpenMode::ReadOnly).size(), 2u);
}

}  // namespace
}  // namespace korval
