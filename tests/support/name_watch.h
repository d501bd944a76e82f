// Watches a directory (inotify) and counts, per file name, the events by
// which a name gains or loses its file: created, deleted, renamed away and
// renamed onto. A name that is never deleted or renamed away has held a
// file at every moment; one that is never created has never named a file
// being written, only files renamed onto it.
#ifndef KORVAL_TESTS_SUPPORT_NAME_WATCH_H
#define KORVAL_TESTS_SUPPORT_NAME_WATCH_H

#include <filesystem>
#include <map>
#include <string>

namespace korval::testing {

struct NameEvents {
  int created = 0;
  int deleted = 0;
  int movedFrom = 0;
  int movedTo = 0;
};

class NameWatch {
 public:
  explicit NameWatch(const std::filesystem::path& directory);
  ~NameWatch();
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;

  // The events since the watch began or since the last call, per name.
  std::map<std::string, NameEvents> Drain();

 private:
  int descriptor_ = -1;
};

}  // namespace korval::testing

#endif
