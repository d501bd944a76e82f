// Values that korval import puts into fields: each type's forms, and the
// values that do not fit, which must be refused rather than cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "field_values.h"
#include "support/library_fixture.h"

namespace korval::cli {
namespace {

// Adds nothing to LibraryTest; each case below works on a fresh Record of the table created in the
// test body.
class CliValuesTest : public korval::testing::LibraryTest {};

// Indexes into the field list of the table made below, in the same order; each case's field is
// cast to a size_t and used as table.fields()[position], so reordering either list breaks every
// case.
enum FieldPosition { kName, kCost, kQty, kBorn, kPaid };

TEST_F(CliValuesTest, EachTypeTakesItsFormsAndRefusesWhatDoesNotFit) {
  struct Case {
    int field;
    const char* value;
    const char* bytes;    // the field's bytes after a value that fits
    const char* problem;  // a part of the reason otherwise
  };
  // Worked forms for COST (length 8, 2 decimals): "12.5" is right-aligned and padded to "
  // 12.50", "0.25" loses its leading zero as "     .25", and "1234567.8" is refused because
  // 1234567.80 needs 10 bytes.
  const Case cases[] = {
      {kName, "ab", "ab   ", nullptr},
      {kName, " a,\"", " a,\" ", nullptr},
      {kName, "abcdef", nullptr, "does not fit"},
      {kCost, "12.5", "   12.50", nullptr},
      {kCost, " -4.1 ", "   -4.10", nullptr},
      {kCost, "+3", "    3.00", nullptr},
      {kCost, "74197.76", "74197.76", nullptr},
      {kCost, "0.25", "     .25", nullptr},
      {kCost, "1e3", " 1000.00", nullptr},
      {kCost, "", "        ", nullptr},
      {kCost, "123456789", nullptr, "does not fit"},
      {kCost, "1234567.8", nullptr, "does not fit"},
      {kCost, "12,5", nullptr, "not a number"},
      {kCost, "inf", nullptr, "not a number"},
      {kQty, "999", "999", nullptr},
      {kQty, "1000", nullptr, "does not fit"},
      {kBorn, "2024-02-29", "20240229", nullptr},
      {kBorn, "20240305", "20240305", nullptr},
      {kBorn, "", "        ", nullptr},
      {kBorn, "2023-02-29", nullptr, "not a date"},
      {kBorn, "05/03/2024", nullptr, "not a date"},
      {kPaid, "yes", "T", nullptr},
      {kPaid, "F", "F", nullptr},
      {kPaid, "?", "?", nullptr},
      {kPaid, "", " ", nullptr},
      {kPaid, "maybe", nullptr, "not a logical"},
  };
  Library library;
  const Table table =
      Table::create(library, "values.dbf",
                    {Field::text("NAME", 5), Field::number("COST", 8, 2), Field::number("QTY", 3),
                     Field::date("BORN"), Field::logical("PAID")});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " [" + c.value + "]");
    Record record = table.record();
    // Filling the record with dots makes any byte that PlaceValue writes show up, and gives a
    // refused value a non-blank state to be compared against.
    std::ranges::fill(record.mutable_bytes(), '.');
    const auto position = static_cast<std::size_t>(c.field);
    const Field& field = table.fields()[position];
    // Re-reads the field's bytes from the record on each call, so the same lambda gives the state
    // before and after PlaceValue.
    const auto bytes = [&] {
      return std::string(record.bytes().begin() + field.offset,
                         record.bytes().begin() + field.offset + field.length);
    };
    const std::string before = bytes();
    // An empty string means the value was placed; otherwise the text is a reason, and the test
    // only needs c.problem to occur somewhere in it.
    const std::string problem = PlaceValue(record, position, c.value);
    if (c.problem != nullptr) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_EQ(bytes(), before) << "a refused value leaves the field as it was";
      continue;
    }
    EXPECT_EQ(problem, "");
    EXPECT_EQ(bytes(), c.bytes);
  }
}

}  // namespace
}  // namespace korval::cli
