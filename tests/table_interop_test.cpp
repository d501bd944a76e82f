// Tables shared with independent dBASE tools: a table this library writes is
// read back by dbfread, and a table python dbf writes is read by this
// library. Both tools run under the system's Python, which has the Debian
// packages python3-dbfread and python3-dbf.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/python_script.h"
#include "table_fixture.h"

namespace korval {
namespace {

using testing::Bytes;
using testing::DemoFields;
using testing::RunScript;
using testing::ScriptRun;

std::string RightTrimmed(std::string text) {
  // Example: "AB  " erases from index 2. For an all-blank string, npos + 1 wraps to 0, so
  // everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  // An all-blank or empty string has no non-blank character and gives "".
  return first == std::string::npos ? "" : RightTrimmed(text.substr(first));
}

// Compares line by line and stops at the first difference, so that one
// mismatch does not flood the output.
void ExpectSameLines(const std::vector<std::string>& actual,
                     const std::vector<std::string>& expected) {
  // Only the shared prefix is compared here; a difference in length is reported by the count check
  // after the loop.
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "line " << i + 1 << "\n  actual:   " << actual[i]
                    << "\n  expected: " << expected[i];
      return;
    }
  }
  EXPECT_EQ(actual.size(), expected.size());
}

// Random demonstration records: text left-aligned, numbers right-aligned.
class DemoRecordSource {
 public:
  explicit DemoRecordSource(std::uint32_t seed) : random_(seed) {}

  // The record image and the values dbfread should report for it.
  std::pair<std::vector<std::uint8_t>, std::string> Next() {
    const std::string partno = Letters(Between(1, 8), kCode);
    std::string desc;
    for (int words = Between(1, 4); words > 0; --words) {
      if (!desc.empty()) desc += ' ';
      desc += Letters(Between(1, 6), kWordLetters);
    }
    // Up to four words of up to six letters plus blanks can reach 27 characters, so the text is
    // cut to the DESC field's 20.
    desc = desc.substr(0, 20);
    // The extremes print as "-9999.99" and "99999.99" under %8.2f, exactly the COST field's 8
    // characters.
    const int cents = Between(-999999, 9999999);
    const int quantity = Between(0, 99);
    // About one record in five gets a blank status, which dbfread shows as an empty value.
    const std::string status = Between(0, 4) == 0 ? " " : Letters(1, kCode);

    char text[128];
    // The widths follow DemoFields: 1 delete flag + 8 + 20 + 8 + 2 + 1 gives the 40-byte record.
    std::snprintf(text, sizeof text, " %-8s%-20s%8.2f%2d%s", partno.c_str(), desc.c_str(),
                  cents / 100.0, quantity, status.c_str());
    std::vector<std::uint8_t> record = Bytes(std::string_view(text, 40));
    char cost[32];
    std::snprintf(cost, sizeof cost, "%.2f", cents / 100.0);
    // The expected dbfread line has the strings right-trimmed, the cost with two decimals and the
    // quantity as a plain integer, joined by "|".
    const std::string shown = partno + "|" + RightTrimmed(desc) + "|" + cost + "|" +
                              std::to_string(quantity) + "|" + RightTrimmed(status);
    return {record, shown};
  }

  // Draws from the same generator as Next, so the order of Next and OneIn calls is part of the
  // seeded sequence.
  bool OneIn(int n) { return Between(1, n) == 1; }

 private:
  static constexpr char kCode[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static constexpr char kWordLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string Letters(int count, std::string_view alphabet) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      // alphabet comes from a character array through string_view, so its size leaves out the
      // terminating NUL and only real letters are drawn.
      text += alphabet[static_cast<std::size_t>(Between(0, static_cast<int>(alphabet.size()) - 1))];
    }
    return text;
  }

  std::mt19937 random_;
};

class TableInteropTest : public testing::TableTest {};

TEST_F(TableInteropTest, DbfreadReadsWhatTheLibraryWrites) {
  constexpr std::uint32_t kSeed = 20240305;
  constexpr int kRecords = 300;
  // The seed appears in any failure message, so the same record sequence can be produced again.
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  CreateAndOpenDemo();
  DemoRecordSource source(kSeed);
  std::vector<std::string> live, deleted;
  for (int i = 0; i < kRecords; ++i) {
    const auto [record, shown] = source.Next();
    RecordNumber n = 0;
    ASSERT_EQ(AppendRecord(0, record, n), 0);
    if (source.OneIn(7)) {
      ASSERT_EQ(MarkRecordDeleted(0, n), 0);
      deleted.push_back("DELETED " + shown);
    } else {
      live.push_back("LIVE " + shown);
    }
  }
  // Closing writes the final record count and the end-of-file byte before the external reader
  // opens the file.
  ASSERT_EQ(CloseTable(0), 0);

  // The date is the one the fixture set, and RECORDS counts the deleted records as well.
  std::vector<std::string> expected = {"VERSION 3", "DATE 2024-03-05",
                                       "RECORDS " + std::to_string(kRecords)};
  for (const FieldDef& field : DemoFields()) {
    expected.push_back("FIELD " + field.name + " " + field.type + " " +
                       std::to_string(field.length) + " " + std::to_string(field.decimals));
  }
  // The expected lines put every live record before every deleted one, each group in append order.
  expected.insert(expected.end(), live.begin(), live.end());
  expected.insert(expected.end(), deleted.begin(), deleted.end());

  const ScriptRun run = RunScript("read_dbf.py", std::filesystem::absolute("catalog.dbf"));
  // On failure, the script's last output line is shown.
  ASSERT_EQ(run.exitStatus, 0) << (run.lines.empty() ? "" : run.lines.back());
  ExpectSameLines(run.lines, expected);
}

// Both the dBASE III layout and one whose header reserves room after the
// descriptors' terminator (the writer's "vfp" tables): the fields end at the
// terminator and the records start at the stored header length.
TEST_F(TableInteropTest, LibraryReadsWhatPythonDbfWrites) {
  const struct {
    const char* type;
    std::int16_t version;
  } cases[] = {{"db3", 3}, {"vfp", 0x30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::filesystem::path file = std::filesystem::absolute(std::string(c.type) + ".dbf");
    const ScriptRun run = RunScript("write_dbf.py", file, c.type);
    ASSERT_EQ(run.exitStatus, 0) << (run.lines.empty() ? "" : run.lines.back());

    ASSERT_EQ(OpenTable(file.string(), 0, 2), 0);
    TableInfo info;
    std::int16_t flag = 0;
    ASSERT_EQ(GetTableInfo(0, info, flag), 0);
    EXPECT_EQ(flag, c.version);
    EXPECT_EQ(info.recordCount, 5);

    std::vector<std::string> seen;
    std::vector<FieldDef> fields;
    for (std::int16_t k = 1; k <= info.fieldCount; ++k) {
      FieldDef field;
      ASSERT_EQ(GetFieldDef(0, k, field), 0);
      // Names come back with their NUL padding, so each is cut at the first NUL before it is
      // compared with the writer's names.
      field.name.resize(field.name.find('\0') == std::string::npos ? field.name.size()
                                                                   : field.name.find('\0'));
      seen.push_back("FIELD " + field.name + " " + field.type + " " + std::to_string(field.length) +
                     " " + std::to_string(field.decimals));
      fields.push_back(field);
    }
    std::vector<std::uint8_t> record(static_cast<std::size_t>(info.recordLength));
    for (RecordNumber n = 1; n <= info.recordCount; ++n) {
      ASSERT_EQ(ReadRecord(0, n, record), 0);
      std::string line = std::string("RECORD ") + (record[0] == '*' ? "*" : "-") + " ";
      // Field data starts at byte 1 because byte 0 is the delete flag, where '*' marks a deleted
      // record.
      std::size_t at = 1;
      for (std::size_t k = 0; k < fields.size(); ++k) {
        const auto length = static_cast<std::size_t>(fields[k].length);
        const std::string text(record.begin() + static_cast<std::ptrdiff_t>(at),
                               record.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        if (k > 0) line += "|";
        if (fields[k].type == 'N') {
          char number[64];
          // Numbers are parsed after trimming and printed again with the field's decimals; with 2
          // decimals "    3.1" becomes "3.10", and a blank field parses as 0.
          std::snprintf(number, sizeof number, "%.*f", fields[k].decimals,
                        std::strtod(Trimmed(text).c_str(), nullptr));
          line += number;
        } else {
          line += RightTrimmed(text);
        }
      }
      seen.push_back(line);
    }
    // The writer script prints the lines it expects the reader to see, and those lines are the
    // reference here.
    ExpectSameLines(seen, run.lines);
    EXPECT_EQ(CloseTable(0), 0);
  }
}

}  // namespace
}  // namespace korval
