// The korval tool's progress line: drawn from the meter's readings with a
// count and a rate, and cleared again when the work ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "progress_bar.h"

namespace korval::cli {
namespace {

TEST(CliProgressBar, DrawsCountAndRateThenClearsTheLine) {
  ::testing::internal::CaptureStderr();
  {
    ProgressBar progress(true, "records", [] { return ProgressReading{"listing", 50, 200}; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  }
  const std::string drawn = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(drawn.find("\rlisting  [######..................] 25%  50 of 200 records"),
            std::string::npos)
      << drawn;
  EXPECT_NE(drawn.find(" records/s"), std::string::npos) << drawn;
  EXPECT_TRUE(drawn.ends_with("\r\033[K")) << drawn;
}

TEST(CliProgressBar, DrawsNothingForShortWorkOrWhenDisabled) {
  ::testing::internal::CaptureStderr();
  {
    ProgressBar quick(true, "keys", [] { return ProgressReading{"sorting", 1, 2}; });
  }
  {
    ProgressBar disabled(false, "keys", [] { return ProgressReading{"sorting", 1, 2}; });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace korval::cli
