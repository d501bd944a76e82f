// A progress line on standard error for long work: what is being done, a
// bar when the total is known, the count and the rate. A thread of its own
// asks a meter for the count five times a second, so the work itself pays
// nothing for it, and work that runs inside one library call can be
// followed by what it leaves on disk.
#ifndef KORVAL_CLI_PROGRESS_BAR_H
#define KORVAL_CLI_PROGRESS_BAR_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace korval::cli {

struct ProgressReading {
  // What is being done; the rate starts again when it changes.
  std::string stage;
  std::int64_t done = 0;
  // 0 when unknown: then only the count and the rate are shown.
  std::int64_t total = 0;
};

// Whether to draw progress: standard error is a terminal and the user did
// not ask for quiet.
bool ProgressWanted(bool quiet);

class ProgressBar {
 public:
  using Meter = std::function<ProgressReading()>;

  // Draws nothing unless enabled; unit names what is counted ("records").
  ProgressBar(bool enabled, std::string unit, Meter meter);
  // Stops drawing and clears the line.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

 private:
  void Run(std::stop_token stop);

  std::string unit_;
  Meter meter_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool drawn_ = false;
  std::jthread thread_;
};

}  // namespace korval::cli

#endif
