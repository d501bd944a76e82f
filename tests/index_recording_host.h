// A host for the index tests that passes every call to the real host and
// records the file operations in order: what was done, on which descriptor,
// at which offset and with how many bytes.
#ifndef KORVAL_TESTS_INDEX_RECORDING_HOST_H
#define KORVAL_TESTS_INDEX_RECORDING_HOST_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/host.h"

namespace korval::testing {

// Only one host is installed at a time, so a RecordingHost replaces the current one for its
// lifetime.
class RecordingHost final : public detail::Host {
 public:
  // Several host calls share a kind: ChangeSharing logs as kOpen, Replace as kRename and Link as
  // kCreate.
  enum class Kind { kOpen, kCreate, kClose, kSize, kRead, kWrite, kDelete, kRename, kSync, kDup };
  struct Operation {
    Kind kind;
    // Operations without a descriptor keep -1; offset and count are filled only for reads and
    // writes.
    int descriptor = -1;
    std::int64_t offset = 0;
    std::uint32_t count = 0;
  };

  // The POSIX host is captured before installing this one, so calls go through to it rather than
  // back here.
  RecordingHost() : real_(detail::PosixHost()) { detail::InstallHost(this); }
  // Installing nullptr on destruction removes this host.
  ~RecordingHost() override { detail::InstallHost(nullptr); }
  // Copies are deleted because the installed host pointer refers to this object.
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // Reserves room so that recording allocates nothing while a test measures.
  void Reserve(std::size_t operations) { log.reserve(operations); }

  // Open is logged after the real call so the entry carries the descriptor it produced, even when
  // the open failed.
  StatusCode Open(const std::string& path, int accessBits, detail::Sharing sharing,
                  int& descriptor) override {
    const StatusCode status = real_.Open(path, accessBits, sharing, descriptor);
    log.push_back({Kind::kOpen, descriptor});
    return status;
  }
  // Every other file call is logged before it is forwarded, so the entry exists even if the call
  // fails.
  StatusCode ChangeSharing(int descriptor, detail::Sharing sharing) override {
    log.push_back({Kind::kOpen, descriptor});
    return real_.ChangeSharing(descriptor, sharing);
  }
  StatusCode CreateExclusive(const std::string& path, bool readOnly) override {
    log.push_back({Kind::kCreate});
    return real_.CreateExclusive(path, readOnly);
  }
  StatusCode Close(int descriptor) override {
    log.push_back({Kind::kClose, descriptor});
    return real_.Close(descriptor);
  }
  StatusCode Size(int descriptor, std::int64_t& size) override {
    log.push_back({Kind::kSize, descriptor});
    return real_.Size(descriptor, size);
  }
  detail::TransferResult Read(int descriptor, std::int64_t offset, std::uint8_t* buffer,
                              std::uint32_t count) override {
    log.push_back({Kind::kRead, descriptor, offset, count});
    return real_.Read(descriptor, offset, buffer, count);
  }
  detail::TransferResult Write(int descriptor, std::int64_t offset, const std::uint8_t* buffer,
                               std::uint32_t count) override {
    log.push_back({Kind::kWrite, descriptor, offset, count});
    return real_.Write(descriptor, offset, buffer, count);
  }
  StatusCode Delete(const std::string& path) override {
    log.push_back({Kind::kDelete});
    return real_.Delete(path);
  }
  StatusCode Rename(const std::string& from, const std::string& to) override {
    log.push_back({Kind::kRename});
    return real_.Rename(from, to);
  }
  StatusCode Replace(const std::string& from, const std::string& to) override {
    log.push_back({Kind::kRename});
    return real_.Replace(from, to);
  }
  StatusCode Link(const std::string& existing, const std::string& link) override {
    log.push_back({Kind::kCreate});
    return real_.Link(existing, link);
  }
  // FollowLinks is forwarded without a log entry.
  StatusCode FollowLinks(const std::string& path, std::string& target) override {
    return real_.FollowLinks(path, target);
  }
  StatusCode Sync(int descriptor) override {
    log.push_back({Kind::kSync, descriptor});
    return real_.Sync(descriptor);
  }
  StatusCode DuplicateAndClose(int descriptor) override {
    log.push_back({Kind::kDup, descriptor});
    return real_.DuplicateAndClose(descriptor);
  }
  // A fixed date replaces the real clock so results that depend on today's date stay the same from
  // run to run.
  detail::HostDate Today() override { return detail::HostDate{2024, 3, 5}; }
  // Memory, environment, version, file-limit and disk queries are forwarded without logging.
  std::uint32_t FreeMemory() override { return real_.FreeMemory(); }
  std::optional<std::string> Environment(const std::string& name) override {
    return real_.Environment(name);
  }
  std::int16_t DosVersion() override { return real_.DosVersion(); }
  bool EnsureOpenFileLimit(int count) override { return real_.EnsureOpenFileLimit(count); }
  std::int32_t OpenFileLimit() override { return real_.OpenFileLimit(); }
  detail::HostDiskFree DiskFree() override { return real_.DiskFree(); }

  // Appended in call order; Reserve lets a test keep the vector from reallocating while it
  // measures.
  std::vector<Operation> log;

 private:
  // Refers to the POSIX host, which outlives this object.
  detail::Host& real_;
};

}  // namespace korval::testing

#endif
