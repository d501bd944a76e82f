/*
 * NameWatch wraps an inotify descriptor that watches one directory for creations, deletions and
 * renames. Drain reads every pending event without blocking and tallies them by file name. Setup
 * failures are reported as gtest expectations, so a test keeps running with a watch that sees
 * nothing.
 */
#include "support/name_watch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>

namespace korval::testing {

NameWatch::NameWatch(const std::filesystem::path& directory)
    : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  EXPECT_GE(descriptor_, 0) << "inotify";
  constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  EXPECT_GE(inotify_add_watch(descriptor_, directory.c_str(), kEvents), 0) << directory;
}

NameWatch::~NameWatch() {
  if (descriptor_ >= 0) close(descriptor_);
}

std::map<std::string, NameEvents> NameWatch::Drain() {
  std::map<std::string, NameEvents> events;
  // The buffer is aligned so the event records can be read in place.
  alignas(inotify_event) std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = read(descriptor_, buffer.data(), buffer.size());
    if (got <= 0) return events;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // Events without a name concern the watched directory itself and are skipped.
      if (event->len > 0) {
        NameEvents& name = events[event->name];
        name.created += (event->mask & IN_CREATE) != 0 ? 1 : 0;
        name.deleted += (event->mask & IN_DELETE) != 0 ? 1 : 0;
        name.movedFrom += (event->mask & IN_MOVED_FROM) != 0 ? 1 : 0;
        name.movedTo += (event->mask & IN_MOVED_TO) != 0 ? 1 : 0;
      }
      // Each record is the fixed header followed by len bytes of NUL-padded name, so with len 16
      // the next record starts sizeof(inotify_event) + 16 bytes further on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace korval::testing
