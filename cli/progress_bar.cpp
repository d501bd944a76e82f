/*
 * Draws one self-overwriting progress line on standard error from a thread that the constructor
 * starts only when enabled. The thread waits out a first delay, then polls the meter, restarts the
 * rate clock whenever the stage text changes, writes the line built by Line and sleeps until the
 * next redraw or a stop request. The destructor requests the stop, joins the thread and erases the
 * line if one was drawn.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace korval::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Work that ends sooner than this shows no progress at all, so quick
// commands do not flicker.
constexpr auto kFirstDrawAfter = std::chrono::milliseconds(300);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr int kBarWidth = 24;
// A rate over a shorter time says little.
constexpr double kRateAfterSeconds = 0.25;

std::string Line(const ProgressReading& reading, const std::string& unit, double seconds) {
  std::string line = "\r" + reading.stage + "  ";
  if (reading.total > 0) {
    // Counts past the total draw a full bar; with total 120, done 30 gives 30*24/120 = 6 of 24
    // marks and 25%.
    const std::int64_t done = std::min(reading.done, reading.total);
    const auto filled = static_cast<int>(done * kBarWidth / reading.total);
    line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
    line += std::to_string(done * 100 / reading.total) + "%  ";
    line += std::to_string(done) + " of " + std::to_string(reading.total);
  } else {
    line += std::to_string(reading.done);
  }
  line += " " + unit;
  // The rate is the count divided by the seconds of the current stage, so 5000 kB after 2 s shows
  // 2500 kB/s.
  if (seconds >= kRateAfterSeconds) {
    line += "  " +
            std::to_string(static_cast<std::int64_t>(static_cast<double>(reading.done) / seconds)) +
            " " + unit + "/s";
  }
  // Clear whatever a longer earlier line left behind.
  line += "\033[K";
  return line;
}

}  // namespace

bool ProgressWanted(bool quiet) { return !quiet && ::isatty(STDERR_FILENO) == 1; }

ProgressBar::ProgressBar(bool enabled, std::string unit, Meter meter)
    : unit_(std::move(unit)), meter_(std::move(meter)) {
  // Without a thread the destructor returns at once, since an empty jthread is not joinable.
  if (enabled) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

ProgressBar::~ProgressBar() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
  if (drawn_) std::fputs("\r\033[K", stderr);
}

void ProgressBar::Run(std::stop_token stop) {
  // The first stage began when the work did, with the bar.
  Clock::time_point stageStart = Clock::now();
  std::unique_lock lock(mutex_);
  if (wake_.wait_for(lock, stop, kFirstDrawAfter, [] { return false; })) return;
  std::string stage = meter_().stage;
  while (!stop.stop_requested()) {
    const ProgressReading reading = meter_();
    if (reading.stage != stage) {
      stage = reading.stage;
      stageStart = Clock::now();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - stageStart).count();
    const std::string line = Line(reading, unit_, seconds);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
    wake_.wait_for(lock, stop, kRedrawEvery, [] { return false; });
  }
}

}  // namespace korval::cli
