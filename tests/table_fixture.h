// Shared by the table tests: the demonstration table's fields, record images
// built from text, and a fixture that initialises the library with one
// table slot pair and fixes the date.
#ifndef KORVAL_TESTS_TABLE_FIXTURE_H
#define KORVAL_TESTS_TABLE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "korval.h"
#include "support/library_fixture.h"
#include "support/test_host.h"

namespace korval::testing {

// PARTNO C 8, DESC C 20, COST N 8.2, PKGQTY N 2, STATUS C 1: record length 40.
inline std::vector<FieldDef> DemoFields() {
  return {{"PARTNO", 'C', 8, 0},
          {"DESC", 'C', 20, 0},
          {"COST", 'N', 8, 2},
          {"PKGQTY", 'N', 2, 0},
          {"STATUS", 'C', 1, 0}};
}

inline constexpr std::size_t kDemoRecordLength = 40;

// A record image from its text, delete flag first.
inline std::vector<std::uint8_t> Bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A live demonstration record: " " + the 39 data bytes, each field padded.
inline std::vector<std::uint8_t> DemoRecord(int i) {
  char text[128];
  std::snprintf(text, sizeof text, " P%07d%-20s%8.2f%2d%c", i,
                ("part " + std::to_string(i)).c_str(), i * 1.25, i % 100, 'A' + i % 26);
  return Bytes(std::string_view(text, kDemoRecordLength));
}

class TableTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    host_.SetDate(2024, 3, 5);
    ASSERT_EQ(InitLibrary(1, 1, 5), 0);
  }

  // Creates catalog.dbf and opens it into slot 0.
  void CreateAndOpenDemo(const char* name = "catalog.dbf") {
    const auto fields = DemoFields();
    ASSERT_EQ(CreateTable(name, 5, fields), 0);
    ASSERT_EQ(OpenTable(name, 0, 2), 0);
  }

  void AppendDemoRecords(int count) {
    for (int i = 1; i <= count; ++i) {
      RecordNumber n = 0;
      ASSERT_EQ(AppendRecord(0, DemoRecord(i), n), 0);
      ASSERT_EQ(n, i);
    }
  }

  TestHost host_;
};

}  // namespace korval::testing

#endif
