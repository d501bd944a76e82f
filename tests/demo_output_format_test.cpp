#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "output_format.h"
#include "screen_model.h"

namespace demo {
namespace {

constexpr const char* kListingTemplate =
    R"( ##### &\      \ \                  \ \      \ \\     \\)";
constexpr const char* kListingHeader =
    "RECORD  PARTNO-- DESC---------------- COST---- PKGQTY STATUS";

TEST(NumberText, CarriesALeadingBlankOrMinusAndOneTrailingBlank) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {{0, " 0 "}, {5, " 5 "}, {-2, "-2 "}, {16777215, " 16777215 "}, {-32768, "-32768 "}};
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

struct TemplateCase {
  const char* pattern;
  std::initializer_list<FormatValue> values;
  const char* expected;
};

TEST(FormatTemplate, WritesEachFieldKind) {
  const TemplateCase cases[] = {
      // Whole numbers right-aligned in five; too wide: "%" and the full number.
      {"#####", {5}, "    5"},
      {"#####", {12345}, "12345"},
      {"#####", {123456}, "%123456"},
      {"#####", {-42}, "  -42"},
      {"#####", {-1234}, "-1234"},
      {"#####", {-12345}, "%-12345"},
      {"#####", {2.5001}, "    3"},
      {"#####", {-0.0}, "   -0"},
      // Timings to the nearest tenth in six.
      {" (####.# secs)", {0.04F}, " (   0.0 secs)"},
      {" (####.# secs)", {12.345F}, " (  12.3 secs)"},
      {" (####.# secs)", {2.96F}, " (   3.0 secs)"},
      {" (####.# secs)", {9999.94F}, " (9999.9 secs)"},
      {" (####.# secs)", {9999.96}, " (%10000.0 secs)"},
      {" (####.# secs)", {-3.0F}, " (  -3.0 secs)"},
      {" (####.# secs, includes reindex)", {1.25001}, " (   1.3 secs, includes reindex)"},
      // Texts: whole, or in exactly n positions.
      {"&", {"*"}, "*"},
      {"<&>", {"a longer text"}, "<a longer text>"},
      {R"(\  \)", {"AB"}, "AB  "},
      {R"(\  \)", {"ABCDEF"}, "ABCD"},
      {R"(\\)", {"A"}, "A "},
      {R"(\\)", {""}, "  "},
      // Everything else as it stands; a backslash without a partner is text.
      {R"(a\b.#)", {7}, R"(a\b.7)"},
      {"x.y%", {}, "x.y%"},
      // Output stops at the first field without a value; extra values are ignored.
      {"A# B# C", {1}, "A1 B"},
      {"A#", {1, 2}, "A1"},
      // A number in a text field is written by the number rules; a text in a number field as is.
      {"[&]", {7}, "[ 7 ]"},
      {"[###]", {"ab"}, "[ab]"},
  };
  for (const TemplateCase& c : cases) {
    EXPECT_EQ(FormatTemplate(c.pattern, c.values), c.expected)
        << "template \"" << c.pattern << "\"";
  }
}

TEST(FormatTemplate, ListingLineIsFiftySixCharacters) {
  EXPECT_EQ(std::string(kListingTemplate).size(), 56U);
  const std::string line = FormatTemplate(
      kListingTemplate, {17, " ", "ABC12345", "BRASS HEX BOLT M6", "   12.50", " 6", "A"});
  EXPECT_EQ(line,
            "    17  ABC12345 BRASS HEX BOLT M6    "
            "   12.50  6     A ");
  EXPECT_EQ(line.size(), 56U);
}

// Each listing field lands under its header, as the transcript shows them.
TEST(ScreenModel, ListingColumnsLineUpWithTheHeader) {
  ScreenModel screen;
  screen.WriteLine(kListingHeader);
  screen.WriteFormatted(kListingTemplate,
                        {4711, "*", "abc00001", "COPPER VALVE 1/2 EXTRA", "99999.99", "12", "X"});
  screen.EndLine();
  const std::string header = screen.RowText(1);
  const std::string line = screen.RowText(2);
  const struct {
    int first;
    int last;
    const char* value;
    const char* headerText;
  } columns[] = {
      {1, 6, "  4711", "RECORD"}, {7, 7, " ", " "},
      {8, 8, "*", " "},           {9, 16, "abc00001", "PARTNO--"},
      {17, 17, " ", " "},         {18, 37, "COPPER VALVE 1/2 EXT", "DESC----------------"},
      {38, 38, " ", " "},         {39, 46, "99999.99", "COST----"},
      {47, 47, " ", " "},         {48, 53, "12    ", "PKGQTY"},
      {54, 54, " ", " "},         {55, 60, "X", "STATUS"},
  };
  for (const auto& c : columns) {
    const auto first = static_cast<std::size_t>(c.first - 1);
    const auto length = static_cast<std::size_t>(c.last - c.first + 1);
    EXPECT_EQ(line.substr(first, length), c.value) << "columns " << c.first << "-" << c.last;
    EXPECT_EQ(header.substr(first, length), c.headerText) << "columns " << c.first << "-" << c.last;
  }
}

// Fields taken straight from a record image, as the listing takes them.
TEST(ScreenModel, RecordNumberWiderThanFiveDigitsPushesTheLineRight) {
  const std::string image =
      std::string(" ") + "ABC12345" + "BRASS HEX BOLT M6   " + "   12.50" + " 6" + "A";
  ASSERT_EQ(image.size(), 40U);
  std::vector<std::uint8_t> record(image.begin(), image.end());
  const std::span<std::uint8_t> bytes(record);
  ScreenModel screen;
  screen.WriteFormatted(kListingTemplate,
                        {1234567, bytes.subspan(0, 1), bytes.subspan(1, 8), bytes.subspan(9, 20),
                         bytes.subspan(29, 8), bytes.subspan(37, 2), bytes.subspan(39, 1)});
  EXPECT_EQ(screen.RowText(1), " %1234567  ABC12345 BRASS HEX BOLT M6       12.50  6     A");
}

}  // namespace
}  // namespace demo
