// The plain transcript never waits for a key: whether the program waits
// follows where the transcript goes, not where standard input comes from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_directory.h"

namespace {

// Waits up to limit for the child; kills it when it is still running then.
// Returns the wait status, or -1 when the child had to be killed.
int WaitWithDeadline(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

std::vector<std::string> Lines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Mixed-case part numbers put many records out of raw byte order, each a
// bell and a key wait on a terminal. With standard input on a terminal (a
// pseudo-terminal whose other end nobody types into) and the transcript
// going to a file, the run must still end by itself.
TEST(DemoPlainTranscript, NeverWaitsForAKeyWhenStandardInputIsATerminal) {
  korval::testing::ScratchDirectory scratch;
  const std::string generate = std::string(KORVAL_SAMPLE_DATA_PATH) +
                               " --records 300 --seed 7 --mixed-case --output xdata1.dat";
  ASSERT_EQ(std::system(generate.c_str()), 0);

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const int input = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(input, 0);
  ASSERT_EQ(isatty(input), 1);
  const int output = open("transcript.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(output, 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    execl(KORVAL_DEMO_PATH, KORVAL_DEMO_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input);
  close(output);
  const int status = WaitWithDeadline(child, std::chrono::seconds(120));
  close(master);
  ASSERT_NE(status, -1) << "the demonstration waited for a key with its transcript in a file";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<std::string> lines = Lines("transcript.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), ".quit");
}

}  // namespace
