// Shared by the tests of the C++ layer (korval.hpp): a scratch directory, a
// fixed date, and a parts table with a field of every type the layer writes.
#ifndef KORVAL_TESTS_CXX_FIXTURE_H
#define KORVAL_TESTS_CXX_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "korval.hpp"
#include "support/library_fixture.h"
#include "support/test_host.h"

namespace korval::testing {

// PARTNO C 8, DESC C 20, COST N 8.2, QTY N 4, ADDED D, STOCKED L.
inline std::vector<Field> PartFields() {
  return {Field::text("PARTNO", 8), Field::text("DESC", 20), Field::number("COST", 8, 2),
          Field::number("QTY", 4),  Field::date("ADDED"),    Field::logical("STOCKED")};
}

class CxxLayerTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    host_.SetDate(2024, 3, 5);
  }

  // A part record of table with the given part number and cost.
  static Record Part(const Table& table, const std::string& partno, double cost = 1) {
    Record record(table);
    record.set("PARTNO", partno).set("DESC", "part " + partno).set("COST", cost);
    return record;
  }

  TestHost host_;
};

// Runs statement and expects a korval::Error with status.
#define EXPECT_KORVAL_ERROR(statement, expected)           \
  do {                                                     \
    try {                                                  \
      statement;                                           \
      ADD_FAILURE() << #statement " threw nothing";        \
    } catch (const ::korval::Error& error) {               \
      EXPECT_EQ(error.status(), expected) << error.what(); \
    }                                                      \
  } while (false)

}  // namespace korval::testing

#endif
