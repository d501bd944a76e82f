// Tables and the Library of the C++ layer: files closed by destructors on
// every way out, fields read back, refusals, read-only tables, and a Library
// that objects outlive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cxx_fixture.h"
#include "support/python_script.h"
#include "support/scratch_directory.h"

namespace korval {
namespace {

using testing::PartFields;
using testing::ReadWholeFile;
using testing::RunScript;

// Adds one helper to the shared fixture: a record count taken by the outside dbfread script, so
// that header checks do not depend on the library's own reader.
class CxxTableTest : public testing::CxxLayerTest {
 protected:
  // What dbfread reports as the record count of path.
  static std::string CountSeenByDbfread(const char* path) {
    // The script gets an absolute path, so the result does not depend on the directory the script
    // runs in.
    const auto run = RunScript("read_dbf.py", std::filesystem::absolute(path));
    const auto line = std::ranges::find_if(
        run.lines, [](const std::string& l) { return l.starts_with("RECORDS "); });
    // Returns the first line beginning "RECORDS ", e.g. "RECORDS 3"; without one it returns the
    // exit status as text, which shows up in the failed comparison.
    return line == run.lines.end() ? "no count: " + std::to_string(run.exitStatus) : *line;
  }
};

// The Table is a local, so its destructor runs on both the normal return and the throw; the caller
// checks that the header was written either way.
void AppendThreeThenLeave(Library& library, bool byException) {
  Table table = Table::create(library, "parts.dbf", PartFields());
  for (const char* partno : {"A", "B", "C"}) table.append(table.record().set("PARTNO", partno));
  if (byException) throw std::runtime_error("left by an exception");
}

TEST_F(CxxTableTest, DestructorWritesTheHeaderOnAnEarlyReturnAndOnAnException) {
  Library library;
  for (const bool byException : {false, true}) {
    SCOPED_TRACE(byException ? "exception" : "return");
    // Removing the file first keeps the second pass from failing on create because the file
    // already exists.
    std::filesystem::remove("parts.dbf");
    try {
      AppendThreeThenLeave(library, byException);
    } catch (const std::runtime_error&) {
    }
    // dbfread sees 3 only if the destructor wrote the header after the appends on that way out.
    EXPECT_EQ(CountSeenByDbfread("parts.dbf"), "RECORDS 3");
  }
}

TEST_F(CxxTableTest, FieldsComeBackWithTrimmedNamesTypesAndOffsets) {
  Library library;
  // The created table is a temporary, so it is closed at the end of this statement and open below
  // reads what that close wrote.
  Table::create(library, "parts.dbf", {Field::text("A", 3), Field::number("Amount", 7, 2)});
  const Table table = Table::open(library, "parts.dbf");
  // Fields are {name, type, length, decimals, offset}; offsets start at 1, so "A" covers bytes 1
  // to 3 and "Amount" starts at 4.
  const std::vector<Field> expected = {{"A", 'C', 3, 0, 1}, {"Amount", 'N', 7, 2, 4}};
  EXPECT_TRUE(std::ranges::equal(table.fields(), expected));
  // Lookup by name ignores case: "AMOUNT" finds "Amount".
  EXPECT_EQ(table.field("AMOUNT").offset, 4);
  EXPECT_EQ(table.field(0).name, "A");
  EXPECT_KORVAL_ERROR(table.field("B"), Status::FieldNumberOutOfRange);
  // One byte before the fields plus 3 plus 7 gives 11.
  EXPECT_EQ(table.record().bytes().size(), 11u);
}

TEST_F(CxxTableTest, CreateRefusesWhatTheFileCannotHoldAndLeavesNoFile) {
  Library library;
  struct Case {
    const char* what;
    std::vector<Field> fields;
    StatusCode status;
  } cases[] = {
      {"no fields", {}, Status::FieldCountOutOfRange},
      {"empty name", {Field::text("", 1)}, Status::FieldDefinitionOutOfRange},
      {"name of 11", {Field::text("ABCDEFGHIJK", 1)}, Status::FieldDefinitionOutOfRange},
      {"same name twice",
       {Field::text("A", 1), Field::text("a", 2)},
       Status::FieldDefinitionOutOfRange},
      {"length 0", {Field::text("A", 0)}, Status::FieldDefinitionOutOfRange},
      {"length 256", {Field::text("A", 256)}, Status::FieldDefinitionOutOfRange},
      {"decimals as long as the number",
       {Field::number("A", 3, 3)},
       Status::FieldDefinitionOutOfRange},
      {"date of 6", {{"A", 'D', 6, 0}}, Status::FieldDefinitionOutOfRange},
  };
  // All cases use the same file name, so each one must be refused and must also leave no file
  // behind.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_KORVAL_ERROR(Table::create(library, "bad.dbf", c.fields), c.status);
    EXPECT_FALSE(std::filesystem::exists("bad.dbf"));
  }
  // 130 distinct names of 255 bytes: the record length is refused.
  std::vector<Field> wide;
  // Each field is valid alone (distinct short names, length 255); only the total of 130 × 255 + 1
  // = 33151 bytes is at fault.
  for (int k = 0; k < 130; ++k) wide.push_back(Field::text("F" + std::to_string(k), 255));
  EXPECT_KORVAL_ERROR(Table::create(library, "bad.dbf", wide), Status::RecordLengthOutOfRange);
  EXPECT_FALSE(std::filesystem::exists("bad.dbf"));

  Table::create(library, "parts.dbf", PartFields());
  const auto before = ReadWholeFile("parts.dbf");
  // Creating over an existing file is refused, and the comparison with before shows its bytes are
  // left untouched.
  EXPECT_KORVAL_ERROR(Table::create(library, "parts.dbf", PartFields()), Status::FileAlreadyExists);
  EXPECT_EQ(ReadWholeFile("parts.dbf"), before);
  EXPECT_KORVAL_ERROR(Table::open(library, "missing.dbf"), Status::FileNotFound);
}

TEST_F(CxxTableTest, RecordsAreReadRewrittenAndMarkedByNumber) {
  Library library;
  Table table = Table::create(library, "parts.dbf", PartFields());
  for (const char* partno : {"A", "B", "C"}) table.append(table.record().set("PARTNO", partno));
  // set changes second and returns it, so update writes the changed copy back to record 2.
  Record second = table.read(2);
  table.update(2, second.set("DESC", "changed"));
  // erase only marks the record; it stays readable, and restore clears the mark.
  table.erase(3);
  EXPECT_EQ(table.read(2).text("DESC"), "changed");
  EXPECT_TRUE(table.read(3).deleted());
  table.restore(3);
  EXPECT_FALSE(table.read(3).deleted());
  // Record numbers run from 1 to the count, so both 0 and one past the last are refused.
  EXPECT_KORVAL_ERROR(table.read(0), Status::RecordOutOfRange);
  EXPECT_KORVAL_ERROR(table.read(4), Status::RecordOutOfRange);
  EXPECT_KORVAL_ERROR(table.update(4, second), Status::RecordOutOfRange);

  table.erase(1);
  std::vector<std::string> live;
  // Iteration visits deleted records too, so callers filter on deleted().
  for (const Record& record : table) {
    if (!record.deleted()) live.emplace_back(record.text("PARTNO"));
  }
  EXPECT_EQ(live, (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(std::ranges::count_if(table, [](const Record& r) { return r.deleted(); }), 1);
  EXPECT_EQ(std::prev(table.end())->record_number(), 3);

  Table other = Table::create(library, "other.dbf", {Field::text("X", 39)});
  // A record built for a different field layout is refused with std::invalid_argument rather than
  // with a Korval status.
  EXPECT_THROW(other.append(second), std::invalid_argument);
}

TEST_F(CxxTableTest, BlocksOfRecordsAreTheirImagesOneAfterAnother) {
  Library library;
  Table table = Table::create(library, "parts.dbf", PartFields());
  for (const char* partno : {"A", "B", "C", "D"})
    table.append(table.record().set("PARTNO", partno));
  table.erase(3);
  const std::size_t length = table.record_length();
  // One extra byte filled with 0xEE shows whether read_block writes past the records it was asked
  // for.
  std::vector<std::uint8_t> block(3 * length + 1, 0xEE);
  // Reads records 2 to 4 as one block; erased record 3 comes back as the same image that read
  // returns.
  table.read_block(2, 3, block);
  for (std::size_t k = 0; k < 3; ++k) {
    const Record record = table.read(static_cast<RecordNumber>(k + 2));
    EXPECT_TRUE(std::ranges::equal(record.bytes(), std::span(block).subspan(k * length, length)));
  }
  EXPECT_EQ(block.back(), 0xEE) << "nothing beyond the records asked for";
  // A count of zero is accepted even at one past the last record.
  table.read_block(5, 0, block);  // nothing to read
  EXPECT_KORVAL_ERROR(table.read_block(0, 1, block), Status::RecordOutOfRange);
  // Records 3 to 5 go past the last record, 4.
  EXPECT_KORVAL_ERROR(table.read_block(3, 3, block), Status::RecordOutOfRange);
  // Four records need 4 × length bytes, but the buffer holds 3 × length + 1.
  EXPECT_KORVAL_ERROR(table.read_block(1, 4, block), Status::RecordBufferTooShort);
}

TEST_F(CxxTableTest, ReadOnlyTablesRefuseWritesAndCloseQuietly) {
  Library library;
  {
    Table table = Table::create(library, "parts.dbf", PartFields());
    table.append(Part(table, "A"));
  }
  const auto before = ReadWholeFile("parts.dbf");
  Table table = Table::open(library, "parts.dbf", OpenMode::ReadOnly);
  EXPECT_TRUE(table.read_only());
  const Record record = table.read(1);
  EXPECT_EQ(record.text("PARTNO"), "A");
  EXPECT_KORVAL_ERROR(table.append(record), Status::AccessDenied);
  EXPECT_KORVAL_ERROR(table.update(1, record), Status::AccessDenied);
  EXPECT_KORVAL_ERROR(table.erase(1), Status::AccessDenied);
  // flush and close on a read-only table must not throw or change the file, as the comparison with
  // before confirms.
  table.flush();
  table.close();
  EXPECT_FALSE(table.is_open());
  // Once closed, the Table no longer refers to an open slot.
  EXPECT_KORVAL_ERROR(table.size(), Status::SlotNotInUse);
  EXPECT_EQ(ReadWholeFile("parts.dbf"), before);
}

TEST_F(CxxTableTest, OneLibraryAtATimeWithTheLimitsItWasGiven) {
  std::optional<Table> outlived;
  {
    // The limits allow two tables, so the third open below must fail.
    Library library({.tables = 2, .indexes = 1});
    EXPECT_KORVAL_ERROR(Library(), Status::AlreadyInitialised);
    outlived = Table::create(library, "a.dbf", PartFields());
    Table second = Table::create(library, "b.dbf", PartFields());
    try {
      // The result is dropped on purpose; only the throw matters here.
      static_cast<void>(Table::open(library, "a.dbf"));
      ADD_FAILURE() << "a third table opened";
    } catch (const Error& error) {
      EXPECT_EQ(error.status(), Status::TooManyFiles);
      // The message names the limit that was hit, so a user can see what to raise.
      EXPECT_NE(std::string(error.what()).find("Library::Limits::tables"), std::string::npos)
          << error.what();
    }
  }
  Library later;
  Table table = Table::open(later, "b.dbf");
  // A Table of an ended Library is refused even while a later Library is live.
  EXPECT_KORVAL_ERROR(outlived->size(), Status::NotInitialised);
  outlived.reset();  // must not close the table of the later Library
  // The later table still works after the reset, so the earlier object's destructor did not touch
  // it.
  EXPECT_EQ(table.size(), 0u);
  table.append(table.record());
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace korval
