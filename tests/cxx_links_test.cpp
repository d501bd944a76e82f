// pack, rebuild and Index::create through symbolic links act on the files
// the links name, and the links stay links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cxx_fixture.h"

namespace korval {
namespace {

using testing::ExpectInStep;
using testing::PartFields;
namespace fs = std::filesystem;

class CxxLinksTest : public testing::CxxLayerTest {};

TEST_F(CxxLinksTest, PackRebuildAndCreateThroughLinksReplaceTheFilesTheLinksName) {
  // The files live in real; the links made below sit in the current directory and point into it.
  fs::create_directory("real");
  {
    Library library;
    Table table = Table::create(library, "real/parts.dbf", PartFields());
    static_cast<void>(Index::create(table, "real/parts.dex", "upper(partno)"));
    for (int i = 1; i <= 50; ++i) table.append(Part(table, "P" + std::to_string(i)));
    // Erases records 1, 6, 11 and so on up to 46, ten of the fifty, so pack must leave 40.
    for (RecordNumber n = 1; n <= 50; n += 5) table.erase(n);
  }
  // A relative target is resolved from the link's own directory, here the current one, so this
  // link names real/parts.dbf.
  fs::create_symlink("real/parts.dbf", "parts.dbf");
  fs::create_symlink(fs::absolute("real/parts.dex"), "parts.dex");  // absolute, too
  // Index::create has to write through this dangling link, which is why real/desc.dex exists
  // afterwards.
  fs::create_symlink("real/desc.dex", "desc.dex");                  // names no file yet

  Library library;
  Table table = Table::open(library, "parts.dbf");
  Index byPart = Index::open(table, "parts.dex");
  Index byDesc = Index::create(table, "desc.dex", "desc");
  pack(table, byPart, byDesc);
  byPart.rebuild();
  EXPECT_EQ(table.size(), 40u);
  ExpectInStep(table, byPart);
  ExpectInStep(table, byDesc);
  for (const char* link : {"parts.dbf", "parts.dex", "desc.dex"}) {
    SCOPED_TRACE(link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(std::string(link) + ".$$$"));
  }
  EXPECT_TRUE(fs::is_regular_file("real/desc.dex"));
  table.close();
  Table real = Table::open(library, "real/parts.dbf", OpenMode::ReadOnly);
  EXPECT_EQ(real.size(), 40u);
  // Only parts.dbf, parts.dex and desc.dex remain in real, so nothing else was left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator("real"), fs::directory_iterator{}), 3);
}

}  // namespace
}  // namespace korval
