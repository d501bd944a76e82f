/*
 * These tests check the library's global state across initialisation. A second InitLibrary keeps
 * the first limits. The DOS version bounds the total number of slots. Table slots hold at most 256
 * field descriptors. The slot scans return the lowest free row, handle checks reject rows out of
 * range, and the version text is the same before and after initialisation. Each test starts from
 * the loaded state that the fixture restores.
 */
#include "foundation/library_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korval.h"
#include "support/library_fixture.h"
#include "support/test_host.h"

namespace korval {
namespace {

using LibraryStateTest = testing::LibraryTest;

TEST_F(LibraryStateTest, SecondInitLibraryIsRefusedAndKeepsTheFirstConfiguration) {
  ASSERT_EQ(InitLibrary(1, 2, 5), 0);
  EXPECT_EQ(InitLibrary(4, 4, 9), Status::AlreadyInitialised);
  EXPECT_EQ(detail::State().maxIndexSlot, 1);
  EXPECT_EQ(detail::State().maxTableSlot, 2);
  EXPECT_EQ(detail::State().maxFieldsPerTable, 5);
  // Each vector holds one row more than its highest slot number: table rows 0 to 2 for
  // maxTableSlot 2, and index rows 0 to 1 for maxIndexSlot 1.
  EXPECT_EQ(detail::State().tables.size(), 3u);
  EXPECT_EQ(detail::State().indexes.size(), 2u);
}

TEST_F(LibraryStateTest, SlotSumLimitsFollowTheDosVersion) {
  struct Case {
    std::int16_t dosVersion;
    std::int16_t indexSlots;
    std::int16_t tableSlots;
    StatusCode expected;
  };
  // At version 210 a pair summing to 15 passes and one summing to 16 is refused. Versions 300 and
  // 330 accept 8 + 8, and 622 accepts 125 + 125 but not 126 + 125. The last two rows show that a
  // huge table limit is refused even though the plain sum with a negative index limit is zero.
  const Case cases[] = {
      {210, 8, 7, 0},
      {210, 8, 8, Status::TooManyFiles},
      {300, 8, 8, 0},
      {330, 8, 8, 0},
      {622, 125, 125, 0},
      {622, 126, 125, Status::TooManyFiles},
      {210, 126, 125, Status::TooManyFiles},
      // A limit below -1 means no slots; it does not make room for the other.
      {622, -1, 16, 0},
      {622, -32767, 32767, Status::TooManyFiles},
      {210, -32767, 32767, Status::TooManyFiles},
  };
  for (const Case& c : cases) {
    // A success in the previous case would make this InitLibrary fail with AlreadyInitialised, so
    // every case starts from the loaded state.
    testing::ResetLibraryState();
    testing::TestHost host;
    host.SetDosVersion(c.dosVersion);
    EXPECT_EQ(InitLibrary(c.indexSlots, c.tableSlots, 5), c.expected)
        << c.dosVersion << " " << c.indexSlots << "+" << c.tableSlots;
    EXPECT_EQ(detail::State().initialised, c.expected == 0);
    // The host's version is recorded even when initialisation is refused.
    EXPECT_EQ(detail::State().dosVersion, c.dosVersion);
    if (c.expected != 0) {
      // Refused: limits stored, nothing allocated, the scans see only what exists.
      EXPECT_EQ(detail::State().tables.size(), 1u);
      // Only row 0 exists and it is free, so the scan answers 0.
      EXPECT_EQ(AllocTableSlot(), 0);
    }
  }
}

// Room for more descriptors than a data file can hold would only cost memory
// (a megabyte per table slot at 32767); a 256-field table still fits.
TEST_F(LibraryStateTest, TableSlotsHoldAtMostTheDescriptorsOfAFile) {
  // The requested 32767 fields per table is capped at 256 descriptors of 32 bytes, which gives
  // 8192 bytes per slot and the same for the scratch row.
  ASSERT_EQ(InitLibrary(1, 1, 32767), 0);
  EXPECT_EQ(detail::State().tables[1].fields.size(), 256u * 32u);
  EXPECT_EQ(detail::State().scratchTable.fields.size(), 256u * 32u);
  std::vector<FieldDef> fields(257);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i] = FieldDef{"F" + std::to_string(i), 'C', 1, 0};
  }
  // The field count is checked before anything is written, so the 257-field attempt leaves nothing
  // that blocks the 256-field create under the same name.
  EXPECT_EQ(CreateTable("wide.dbf", 257, fields), Status::FieldCountOutOfRange);
  ASSERT_EQ(CreateTable("wide.dbf", 256, fields), 0);
  ASSERT_EQ(OpenTable("wide.dbf", 1, 2), 0);
  FieldDef last;
  EXPECT_EQ(GetFieldDef(1, 256, last), 0);
  // A stored field name takes 10 bytes, so "F255" comes back followed by six NUL bytes.
  EXPECT_EQ(last.name, std::string("F255\0\0\0\0\0\0", 10));  // NUL padding as stored
  EXPECT_EQ(CloseTable(1), 0);
}

TEST_F(LibraryStateTest, LoadedStateHasRowZeroOnly) {
  EXPECT_EQ(AllocTableSlot(), 0);
  EXPECT_EQ(AllocIndexSlot(), 0);
  EXPECT_EQ(detail::State().pendingIndex, 0);
  ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  EXPECT_EQ(detail::State().pendingIndex, 0);  // InitLibrary does not set it
  EXPECT_EQ(detail::State().lowSuffix, std::string(2, '\0'));
  EXPECT_EQ(detail::State().highSuffix, std::string(2, '\xff'));
  // The scratch row is sized from maxFieldsPerTable: 5 fields times 32 bytes gives 160.
  EXPECT_EQ(detail::State().scratchTable.fields.size(), 5u * 32u);
}

TEST_F(LibraryStateTest, SlotScansReturnTheLowestFreeRow) {
  ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  detail::LibraryState& state = detail::State();
  EXPECT_EQ(AllocTableSlot(), 0);
  // The scan only looks for a free row; the caller must set inUse itself, so two calls in a row
  // both answer 0.
  EXPECT_EQ(AllocTableSlot(), 0);  // allocation does not reserve
  state.tables[0].inUse = 1;
  EXPECT_EQ(AllocTableSlot(), 1);
  state.tables[1].inUse = 1;
  // Both rows 0 and 1 are in use, so the scan finds nothing and answers -1.
  EXPECT_EQ(AllocTableSlot(), -1);
  state.tables[0].inUse = 0;
  EXPECT_EQ(AllocTableSlot(), 0);
  state.indexes[0].inUse = 1;
  state.indexes[1].inUse = 1;
  EXPECT_EQ(AllocIndexSlot(), -1);
}

TEST_F(LibraryStateTest, HandleChecksBoundEveryRow) {
  ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  detail::TableSlot* table = nullptr;
  detail::IndexSlot* index = nullptr;
  // With one table slot and one index slot, valid handles are 0 and 1, so -1, 2 and 32767 all fall
  // outside.
  for (const std::int16_t handle : {std::int16_t{-1}, std::int16_t{2}, std::int16_t{32767}}) {
    EXPECT_EQ(detail::OpenTableRow(handle, table), Status::HandleOutOfRange) << handle;
    EXPECT_EQ(detail::OpenIndexRow(handle, index), Status::HandleOutOfRange) << handle;
  }
  // Handles inside the range but on free rows fail with a different status from out-of-range
  // handles.
  EXPECT_EQ(detail::OpenTableRow(1, table), Status::SlotNotInUse);
  EXPECT_EQ(detail::OpenIndexRow(0, index), Status::SlotNotInUse);
  // The row -1 of the table slots is the create operations' work row.
  EXPECT_EQ(detail::TableRow(-1), &detail::State().scratchTable);
  // Only -1 maps to the scratch row, and only for tables; index rows have no such work row.
  EXPECT_EQ(detail::TableRow(-2), nullptr);
  EXPECT_EQ(detail::IndexRow(-1), nullptr);
}

TEST_F(LibraryStateTest, VersionTextInEveryState) {
  std::string text = "x";
  EXPECT_EQ(GetLibraryVersion(text), 0);
  // The whole string is replaced by the 16-character text, whatever it held before, and this
  // already works before InitLibrary.
  EXPECT_EQ(text, "KORVAL V1.00 PRO");
  EXPECT_EQ(text.size(), 16u);
  ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  text.clear();
  EXPECT_EQ(GetLibraryVersion(text), 0);
  EXPECT_EQ(text, "KORVAL V1.00 PRO");
}

}  // namespace
}  // namespace korval
