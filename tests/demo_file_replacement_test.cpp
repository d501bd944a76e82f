// The rebuild and the pack replace catalog.dex and catalog.dbf by renaming
// the new file over the old one: a stop at any moment leaves each name with
// the old file or the new one, never without a file.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>

#include "support/scratch_directory.h"

namespace {

struct NameEvents {
  int deleted = 0;
  int movedTo = 0;
};

// Every event still queued on the watch, counted per file name.
std::map<std::string, NameEvents> DrainEvents(int watch) {
  std::map<std::string, NameEvents> events;
  alignas(inotify_event) std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = read(watch, buffer.data(), buffer.size());
    if (got <= 0) return events;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      if (event->len > 0) {
        NameEvents& name = events[event->name];
        if ((event->mask & IN_DELETE) != 0) ++name.deleted;
        if ((event->mask & IN_MOVED_TO) != 0) ++name.movedTo;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

TEST(DemoFileReplacement, RebuildAndPackRenameOverTheOldFilesWithoutDeletingThem) {
  korval::testing::ScratchDirectory scratch;
  const std::string generate =
      std::string(KORVAL_SAMPLE_DATA_PATH) + " --records 500 --seed 3 --output xdata1.dat";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, ".", IN_DELETE | IN_MOVED_TO), 0);

  // Without "/I" the index is rebuilt; "/DP" packs the table and its index.
  const std::string run = std::string(KORVAL_DEMO_PATH) + " /DP /NL < /dev/null > transcript.txt";
  ASSERT_EQ(std::system(run.c_str()), 0);
  std::map<std::string, NameEvents> events = DrainEvents(watch);
  close(watch);

  EXPECT_EQ(events["catalog.dex"].deleted, 0);
  EXPECT_EQ(events["catalog.dbf"].deleted, 0);
  EXPECT_EQ(events["catalog.dex"].movedTo, 2);  // the rebuilt index, then the packed one
  EXPECT_EQ(events["catalog.dbf"].movedTo, 1);
}

}  // namespace
