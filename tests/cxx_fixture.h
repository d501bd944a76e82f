// Shared by the tests of the C++ layer (korval.hpp): a scratch directory, a
// fixed date, and a parts table with a field of every type the layer writes.
#ifndef KORVAL_TESTS_CXX_FIXTURE_H
#define KORVAL_TESTS_CXX_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

  // Runs round(0), which counts the file operations of the action that it
  // brackets with ArmFailure and EndFailure, and then round(n) with each of
  // those operations failing in turn.
  void SweepFailures(const std::function<void(int failAt)>& round) {
    round(0);
    const int total = operations_;
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE("file operation " + std::to_string(n) + " of " + std::to_string(total) +
                   " failing");
      round(n);
    }
  }
  void ArmFailure(int failAt) {
    host_.Disarm();
    if (failAt > 0) host_.FailFileOperation(failAt, Status::WriteFault);
  }
  void EndFailure() {
    operations_ = host_.FileOperations();
    host_.Disarm();
  }

  TestHost host_;

 private:
  int operations_ = 0;
};

// Every entry of index names a record whose key it holds, in key order,
// every record has one entry, and the index's own check finds nothing.
inline void ExpectInStep(const Table& table, const Index& index) {
  SCOPED_TRACE(index.path());
  std::vector<RecordNumber> named;
  std::string previous;
  for (auto it = index.begin(); it != index.end(); ++it) {
    const std::string key(it.key());
    EXPECT_EQ(key, index.key_of(table.read(it->record_number())));
    EXPECT_LE(previous, key);
    EXPECT_EQ(index.find(key).key(), key);
    previous = key;
    named.push_back(it->record_number());
  }
  std::ranges::sort(named);
  std::vector<RecordNumber> all(table.size());
  std::ranges::generate(all, [n = 0]() mutable { return ++n; });
  EXPECT_EQ(named, all);
  const IndexCheckReport report = index.check();
  EXPECT_EQ(report.firstFault, "");
  EXPECT_EQ(report.recordsWithoutEntry, 0);
  EXPECT_EQ(report.duplicateEntries, 0);
}

// Runs statement and expects a korval::Error with status.
#define EXPECT_KORVAL_ERROR(statement, expected)           \
  do {                                                     \
    try {                                                  \
      static_cast<void>(statement);                        \
      ADD_FAILURE() << #statement " threw nothing";        \
    } catch (const ::korval::Error& error) {               \
      EXPECT_EQ(error.status(), expected) << error.what(); \
    }                                                      \
  } while (false)

}  // namespace korval::testing

#endif
