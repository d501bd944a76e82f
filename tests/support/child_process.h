// A forked child process for tests of two programs at once: the child runs
// a piece of work and ends with its answer as exit status, and the two sides
// can wait for each other at chosen points.
#ifndef KORVAL_TESTS_SUPPORT_CHILD_PROCESS_H
#define KORVAL_TESTS_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>

namespace korval::testing {

class ChildProcess {
 public:
  // Forks; the child runs work(*this) and ends with _exit of its answer (an
  // exception or a failed expectation in the child ends it with 99).
  explicit ChildProcess(const std::function<int(ChildProcess&)>& work);
  // Kills and reaps a child still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // In the child: tells the parent it reached a point, then waits until
  // the parent lets it go on.
  void ReachedAndWait();
  // In the child: tells the parent it reached a point and goes on.
  void Reached();

  // In the parent: waits until the child reached its next point; false
  // when the child ended first.
  bool WaitUntilReached();
  // In the parent: lets a child waiting in ReachedAndWait go on.
  void LetGo();
  // In the parent: the child's exit status once it ends, or 128 + the
  // signal that ended it.
  int Join();
  // In the parent: ends the child at once, as a crash would (SIGKILL).
  void Kill();

 private:
  pid_t pid_ = -1;
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  bool joined_ = false;
  int status_ = 0;
};

}  // namespace korval::testing

#endif
