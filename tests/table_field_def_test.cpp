// Field definitions read back from an open table's slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_fixture.h"

namespace korval {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

class FieldDefTest : public testing::TableTest {};

TEST_F(FieldDefTest, DefinitionsComeBackAsTheDescriptorsStoreThem) {
  const std::vector<FieldDef> fields = {
      {"PARTNO", 'C', 8, 0}, {"COST", 'N', 8, 2}, {"TENLETTERS", 'x', 255, 255}};
  // Creates the table with three descriptors; the third has type 'x' and 255 for both length and
  // decimals.
  ASSERT_EQ(CreateTable("defs.dbf", 3, fields), 0);
  // A name as another program may have stored it: bytes after the first NUL.
  std::vector<std::uint8_t> file = ReadWholeFile("defs.dbf");
  // The first descriptor starts at byte 32, so bytes 34 and 35 are the third and fourth name
  // bytes: "PARTNO" becomes "PA", NUL, "Z", "NO".
  file[32 + 2] = 0;
  file[32 + 3] = 'Z';
  WriteWholeFile("defs.dbf", file);
  ASSERT_EQ(OpenTable("defs.dbf", 0, 2), 0);

  struct Case {
    std::string name;
    char type;
    std::int16_t length, decimals;
  };
  // Names come back as all ten name bytes, with NUL padding and the bytes after a NUL kept, and
  // are not cut at the first NUL.
  const Case expected[] = {
      {std::string("PA\0ZNO\0\0\0\0", 10), 'C', 8, 0},
      {std::string("COST\0\0\0\0\0\0", 10), 'N', 8, 2},
      {"TENLETTERS", 'x', 255, 255},
  };
  for (std::int16_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    FieldDef field;
    ASSERT_EQ(GetFieldDef(0, n, field), 0);
    const Case& e = expected[n - 1];
    EXPECT_EQ(field.name, e.name);
    EXPECT_EQ(field.type, e.type);
    EXPECT_EQ(field.length, e.length);
    EXPECT_EQ(field.decimals, e.decimals);
  }
}

TEST_F(FieldDefTest, HandleAndFieldNumberAreChecked) {
  CreateAndOpenDemo();
  struct Case {
    TableHandle handle;
    std::int16_t n;
    StatusCode status;
  };
  const Case cases[] = {
      {-1, 1, Status::HandleOutOfRange},     {2, 1, Status::HandleOutOfRange},
      {1, 1, Status::SlotNotInUse},          {0, 0, Status::FieldNumberOutOfRange},
      {0, 6, Status::FieldNumberOutOfRange}, {0, 5, 0}};
  for (const Case& c : cases) {
    // Folds handle and field number into one trace value: handle 0, field 6 shows as 6; handle 2,
    // field 1 as 201; handle -1, field 1 as -99.
    SCOPED_TRACE(c.handle * 100 + c.n);
    // Prefilled so that a failing call can be seen to leave the output untouched.
    FieldDef field{"KEEP", 'K', 1, 1};
    EXPECT_EQ(GetFieldDef(c.handle, c.n, field), c.status);
    if (c.status != 0) {
      EXPECT_EQ(field.name, "KEEP");
    }
  }
}

TEST_F(FieldDefTest, OnlyDescriptorsTheSlotHoldsAreHandedOut) {
  CreateAndOpenDemo();
  TableHeaderInfo info;
  ASSERT_EQ(GetTableHeader(0, info), 0);
  FieldDef field;
  // A header that claims 256 fields: the slot still holds five.
  info.headerLength = 8225;
  // 8225 = 32 + 256 × 32 + 1, a header sized for 256 descriptors, yet field numbers stay limited
  // to the five descriptors the slot loaded.
  ASSERT_EQ(SetTableHeader(0, info), 0);
  EXPECT_EQ(GetFieldDef(0, 5, field), 0);
  EXPECT_EQ(GetFieldDef(0, 6, field), Status::FieldNumberOutOfRange);
  EXPECT_EQ(GetFieldDef(0, 256, field), Status::FieldNumberOutOfRange);
  // One that claims a single field hands out only that one.
  info.headerLength = 65;
  // 65 = 32 + 32 + 1, a header for one descriptor, so field 2 is refused even though the slot
  // loaded five.
  ASSERT_EQ(SetTableHeader(0, info), 0);
  EXPECT_EQ(GetFieldDef(0, 1, field), 0);
  EXPECT_EQ(GetFieldDef(0, 2, field), Status::FieldNumberOutOfRange);
}

}  // namespace
}  // namespace korval
