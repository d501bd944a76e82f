/*
 * ChildProcess forks a child that runs a test callback and exits with its answer. Two pipes
 * synchronise the processes: the child writes one byte to toParent_ when it reaches a point, and
 * the parent writes one byte to toChild_ to release it. Each side closes the pipe ends it does not
 * use, so a read sees end of file once the other side has exited. Join reaps the child once and
 * caches the status, and the destructor kills and reaps a child that was never joined.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

namespace korval::testing {
namespace {

// This exit status reports a child that threw or failed a gtest expectation.
constexpr int kChildFailed = 99;

void CloseBoth(int (&ends)[2]) {
  for (int& end : ends) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::function<int(ChildProcess&)>& work) {
  // Both pipes must exist before the fork so that both processes inherit all four ends.
  if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    ::close(toParent_[0]);
    ::close(toChild_[1]);
    int answer = kChildFailed;
    try {
      answer = work(*this);
    } catch (...) {
      answer = kChildFailed;
    }
    // A failed expectation in the child never reaches the parent's test results, so it is turned
    // into the exit status.
    if (::testing::Test::HasFailure()) answer = kChildFailed;
    // No destructors, no atexit handlers of the parent's test runner.
    ::_exit(answer);
  }
  ::close(toParent_[1]);
  ::close(toChild_[0]);
  // Marking the closed ends with -1 makes CloseBoth skip them later.
  toParent_[1] = -1;
  toChild_[0] = -1;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !joined_) {
    ::kill(pid_, SIGKILL);
    Join();
  }
  CloseBoth(toParent_);
  CloseBoth(toChild_);
}

void ChildProcess::Reached() {
  const char byte = 1;
  // Writes are retried while a signal interrupts them; a single byte is the whole message.
  while (::write(toParent_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

void ChildProcess::ReachedAndWait() {
  Reached();
  char byte = 0;
  while (::read(toChild_[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

bool ChildProcess::WaitUntilReached() {
  char byte = 0;
  ssize_t got = 0;
  while ((got = ::read(toParent_[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  // A read of 0 bytes means the child closed its end by exiting before it reached the point.
  return got == 1;
}

void ChildProcess::LetGo() {
  const char byte = 1;
  while (::write(toChild_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

int ChildProcess::Join() {
  if (joined_) return status_;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  joined_ = true;
  // A child ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return status_;
}

void ChildProcess::Kill() {
  ::kill(pid_, SIGKILL);
  Join();
}

}  // namespace korval::testing
