/*
 * Tests the program's file helpers against the real file system. InputLines hands out fixed-length
 * lines from a data file one per Read: it creates a missing file empty and throws
 * std::system_error when a read fails. ReplaceNamedFile and DeleteNamedFile act on the host and
 * throw filesystem_error when they fail. Every test first creates a ScratchDirectory and only then
 * touches files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "program_files.h"
#include "support/scratch_directory.h"

namespace demo {
namespace {

using korval::testing::ScratchDirectory;
using korval::testing::WriteWholeFile;

// Every byte of the k-th line is 'A' + k, so a delivered line can be checked at both ends. The
// tail bytes carry the next line's letter, which must never come out of Read.
std::vector<std::uint8_t> Lines(std::size_t count, std::size_t tail) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < count * InputLines::kLineLength + tail; ++i) {
    bytes.push_back(static_cast<std::uint8_t>('A' + i / InputLines::kLineLength));
  }
  return bytes;
}

TEST(InputLines, DeliversOnlyWholeLines) {
  ScratchDirectory scratch;
  const struct {
    std::size_t lines;
    std::size_t tail;
  } cases[] = {{0, 0}, {0, 40}, {2, 0}, {3, 1}, {3, 40}};
  for (const auto& c : cases) {
    WriteWholeFile("xdata1.dat", Lines(c.lines, c.tail));
    InputLines input("xdata1.dat");
    InputLines::Line line{};
    std::size_t delivered = 0;
    while (input.Read(line)) {
      EXPECT_EQ(line[0], 'A' + delivered);
      EXPECT_EQ(line[40], 'A' + delivered);
      ++delivered;
    }
    EXPECT_EQ(delivered, c.lines) << c.lines << " lines and " << c.tail << " bytes";
  }
}

TEST(InputLines, MissingFileIsCreatedEmpty) {
  ScratchDirectory scratch;
  InputLines input("xdata1.dat");
  InputLines::Line line{};
  EXPECT_FALSE(input.Read(line));
  EXPECT_TRUE(std::filesystem::exists("xdata1.dat"));
  EXPECT_EQ(std::filesystem::file_size("xdata1.dat"), 0U);
}

// A file that cannot be read is no empty input: the program ends instead.
TEST(InputLines, AFailingReadEndsTheInputLoudly) {
  ScratchDirectory scratch;
  // A directory under the data file's name makes the read fail, so Read must throw rather than
  // report end of input.
  std::filesystem::create_directory("xdata1.dat");
  InputLines input("xdata1.dat");
  InputLines::Line line{};
  EXPECT_THROW(input.Read(line), std::system_error);
}

TEST(ProgramFiles, DeleteAndReplaceGoToTheHostAndFailLoudly) {
  ScratchDirectory scratch;
  WriteWholeFile("$reindex.$$$", {1, 2, 3});
  WriteWholeFile("catalog.dex", {9});
  // The source is moved over an existing target. Afterwards the target holds the source's bytes
  // and the source name is gone.
  ReplaceNamedFile("$reindex.$$$", "catalog.dex");
  EXPECT_EQ(korval::testing::ReadWholeFile("catalog.dex"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists("$reindex.$$$"));
  DeleteNamedFile("catalog.dex");
  EXPECT_FALSE(std::filesystem::exists("catalog.dex"));
  // Deleting or replacing a name that does not exist throws instead of being ignored.
  EXPECT_THROW(DeleteNamedFile("catalog.dbf"), std::filesystem::filesystem_error);
  EXPECT_THROW(ReplaceNamedFile("absent", "other"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace demo
