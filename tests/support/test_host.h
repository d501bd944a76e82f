// A substitute host for tests: passes every call to the real host, but can
// fail the Nth file operation with a chosen status, cut the Nth transfer
// short, and report a chosen DOS version, free memory and date.
#ifndef KORVAL_TESTS_SUPPORT_TEST_HOST_H
#define KORVAL_TESTS_SUPPORT_TEST_HOST_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/host.h"

namespace korval::testing {

class TestHost final : public detail::Host {
 public:
  // Installs itself as the library's host; the destructor puts the real host back.
  TestHost();
  ~TestHost() override;
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The nth file operation from now (1 = the next) fails with status and does nothing.
  void FailFileOperation(int n, StatusCode status);
  // The same, and every file operation after it fails as well: a disk that
  // has gone away.
  void FailFromFileOperation(int n, StatusCode status);
  // The nth file operation from now, when it is a transfer, moves only
  // movedBytes bytes (or half the count when movedBytes is negative) and
  // then stops as at the end of the file or a full disk.
  void ShortTransferAt(int n, std::int64_t movedBytes = -1);
  // The next length query of an open file fails with status (not counted as
  // a file operation).
  void FailNextSize(StatusCode status) { sizeFailure_ = status; }
  // Forgets any armed failure.
  void Disarm();
  // File operations made since construction or since the last Disarm.
  int FileOperations() const { return operations_; }

  void SetDosVersion(std::int16_t version) { dosVersion_ = version; }
  void SetFreeMemory(std::uint32_t bytes) { freeMemory_ = bytes; }
  void SetDate(int year, int month, int day) { date_ = detail::HostDate{year, month, day}; }
  void SetEnvironment(const std::string& name, std::optional<std::string> value);

  StatusCode Open(const std::string& path, int accessBits, detail::Sharing sharing,
                  int& descriptor) override;
  StatusCode ChangeSharing(int descriptor, detail::Sharing sharing) override;
  StatusCode CreateExclusive(const std::string& path, bool readOnly) override;
  StatusCode Close(int descriptor) override;
  StatusCode Size(int descriptor, std::int64_t& size) override;
  detail::TransferResult Read(int descriptor, std::int64_t offset, std::uint8_t* buffer,
                              std::uint32_t count) override;
  detail::TransferResult Write(int descriptor, std::int64_t offset, const std::uint8_t* buffer,
                               std::uint32_t count) override;
  StatusCode Delete(const std::string& path) override;
  StatusCode Rename(const std::string& from, const std::string& to) override;
  StatusCode Replace(const std::string& from, const std::string& to) override;
  StatusCode Link(const std::string& existing, const std::string& link) override;
  StatusCode FollowLinks(const std::string& path, std::string& target) override;
  StatusCode Sync(int descriptor) override;
  StatusCode DuplicateAndClose(int descriptor) override;
  detail::HostDate Today() override;
  std::uint32_t FreeMemory() override;
  std::optional<std::string> Environment(const std::string& name) override;
  std::int16_t DosVersion() override;
  bool EnsureOpenFileLimit(int count) override;
  std::int32_t OpenFileLimit() override;
  detail::HostDiskFree DiskFree() override;

  // Called before every file operation with its kind ("open", "create",
  // "close", "read", "write", "delete", "rename", "replace", "link", "sync",
  // and "share", which is not counted as one) and the path it names (empty for operations on a
  // handle): a test can pause one program there while another runs.
  std::function<void(std::string_view kind, const std::string& path)> beforeFileOperation;

  // Counts of the calls the library made, for tests that check how it moves data.
  int reads = 0;
  int writes = 0;
  int syncs = 0;
  int duplicateCloses = 0;

 private:
  // Counts one file operation; returns the armed failure status when this is
  // the operation chosen to fail, else 0.
  StatusCode CountOperation(std::string_view kind, const std::string& path = {});

  detail::Host& real_;
  int operations_ = 0;
  int failAt_ = 0;
  bool failOnwards_ = false;
  StatusCode failStatus_ = 0;
  StatusCode sizeFailure_ = 0;
  int shortAt_ = 0;
  std::int64_t shortBytes_ = -1;
  bool shortNow_ = false;
  std::optional<std::int16_t> dosVersion_;
  std::optional<std::uint32_t> freeMemory_;
  std::optional<detail::HostDate> date_;
  std::optional<std::pair<std::string, std::optional<std::string>>> environment_;
};

}  // namespace korval::testing

#endif
