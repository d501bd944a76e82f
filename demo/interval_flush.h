// Output shown at most every 20 ms: often enough that running counters and
// text written before a long library call stay live, seldom enough that the
// transcript costs no system call per line or per record. Both consoles that
// write to standard output show their output through one of these.
#ifndef KORVAL_DEMO_INTERVAL_FLUSH_H
#define KORVAL_DEMO_INTERVAL_FLUSH_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace demo {

class IntervalFlush {
 public:
  static constexpr std::chrono::milliseconds kInterval{20};

  // show moves the output still waiting to where it is seen; it always runs
  // with Mutex() held.
  explicit IntervalFlush(std::function<void()> show);
  ~IntervalFlush() { Stop(); }
  IntervalFlush(const IntervalFlush&) = delete;
  IntervalFlush& operator=(const IntervalFlush&) = delete;

  // Held by everything that writes output, and by the flusher while it shows it.
  std::mutex& Mutex() { return mutex_; }
  // Output was written: shown now when the last showing is an interval ago,
  // otherwise by the flusher once it is. Called with Mutex() held.
  void Soon();
  // Shows the output at once. Called with Mutex() held.
  void Now();
  // Ends the flusher; output still waiting is left to a last Now().
  void Stop();

 private:
  void ShowWhenDue(std::stop_token stop);

  std::function<void()> show_;
  std::chrono::steady_clock::time_point lastShown_{};
  std::mutex mutex_;
  std::condition_variable_any waiting_;
  bool pending_ = false;  // written output not shown yet
  std::jthread flusher_;  // last: started once everything above exists
};

}  // namespace demo

#endif
