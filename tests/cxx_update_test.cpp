// Indexes kept in step by update() and append() of the C++ layer: random
// updates checked against a model, and a failure at any file operation of
// an update or an append leaving the table and its indexes agreeing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cxx_fixture.h"

namespace korval {
namespace {

using testing::PartFields;

class CxxUpdateTest : public testing::CxxLayerTest {};

using testing::ExpectInStep;

TEST_F(CxxUpdateTest, RandomUpdatesKeepTwoIndexesInStepWithAModel) {
  constexpr std::uint32_t kSeed = 1312;
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  std::mt19937 random(kSeed);
  const auto code = [&](int letters) {
    std::string text;
    for (int k = std::uniform_int_distribution(1, letters)(random); k > 0; --k) {
      text += "aBcD"[std::uniform_int_distribution(0, 3)(random)];
    }
    return text;
  };
  Library library;
  Table table = Table::create(library, "parts.dbf", PartFields());
  Index byPart = Index::create(table, "partno.dex", "upper(partno)");
  Index byDesc = Index::create(table, "desc.dex", "desc+partno");
  // The part numbers and descriptions of records 1, 2, ...
  std::vector<std::pair<std::string, std::string>> model;
  for (int i = 0; i < 300; ++i) {
    model.emplace_back(code(3), code(6));
    table.append(table.record().set("PARTNO", model.back().first).set("DESC", model.back().second));
  }
  for (int round = 1; round <= 600; ++round) {
    const auto n = std::uniform_int_distribution<RecordNumber>(1, 300)(random);
    auto& [partno, desc] = model[static_cast<std::size_t>(n - 1)];
    const int change = std::uniform_int_distribution(0, 3)(random);
    if (change & 1) partno = code(3);
    if (change & 2) desc = code(6);
    Record record = table.read(n);
    table.update(n, record.set("PARTNO", partno).set("DESC", desc));
    if (round % 200 == 0) {
      ExpectInStep(table, byPart);
      ExpectInStep(table, byDesc);
    }
  }
  for (RecordNumber n = 1; n <= 300; ++n) {
    // The model's part number as typed; the index folds it as it folds keys.
    const auto& [partno, desc] = model[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(std::ranges::count(byPart.equal_range(partno), n, &Record::record_number), 1)
        << partno;
    EXPECT_EQ(std::ranges::count(byDesc.equal_range(byDesc.key_of(table.read(n))), n,
                                 &Record::record_number),
              1)
        << desc;
  }
}

TEST_F(CxxUpdateTest, AFailureAtAnyFileOperationLeavesTableAndIndexesAgreeing) {
  for (const bool appending : {false, true}) {
    SCOPED_TRACE(appending ? "append" : "update");
    SweepFailures([&](int failAt) {
      for (const char* name : {"parts.dbf", "partno.dex", "desc.dex"})
        std::filesystem::remove(name);
      Library library;
      Table table = Table::create(library, "parts.dbf", PartFields());
      Index byPart = Index::create(table, "partno.dex", "partno");
      Index byDesc = Index::create(table, "desc.dex", "desc");
      // Enough records for both trees to split, so that a change moves
      // entries between pages.
      for (int i = 0; i < 120; ++i) table.append(Part(table, "P" + std::to_string(i * 7 % 120)));
      Record changed = table.read(60);
      changed.set("PARTNO", "A").set("DESC", "moved");
      ArmFailure(failAt);
      try {
        appending ? static_cast<void>(table.append(changed)) : table.update(60, changed);
      } catch (const Error& error) {
        EXPECT_EQ(error.status(), Status::WriteFault) << error.what();
      }
      EndFailure();
      ExpectInStep(table, byPart);
      ExpectInStep(table, byDesc);
    });
  }
}

}  // namespace
}  // namespace korval
