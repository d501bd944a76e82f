// Base fixture for tests that use the library: each test runs in its own
// scratch directory and starts from the library's state at program start.
#ifndef KORVAL_TESTS_SUPPORT_LIBRARY_FIXTURE_H
#define KORVAL_TESTS_SUPPORT_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "korval.h"
#include "support/scratch_directory.h"

namespace korval::testing {

// Closes every file a slot still holds and puts the library back into its
// state at program start (loaded, not initialised, PendingIndex 0).
void ResetLibraryState();

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<ScratchDirectory> scratch_;
};

}  // namespace korval::testing

#endif
