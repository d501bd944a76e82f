// The korval tool beside a program that writes the table: commands that
// only look go on; those that write new files in place of the old ones
// refuse with exit status 2 and one line that says why, and the other
// program loses nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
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
        "index parts.dbf upper(partno) new.dex"}) {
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

}  // namespace
}  // namespace korval
