// The rebuild and the pack replace catalog.dex and catalog.dbf by renaming
// the new file over the old one: a stop at any moment leaves each name with
// the old file or the new one, never without a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support/name_watch.h"
#include "support/scratch_directory.h"

namespace {

TEST(DemoFileReplacement, RebuildAndPackRenameOverTheOldFilesWithoutDeletingThem) {
  korval::testing::ScratchDirectory scratch;
  const std::string generate =
      std::string(KORVAL_SAMPLE_DATA_PATH) + " --records 500 --seed 3 --output xdata1.dat";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  korval::testing::NameWatch watch(".");

  // Without "/I" the index is rebuilt; "/DP" packs the table and its index.
  const std::string run = std::string(KORVAL_DEMO_PATH) + " /DP /NL < /dev/null > transcript.txt";
  ASSERT_EQ(std::system(run.c_str()), 0);
  std::map<std::string, korval::testing::NameEvents> events = watch.Drain();

  EXPECT_EQ(events["catalog.dex"].deleted, 0);
  EXPECT_EQ(events["catalog.dbf"].deleted, 0);
  EXPECT_EQ(events["catalog.dex"].movedTo, 2);  // the rebuilt index, then the packed one
  EXPECT_EQ(events["catalog.dbf"].movedTo, 1);
}

}  // namespace
