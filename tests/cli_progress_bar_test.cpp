// The korval tool's progress line: drawn from the meter's readings with a
// count and a rate, and cleared again when the work ends; and what the
// meters measure.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "io_meter.h"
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

// The library reads open files through mappings, without read calls: the
// meter that follows its work must count those reads too.
TEST(CliIoMeter, CountsReadsThroughAFileMapping) {
  constexpr std::size_t kSize = 4 << 20;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string data(kSize, 'x');
  ASSERT_EQ(std::fwrite(data.data(), 1, kSize, file), kSize);
  ASSERT_EQ(std::fflush(file), 0);
  void* mapped = ::mmap(nullptr, kSize, PROT_READ, MAP_SHARED, ::fileno(file), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::int64_t before = BytesReadByProcess();
  const auto* bytes = static_cast<const volatile unsigned char*>(mapped);
  unsigned sum = 0;
  for (std::size_t at = 0; at < kSize; at += 512) sum += bytes[at];
  EXPECT_GE(BytesReadByProcess() - before, static_cast<std::int64_t>(kSize)) << sum;
  ::munmap(mapped, kSize);
  std::fclose(file);
}

}  // namespace
}  // namespace korval::cli
