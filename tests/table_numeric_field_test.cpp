// Numbers turned into numeric field text: the worked examples, the edges of
// width and decimals, the conversion rule, and the handle checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "table/number_text.h"
#include "table_fixture.h"

namespace korval {
namespace {

// The caller's status starts as this value, so a case that expects it shows the formatting left
// the status untouched.
constexpr std::int16_t kUnchanged = 77;  // what the caller put in status

class NumericFieldTest : public testing::TableTest {
 protected:
  void SetUp() override {
    testing::TableTest::SetUp();
    testing::ResetLibraryState();
    // Slots get room for exactly the eight fields below.
    ASSERT_EQ(InitLibrary(1, 1, 8), 0);
    // The fields cover widths 0 to 8, with and without decimals, and one character field.
    const std::vector<FieldDef> fields = {
        {"COST", 'N', 8, 2},  {"NAME", 'C', 5, 0},  {"WHOLE", 'N', 8, 0}, {"QTY", 'N', 2, 0},
        {"DIGIT", 'N', 1, 0}, {"SMALL", 'N', 5, 2}, {"TIGHT", 'N', 2, 2}, {"EMPTY", 'N', 0, 0},
    };
    ASSERT_EQ(CreateTable("numbers.dbf", 8, fields), 0);
    ASSERT_EQ(OpenTable("numbers.dbf", 0, 2), 0);
  }
};

// Field numbers start at 1 and follow the order of the definitions above.
enum Field : std::int16_t { kCost = 1, kName, kWhole, kQty, kDigit, kSmall, kTight, kEmpty };

TEST_F(NumericFieldTest, TextAndStatusForEachValue) {
  struct Case {
    std::int16_t field;
    double value;
    const char* text;
    std::int16_t status;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  // Digits past the width or the decimals are dropped, never rounded. Values that cannot fit at
  // all, such as 1e16 and above, infinities and NaN, print as '#' in the field's pattern.
  const Case cases[] = {
      // Width 8 with 2 decimals.
      {kCost, 12.5, "   12.50", kUnchanged},
      {kCost, 3, "    3.00", kUnchanged},
      {kCost, .257, "     .25", kUnchanged},  // cut, not rounded
      {kCost, -4.1, "   -4.10", kUnchanged},
      {kCost, 1234567.891, "1234567.", 2},
      {kCost, 123456789.123, "12345678", 1},
      {kCost, 1e20, "#####.##", 3},
      {kCost, 2.675, "    2.67", kUnchanged},
      {kCost, 74197.76, "74197.76", kUnchanged},  // 16 digits would read 74197.75999999999
      {kCost, 0.999, "     .99", kUnchanged},
      {kCost, 0, "    0.00", kUnchanged},
      {kCost, -0.25, "    -.25", kUnchanged},
      {kCost, 1e-20, "     .00", kUnchanged},
      {kCost, 99999.99, "99999.99", kUnchanged},
      {kCost, -99999.99, "-99999.9", 2},
      {kCost, 9.999999e15, "99999990", 2},  // cut by the width, not by the decimals
      {kCost, 1e16, "#####.##", 3},
      {kCost, -infinity, "#####.##", 3},
      {kCost, std::nan(""), "#####.##", 3},
      // Not numeric.
      {kName, 7, "    0", 4},
      // No decimals: a whole number that fits keeps the status.
      {kWhole, 1e20, "########", 3},
      {kWhole, 42, "      42", kUnchanged},
      {kWhole, 12.9, "      12", kUnchanged},
      {kQty, 5, " 5", kUnchanged},
      {kQty, -5, "-5", kUnchanged},
      {kQty, 1.5, "1.", kUnchanged},
      {kQty, .5, ".5", kUnchanged},
      {kQty, 123, "12", 2},
      {kDigit, -5, "-", 2},
      {kDigit, 7, "7", kUnchanged},
      // Width cuts decimals or integer digits.
      {kSmall, 123456, "12345", 2},
      {kSmall, 12.345, "12.34", kUnchanged},
      {kSmall, 123.4, "123.4", 2},
      {kTight, .5, ".5", 2},
      {kTight, 1e20, "##", 3},  // no room for the "."
      {kEmpty, 5, "", 2},
      {kEmpty, 1e20, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + ": " + std::to_string(c.value));
    std::int16_t status = kUnchanged;
    // FormatNumericField looks the field up by handle and number and formats the value to that
    // field's width and decimals.
    EXPECT_EQ(FormatNumericField(0, c.field, c.value, status), c.text);
    EXPECT_EQ(status, c.status);
    // The same text by length and decimals alone, for N and F fields.
    FieldDef field;
    ASSERT_EQ(GetFieldDef(0, c.field, field), 0);
    // The character field and the zero-length field are left out of the second check, since
    // FormatNumberText refuses a length of 0.
    if (field.type != 'N' || field.length == 0) continue;
    std::int16_t byWidth = kUnchanged;
    // For numeric fields, formatting by length and decimals alone must give the same text and
    // status as formatting through the field.
    EXPECT_EQ(FormatNumberText(c.value, field.length, field.decimals, byWidth), c.text);
    EXPECT_EQ(byWidth, c.status);
  }
}

TEST(NumberText, ALengthOrDecimalsNoFieldCanHaveAreRefused) {
  // Lengths must lie in 1 to 255 and decimals in 0 to 255; each case breaks one of these limits.
  for (const auto& [length, decimals] : {std::pair{0, 0}, {256, 0}, {8, -1}, {8, 256}}) {
    std::int16_t status = kUnchanged;
    EXPECT_EQ(FormatNumberText(1.0, static_cast<std::int16_t>(length),
                               static_cast<std::int16_t>(decimals), status),
              "");
    EXPECT_EQ(status, Status::FieldDefinitionOutOfRange);
  }
}

TEST_F(NumericFieldTest, HandleAndFieldNumberAreChecked) {
  struct Case {
    TableHandle handle;
    std::int16_t field;
    StatusCode status;
  };
  const Case cases[] = {
      {-1, 1, Status::HandleOutOfRange},     {2, 1, Status::HandleOutOfRange},
      {1, 1, Status::SlotNotInUse},          {0, 0, Status::FieldNumberOutOfRange},
      {0, 9, Status::FieldNumberOutOfRange}, {0, -1, Status::FieldNumberOutOfRange}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle * 100 + c.field);
    // The status starts at 0, so a refusal must set it, not merely leave it unchanged.
    std::int16_t status = 0;
    // Every refusal returns empty text.
    EXPECT_EQ(FormatNumericField(c.handle, c.field, 1.0, status), "");
    EXPECT_EQ(status, c.status);
  }
}

TEST(NumberText, FewestExactDigitsUpToSixteenAndExponentsFromTenToTheSixteenth) {
  struct Case {
    double value;
    const char* text;
  };
  // Values get the fewest significant digits (at most 16) that read back exactly, with the leading
  // zero dropped. 0.1 + 0.2 prints as .3, and from 1e16 on an exponent is written after a "D".
  const Case cases[] = {
      {0.25, ".25"},
      {3, "3"},
      {-4.1, "-4.1"},
      {0.1 + 0.2, ".3"},
      {1234567.891, "1234567.891"},
      {74197.76, "74197.76"},
      {8627.39, "8627.39"},
      {123456789.123, "123456789.123"},
      {-0.0, "0"},
      {1e-5, ".00001"},
      {-1.5e-3, "-.0015"},
      {1e15, "1000000000000000"},
      {9999999999999998, "9999999999999998"},
      {1e16, "1D+16"},
      {1e20, "1D+20"},
      {-1.5e300, "-1.5D+300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::NumberText(c.value), c.text) << c.value;
  }
}

}  // namespace
}  // namespace korval
