// Fault sweeps: the 1st, 2nd, 3rd ... file operation of a build and of a
// pack fails (or, for transfers, comes up short). Every attempt answers a
// status, closes every file it opened, and a run that reports success has
// written exactly what an undisturbed run writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bulk_fixture.h"

namespace korval {
namespace {

using testing::ReadWholeFile;

enum class Fault { kFailure, kShortTransfer };

class BulkFaultSweep : public testing::BulkTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void SetUp() override {
    BulkTest::SetUp();
    // Small buffers: several runs, chunk refills, several leaf batches and
    // several blocks per level, so every kind of transfer is reached.
    host_.SetFreeMemory(40000);
    for (int i = 1; i <= 2000; ++i) {
      RecordNumber n = 0;
      ASSERT_EQ(AppendRecord(0, testing::PartRecord(testing::PartNumber(i * 7 % 501), i), n), 0);
      if (i % 5 == 0) {
        ASSERT_EQ(MarkRecordDeleted(0, n), 0);
      }
    }
  }

  // Runs operation once undisturbed, then with the nth file operation
  // disturbed for n = 1 .. the operations of the undisturbed run.
  void Sweep(const std::function<StatusCode()>& operation,
             const std::vector<std::string>& outputs) {
    const auto removeOutputs = [&] {
      for (const std::string& file : outputs) std::filesystem::remove(file);
    };
    removeOutputs();
    host_.Disarm();
    ASSERT_EQ(operation(), 0);
    const int operations = host_.FileOperations();
    std::vector<std::vector<std::uint8_t>> expected;
    for (const std::string& file : outputs) expected.push_back(ReadWholeFile(file));
    for (int n = 1; n <= operations; ++n) {
      SCOPED_TRACE(::testing::Message() << "file operation " << n);
      removeOutputs();
      host_.Disarm();
      if (GetParam() == Fault::kFailure) {
        host_.FailFileOperation(n, Status::WriteFault);
      } else {
        host_.ShortTransferAt(n);
      }
      const std::size_t descriptors = testing::OpenDescriptorCount();
      const StatusCode status = operation();
      EXPECT_EQ(testing::OpenDescriptorCount(), descriptors);
      EXPECT_EQ(AllocTableSlot(), 1);
      EXPECT_EQ(AllocIndexSlot(), 1);
      if (status == 0) {
        // Only failures the operation may pass over (removing a file) or a
        // transfer that was not cut end this way.
        for (std::size_t i = 0; i < outputs.size(); ++i) {
          EXPECT_EQ(ReadWholeFile(outputs[i]), expected[i]) << outputs[i];
        }
      }
    }
    host_.Disarm();
  }
};

TEST_P(BulkFaultSweep, BuildAnswersEveryFaultAndClosesItsFiles) {
  Sweep([] { return BuildIndexBySort(0, 0, "new.dex"); }, {"new.dex"});
}

TEST_P(BulkFaultSweep, PackAnswersEveryFaultAndClosesItsFiles) {
  Sweep([] { return PackTable(0, 0, "pack.dbf", "pack.dex"); }, {"pack.dbf", "pack.dex"});
}

INSTANTIATE_TEST_SUITE_P(FailuresAndShortTransfers, BulkFaultSweep,
                         ::testing::Values(Fault::kFailure, Fault::kShortTransfer));

}  // namespace
}  // namespace korval
