// Record values of the C++ layer: every field type written through the
// layer and read back by dbfread and by the layer; values that do not fit
// refused without touching the record; texts of other writers read.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cxx_fixture.h"
#include "support/python_script.h"

namespace korval {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;
using testing::PartFields;
using testing::RunScript;

class CxxRecordValuesTest : public testing::CxxLayerTest {};

// One part as written, and as dbfread prints it.
struct PartValues {
  std::string partno;
  std::string desc;
  // An empty optional means the field is cleared rather than set.
  std::optional<double> cost;
  std::optional<int> qty;
  std::optional<year_month_day> added;
  std::optional<bool> stocked;
  // A deleted record is written with its deletion mark, and the expected dbfread output lists it
  // after every live one.
  bool deleted = false;
  // This is the line read_dbf.py prints after LIVE or DELETED: the fields are joined by |, a
  // cleared field shows as NULL, and COST shows two decimals.
  std::string shown;
};

const std::vector<PartValues>& Parts() {
  // The vector is static so the returned reference stays valid. The cases cover the widest values
  // the fields hold, negatives, an empty text, a leap day, year 1, and a cost of 0.125 that is
  // shown as 0.13.
  static const std::vector<PartValues> parts = {
      {"P001", "widget", 12.5, 3, year(2024) / 3 / 5, true, false,
       "P001|widget|12.50|3|2024-03-05|True"},
      {"ABCDEFGH", "twenty characters ok", -9999.99, -999, year(1999) / 12 / 31, false, false,
       "ABCDEFGH|twenty characters ok|-9999.99|-999|1999-12-31|False"},
      {"Z", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
       "Z||NULL|NULL|NULL|NULL"},
      {"low", " lead blank", 0.125, 0, year(2024) / 2 / 29, true, true,
       "low| lead blank|0.13|0|2024-02-29|True"},
      {"MAX", "x", 99999.99, 9999, year(1) / 1 / 1, false, false,
       "MAX|x|99999.99|9999|0001-01-01|False"},
  };
  return parts;
}

Record Written(const Table& table, const PartValues& part) {
  Record record(table);
  record.set("PARTNO", part.partno).set("DESC", part.desc).set_deleted(part.deleted);
  // A cleared field reads back as no value, and dbfread prints it as NULL.
  part.cost ? record.set("COST", *part.cost) : record.clear("COST");
  part.qty ? record.set("QTY", *part.qty) : record.clear("QTY");
  part.added ? record.set("ADDED", *part.added) : record.clear("ADDED");
  part.stocked ? record.set("STOCKED", *part.stocked) : record.clear("STOCKED");
  return record;
}

TEST_F(CxxRecordValuesTest, EveryTypeRoundTripsThroughDbfreadAndTheLayer) {
  {
    Library library;
    Table table = Table::create(library, "parts.dbf", PartFields());
    for (const PartValues& part : Parts()) table.append(Written(table, part));
  }
  // RECORDS counts all five records, the deleted one included. Each FIELD line gives the name,
  // type, length and decimals.
  std::vector<std::string> expected = {
      "VERSION 3",          "DATE 2024-03-05",   "RECORDS 5",
      "FIELD PARTNO C 8 0", "FIELD DESC C 20 0", "FIELD COST N 8 2",
      "FIELD QTY N 4 0",    "FIELD ADDED D 8 0", "FIELD STOCKED L 1 0"};
  // Two passes put the live records first and the deleted ones after, the order in which the
  // script's output is expected.
  for (const bool deleted : {false, true}) {
    for (const PartValues& part : Parts()) {
      if (part.deleted == deleted)
        expected.push_back((deleted ? "DELETED " : "LIVE ") + part.shown);
    }
  }
  const auto run = RunScript("read_dbf.py", std::filesystem::absolute("parts.dbf"));
  // On failure, the last line the script printed is shown.
  ASSERT_EQ(run.exitStatus, 0) << (run.lines.empty() ? "" : run.lines.back());
  EXPECT_EQ(run.lines, expected);

  Library library;
  const Table table = Table::open(library, "parts.dbf", OpenMode::ReadOnly);
  ASSERT_EQ(table.size(), Parts().size());
  // Record numbers start at 1, so n is incremented before each read.
  RecordNumber n = 0;
  for (const PartValues& part : Parts()) {
    const Record record = table.read(++n);
    SCOPED_TRACE(part.partno);
    EXPECT_EQ(record.record_number(), n);
    EXPECT_EQ(record.text("PARTNO"), part.partno);
    EXPECT_EQ(record.text("DESC"), part.desc);
    EXPECT_EQ(record.number("COST").has_value(), part.cost.has_value());
    if (part.cost) {
      // The widest gap is the 0.125 case stored as 0.13, a difference of exactly 0.005; the extra
      // 1e-9 absorbs double rounding error.
      EXPECT_NEAR(*record.number("COST"), *part.cost, 0.005 + 1e-9);  // rounded to 2 decimals
    }
    // QTY is read as a number and compared with the optional int, so an empty optional must match
    // a cleared field.
    EXPECT_EQ(record.number("QTY"), part.qty);
    EXPECT_EQ(record.date("ADDED"), part.added);
    EXPECT_EQ(record.logical("STOCKED"), part.stocked);
    EXPECT_EQ(record.deleted(), part.deleted);
  }
}

TEST_F(CxxRecordValuesTest, NumbersAreRoundedToTheFieldsDecimalsHalfAwayFromZero) {
  Library library;
  const Table table = Table::create(library, "parts.dbf", PartFields());
  // stored is the raw field, right-aligned in its width. COST is 8 wide with 2 decimals, so 0.125
  // becomes .13 after five blanks with the leading zero dropped, and -0.001 rounds to 0.00 with no
  // sign.
  struct Case {
    const char* field;
    double value;
    std::string_view stored;
  } cases[] = {
      {"COST", 0.125, "     .13"},  {"COST", -0.125, "    -.13"}, {"COST", 2.004, "    2.00"},
      {"COST", -0.001, "    0.00"}, {"COST", 1e-300, "    0.00"}, {"QTY", 12.5, "  13"},
      {"QTY", -12.5, " -13"},       {"QTY", 0.4, "   0"},
  };
  for (const Case& c : cases) {
    Record record(table);
    record.set(c.field, c.value);
    const Field& field = table.field(c.field);
    // Cuts the field out of the raw record by its offset and length, so the exact padding is
    // checked and not just the value.
    const std::string stored(record.bytes().begin() + field.offset,
                             record.bytes().begin() + field.offset + field.length);
    EXPECT_EQ(stored, c.stored) << c.field << " " << c.value;
  }
  // F, the other writers' numeric type, the same way; the table need not be open.
  Table rates = Table::create(library, "rates.dbf", {Field{"RATE", 'F', 6, 3}});
  // The record is taken before the table closes and is still set and read afterwards.
  Record record = rates.record();
  rates.close();
  EXPECT_EQ(record.set("RATE", 1.2345).text("RATE"), " 1.235");
  EXPECT_EQ(record.number("RATE"), 1.235);
  EXPECT_KORVAL_ERROR(record.set("RATE", 100.0), Status::FieldValueInvalid);
}

TEST_F(CxxRecordValuesTest, ValuesThatDoNotFitAreRefusedAndLeaveTheRecordAlone) {
  Library library;
  const Table table = Table::create(library, "parts.dbf", PartFields());
  // Each case is a write that must fail with the given status, and the record it was tried on must
  // come out byte for byte unchanged.
  struct Case {
    const char* what;
    std::function<void(Record&)> write;
    StatusCode status;
  } cases[] = {
      {"text too long", [](Record& r) { r.set("PARTNO", "123456789"); }, Status::FieldValueInvalid},
      {"text into a number", [](Record& r) { r.set("COST", "12"); }, Status::FieldValueInvalid},
      {"integer digits lost", [](Record& r) { r.set("COST", 123456.78); },
       Status::FieldValueInvalid},
      {"rounded past the width", [](Record& r) { r.set("COST", 99999.995); },
       Status::FieldValueInvalid},
      {"whole number too wide", [](Record& r) { r.set("QTY", 12345); }, Status::FieldValueInvalid},
      {"sign past the width", [](Record& r) { r.set("QTY", -1000); }, Status::FieldValueInvalid},
      {"needs an exponent", [](Record& r) { r.set("COST", 1e20); }, Status::FieldValueInvalid},
      {"not a number", [](Record& r) { r.set("COST", std::nan("")); }, Status::FieldValueInvalid},
      {"infinity", [](Record& r) { r.set("COST", -std::numeric_limits<double>::infinity()); },
       Status::FieldValueInvalid},
      {"integer without a double", [](Record& r) { r.set("QTY", 9007199254740993LL); },
       Status::FieldValueInvalid},
      {"number into a text", [](Record& r) { r.set("PARTNO", 5); }, Status::FieldValueInvalid},
      {"year 10000", [](Record& r) { r.set("ADDED", year(10000) / 1 / 1); },
       Status::FieldValueInvalid},
      {"no such day", [](Record& r) { r.set("ADDED", year(2023) / 2 / 29); },
       Status::FieldValueInvalid},
      {"date into a text", [](Record& r) { r.set("DESC", year(2023) / 2 / 1); },
       Status::FieldValueInvalid},
      {"logical into a number", [](Record& r) { r.set("QTY", true); }, Status::FieldValueInvalid},
      {"no such name", [](Record& r) { r.set("NOSUCH", "x"); }, 248},
      {"position past the last", [](Record& r) { r.set(6, "x"); }, 248},
      {"negative position", [](Record& r) { r.set(-1, "x"); }, 248},
  };
  // Worked widths: 123456.78 needs nine characters in COST's eight, and 99999.995 rounds up to
  // 100000.00, also nine. In QTY's four, -1000 needs five. The integer 9007199254740993 is one
  // past 2 to the 53rd, which no double holds exactly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy of the first part for each case, so no case sees the effects of another.
    Record record = Written(table, Parts()[0]);
    const std::vector<std::uint8_t> before(record.bytes().begin(), record.bytes().end());
    EXPECT_KORVAL_ERROR(c.write(record), c.status);
    EXPECT_TRUE(std::ranges::equal(record.bytes(), before));
  }
}

TEST_F(CxxRecordValuesTest, FieldsByPositionOrNameInAnyCaseAndTextPaddedWithBlanks) {
  Library library;
  const Table table = Table::create(library, "parts.dbf", PartFields());
  Record record(table);
  // Trailing blanks past the eight characters are accepted, and field names match in any case.
  record.set(0, "ABCDEFGH    ").set("desc", "Short");
  EXPECT_EQ(record.text("partno"), "ABCDEFGH");
  EXPECT_EQ(record.text(1), "Short");
  // DESC starts at byte 9 because byte 0 is the deletion mark and PARTNO fills bytes 1 to 8; Short
  // is padded to 20 with blanks.
  const std::string desc(record.bytes().begin() + 9, record.bytes().begin() + 29);
  EXPECT_EQ(desc, "Short" + std::string(15, ' '));
  EXPECT_EQ(record.fields().size(), 6u);
  // Field 4 is ADDED, and its offset is 1 + 8 + 20 + 8 + 4 = 41.
  EXPECT_EQ(record.fields()[4].offset, 41);
}

TEST_F(CxxRecordValuesTest, TextsOfOtherWritersReadAsValuesOrAreRefused) {
  Library library;
  const Table table = Table::create(library, "parts.dbf", PartFields());
  // Copies raw text straight into a blank record's field, bypassing set, as another writer might
  // have stored it.
  auto withField = [&](const char* name, std::string_view text) {
    Record record(table);
    const Field& field = table.field(name);
    std::ranges::copy(text, record.mutable_bytes().begin() + field.offset);
    return record;
  };
  // Text stops at the first NUL byte.
  EXPECT_EQ(withField("PARTNO", std::string_view("AB\0\0\0\0\0\0", 8)).text("PARTNO"), "AB");
  // A field of asterisks reads as no value; blanks around a number are allowed, but trailing junk
  // such as 12.5x is refused.
  EXPECT_EQ(withField("COST", "********").number("COST"), std::nullopt);
  EXPECT_EQ(withField("COST", " -12.5  ").number("COST"), -12.5);
  EXPECT_KORVAL_ERROR(withField("COST", "  12.5x ").number("COST"), Status::FieldValueInvalid);
  // All zeros reads as an empty date, while an impossible day such as 30 February or non-digit
  // characters are refused.
  EXPECT_EQ(withField("ADDED", "00000000").date("ADDED"), std::nullopt);
  EXPECT_KORVAL_ERROR(withField("ADDED", "20240230").date("ADDED"), Status::FieldValueInvalid);
  EXPECT_KORVAL_ERROR(withField("ADDED", "2024ab01").date("ADDED"), Status::FieldValueInvalid);
  // Lowercase y and n are read as true and false, ? means no value, and X is refused; a logical
  // field also cannot be read as a number.
  EXPECT_EQ(withField("STOCKED", "y").logical("STOCKED"), true);
  EXPECT_EQ(withField("STOCKED", "n").logical("STOCKED"), false);
  EXPECT_EQ(withField("STOCKED", "?").logical("STOCKED"), std::nullopt);
  EXPECT_KORVAL_ERROR(withField("STOCKED", "X").logical("STOCKED"), Status::FieldValueInvalid);
  EXPECT_KORVAL_ERROR(withField("STOCKED", "T").number("STOCKED"), Status::FieldValueInvalid);
}

}  // namespace
}  // namespace korval
