/*
 * Soon shows output at once when the last showing is an interval old; otherwise it marks the
 * output pending and wakes the flusher thread, which waits out the rest of the interval and then
 * shows it.
 */
#include "interval_flush.h"

#include <utility>

namespace demo {

IntervalFlush::IntervalFlush(std::function<void()> show)
    : show_(std::move(show)), flusher_([this](std::stop_token stop) { ShowWhenDue(stop); }) {}

void IntervalFlush::Soon() {
  if (std::chrono::steady_clock::now() - lastShown_ >= kInterval) {
    Now();
  } else if (!pending_) {
    pending_ = true;
    waiting_.notify_one();
  }
}

void IntervalFlush::Now() {
  show_();
  lastShown_ = std::chrono::steady_clock::now();
  pending_ = false;
}

void IntervalFlush::Stop() {
  if (!flusher_.joinable()) return;
  flusher_.request_stop();
  flusher_.join();
}

void IntervalFlush::ShowWhenDue(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (waiting_.wait(lock, stop, [this] { return pending_; })) {
    // Output written meanwhile joins this showing.
    waiting_.wait_until(lock, stop, lastShown_ + kInterval, [] { return false; });
    if (stop.stop_requested()) return;  // the owner shows what is left
    // The wait releases the mutex, so a writer's Now() may already have shown the output and
    // cleared the flag.
    if (pending_) Now();
  }
}

}  // namespace demo
