/*
 * Tests the sample-data generator, run as a separate process through std::system inside a scratch
 * directory. The tests check that every line has a fixed 41-byte layout, that output is repeatable
 * for the same seed and options, and that part numbers repeat. They also check how often lower
 * case appears with and without --mixed-case, and that bad options are refused with exit status 2.
 * Generate runs the command, Read loads the output file, PartNumbers slices it into lines, and
 * Upper folds case so that differently cased part numbers compare as one key.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace {

using korval::testing::ReadWholeFile;
using korval::testing::ScratchDirectory;

// A line is 39 bytes of fields followed by CR LF: part number 0-7, description 8-27, cost 28-35,
// quantity 36-37, status 38, and CR LF at 39-40.
constexpr std::size_t kLineLength = 41;

class SampleDataTest : public ::testing::Test {
 protected:
  // Runs the generator with options; returns its exit status.
  int Generate(const std::string& options) {
    // Standard error is discarded so refused options print nothing. A generator killed by a signal
    // reports -1.
    const std::string command =
        std::string(KORVAL_SAMPLE_DATA_PATH) + " " + options + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Read(const std::string& name) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(name);
    return std::string(bytes.begin(), bytes.end());
  }

  static std::vector<std::string> PartNumbers(const std::string& data) {
    std::vector<std::string> partNumbers;
    // Takes the first 8 bytes of each whole line; a trailing partial line is skipped because the
    // whole line must fit.
    for (std::size_t at = 0; at + kLineLength <= data.size(); at += kLineLength) {
      partNumbers.push_back(data.substr(at, 8));
    }
    return partNumbers;
  }

  static std::string Upper(std::string text) {
    // Each char goes through unsigned char because passing a negative char to toupper is
    // undefined.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  static std::size_t WithLowerCase(const std::vector<std::string>& partNumbers) {
    std::size_t count = 0;
    for (const std::string& p : partNumbers) {
      // A part number counts when folding changes it, that is, when it holds at least one
      // lower-case letter.
      if (Upper(p) != p) ++count;
    }
    return count;
  }

  ScratchDirectory scratch_;
  // The generator's output depends only on its options; the seeds are in them
  // (1 when none is given).
  ::testing::ScopedTrace seed_{__FILE__, __LINE__, "generator seed 1 unless --seed is given"};
};

// True only for optional leading blanks followed by at least one digit. For example, "  7" passes,
// while "   " and " 7 " fail.
bool RightAlignedDigits(const std::string& field) {
  const std::size_t first = field.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  for (std::size_t i = first; i < field.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(field[i]))) return false;
  }
  return true;
}

TEST_F(SampleDataTest, EveryLineHasTheFixedLayout) {
  ASSERT_EQ(Generate("--records 3000"), 0);
  const std::string data = Read("xdata1.dat");
  ASSERT_EQ(data.size(), 3000 * kLineLength);
  for (std::size_t at = 0; at < data.size(); at += kLineLength) {
    const std::string line = data.substr(at, kLineLength);
    SCOPED_TRACE("line " + std::to_string(at / kLineLength + 1) + ": " + line);
    const std::string partNumber = line.substr(0, 8);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(partNumber[i])));
    for (std::size_t i = 3; i < 8; ++i)
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(partNumber[i])));
    for (std::size_t i = 8; i < 28; ++i)
      EXPECT_TRUE(std::isprint(static_cast<unsigned char>(line[i])));
    const std::string cost = line.substr(28, 8);
    // Cost is five right-aligned digits, a point and two digits, as in "   12.50".
    EXPECT_EQ(cost[5], '.');
    EXPECT_TRUE(RightAlignedDigits(cost.substr(0, 5)));
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(cost[6])) &&
                std::isdigit(static_cast<unsigned char>(cost[7])));
    EXPECT_TRUE(RightAlignedDigits(line.substr(36, 2)));
    // A quantity written as a lone zero is rejected.
    EXPECT_NE(line.substr(36, 2), " 0");
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(line[38])));
    EXPECT_EQ(line.substr(39, 2), "\r\n");
  }
}

TEST_F(SampleDataTest, SameSeedSameBytesAndOtherSeedsOrOptionsDiffer) {
  ASSERT_EQ(Generate("--records 500 --seed 7 --output a.dat"), 0);
  // The same options in another order must give the same bytes, while another seed or --mixed-case
  // must change them.
  ASSERT_EQ(Generate("--output b.dat --seed 7 --records 500"), 0);
  ASSERT_EQ(Generate("--records 500 --seed 8 --output c.dat"), 0);
  ASSERT_EQ(Generate("--records 500 --seed 7 --mixed-case --output d.dat"), 0);
  EXPECT_EQ(Read("a.dat"), Read("b.dat"));
  EXPECT_NE(Read("a.dat"), Read("c.dat"));
  EXPECT_NE(Read("a.dat"), Read("d.dat"));
}

TEST_F(SampleDataTest, PartNumbersRepeatSoThatKeysAreDuplicated) {
  ASSERT_EQ(Generate("--records 3000"), 0);
  std::map<std::string, int> seen;
  // Counts the distinct upper-cased part numbers that occur more than once. Between 51 and 299
  // such keys in 3000 lines means duplicates exist without dominating.
  for (const std::string& p : PartNumbers(Read("xdata1.dat"))) ++seen[Upper(p)];
  std::size_t repeated = 0;
  for (const auto& [key, count] : seen) {
    if (count > 1) ++repeated;
  }
  EXPECT_GT(repeated, 50U);
  EXPECT_LT(repeated, 300U);
}

// Without --mixed-case lower case is rare, so an interactive listing stops only a few times.
TEST_F(SampleDataTest, LowerCaseIsRareByDefaultAndAboutAThirdWithMixedCase) {
  // Lower case is measured on 30000 default records so that a rare rate still gives a count, here
  // between 6 and 89.
  ASSERT_EQ(Generate("--records 30000 --output plain.dat"), 0);
  const std::size_t rare = WithLowerCase(PartNumbers(Read("plain.dat")));
  EXPECT_GT(rare, 5U);
  EXPECT_LT(rare, 90U);

  ASSERT_EQ(Generate("--records 3000 --mixed-case --output mixed.dat"), 0);
  const std::vector<std::string> mixed = PartNumbers(Read("mixed.dat"));
  const std::size_t lower = WithLowerCase(mixed);
  // With --mixed-case, more than 750 and fewer than 1200 of the 3000 lines must hold lower case.
  EXPECT_GT(lower, 3000U / 4);
  EXPECT_LT(lower, 3000U * 2 / 5);
  std::map<std::string, std::set<std::string>> spellings;
  // Groups spellings by folded key. More than 10 keys must appear in spellings that differ only in
  // case.
  for (const std::string& p : mixed) spellings[Upper(p)].insert(p);
  std::size_t differingOnlyInCase = 0;
  for (const auto& [key, forms] : spellings) {
    if (forms.size() > 1) ++differingOnlyInCase;
  }
  EXPECT_GT(differingOnlyInCase, 10U);
}

TEST_F(SampleDataTest, ZeroRecordsGiveAnEmptyFileAndBadOptionsAreRefused) {
  ASSERT_EQ(Generate("--records 0"), 0);
  EXPECT_TRUE(Read("xdata1.dat").empty());
  // The refused sets are missing values, a negative count, trailing junk, a count of 16777216, an
  // unknown option and an --output without a name.
  const char* refused[] = {"--records", "--records -1", "--records 12x", "--records 16777216",
                           "--seed",    "--unknown",    "--output"};
  for (const char* options : refused) EXPECT_EQ(Generate(options), 2) << options;
}

}  // namespace
