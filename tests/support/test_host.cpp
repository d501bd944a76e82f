/*
 * Wraps the POSIX host and installs itself as the library's host for its lifetime. Each counted
 * file operation first passes through CountOperation, which calls the test's hook, advances
 * operations_ and decides whether this operation fails or transfers short. A failure position is
 * stored as an absolute count, worked out from operations_ when it is armed, and Disarm sets the
 * count back to zero. Size failures are one-shot and kept apart from the count. Date, free memory,
 * DOS version and one environment variable return the test's values once set, and every other
 * query goes to the real host.
 */
#include "support/test_host.h"

#include <utility>

namespace korval::testing {

TestHost::TestHost() : real_(detail::PosixHost()) { detail::InstallHost(this); }

TestHost::~TestHost() { detail::InstallHost(nullptr); }

void TestHost::FailFileOperation(int n, StatusCode status) {
  // Example: after 4 counted operations, n = 1 gives failAt_ 5, so the very next operation fails.
  failAt_ = operations_ + n;
  failStatus_ = status;
}

void TestHost::FailFromFileOperation(int n, StatusCode status) {
  FailFileOperation(n, status);
  // With failOnwards_ set, every count above failAt_ fails too; FailFromFileOperation(2, s) after
  // 10 operations lets operation 11 through and fails 12, 13 and onwards.
  failOnwards_ = true;
}

void TestHost::ShortTransferAt(int n, std::int64_t movedBytes) {
  shortAt_ = operations_ + n;
  shortBytes_ = movedBytes;
}

void TestHost::Disarm() {
  failAt_ = 0;
  failOnwards_ = false;
  shortAt_ = 0;
  sizeFailure_ = 0;
  // With the count back at 0 and both positions at 0, no operation can match, because the count is
  // incremented before it is compared.
  operations_ = 0;
}

void TestHost::SetEnvironment(const std::string& name, std::optional<std::string> value) {
  environment_ = std::make_pair(name, std::move(value));
}

StatusCode TestHost::CountOperation(std::string_view kind, const std::string& path) {
  // The hook runs before the count moves, so it also runs for an operation that is about to be
  // failed.
  if (beforeFileOperation) beforeFileOperation(kind, path);
  ++operations_;
  // This is recomputed on every counted operation, so the short transfer applies only to the
  // chosen one.
  shortNow_ = operations_ == shortAt_;
  if (operations_ == failAt_ || (failOnwards_ && operations_ > failAt_)) return failStatus_;
  return 0;
}

StatusCode TestHost::Open(const std::string& path, int accessBits, detail::Sharing sharing,
                          int& descriptor) {
  if (const StatusCode injected = CountOperation("open", path)) return injected;
  return real_.Open(path, accessBits, sharing, descriptor);
}

StatusCode TestHost::ChangeSharing(int descriptor, detail::Sharing sharing) {
  // Not counted: giving a handle back its weaker sharing cannot fail on a
  // real host, and a failure injected there would leave a file held.
  if (beforeFileOperation) beforeFileOperation("share", {});
  return real_.ChangeSharing(descriptor, sharing);
}

StatusCode TestHost::CreateExclusive(const std::string& path, bool readOnly) {
  if (const StatusCode injected = CountOperation("create", path)) return injected;
  return real_.CreateExclusive(path, readOnly);
}

StatusCode TestHost::Close(int descriptor) {
  if (const StatusCode injected = CountOperation("close")) {
    // The real handle is closed even when a failure is injected, so the descriptor does not stay
    // open.
    real_.Close(descriptor);  // a failing close still releases the handle, as on the real host
    return injected;
  }
  return real_.Close(descriptor);
}

StatusCode TestHost::Size(int descriptor, std::int64_t& size) {
  // std::exchange hands back the armed status and clears it in one step, so only one Size call
  // fails.
  if (const StatusCode injected = std::exchange(sizeFailure_, StatusCode{0})) return injected;
  return real_.Size(descriptor, size);
}

detail::TransferResult TestHost::Read(int descriptor, std::int64_t offset, std::uint8_t* buffer,
                                      std::uint32_t count) {
  // Incremented before CountOperation, so the count also includes reads that an injected failure
  // stops.
  ++reads;
  if (const StatusCode injected = CountOperation("read")) return {injected, 0};
  if (shortNow_) {
    // With shortBytes_ -1 and count 512, 256 bytes are asked of the real host; with shortBytes_
    // 1000 the minimum keeps it at 512. The result is whatever the real host returns for the
    // smaller request.
    const auto moved = static_cast<std::uint32_t>(shortBytes_ < 0 ? count / 2 : shortBytes_);
    return real_.Read(descriptor, offset, buffer, moved < count ? moved : count);
  }
  return real_.Read(descriptor, offset, buffer, count);
}

detail::TransferResult TestHost::Write(int descriptor, std::int64_t offset,
                                       const std::uint8_t* buffer, std::uint32_t count) {
  ++writes;
  if (const StatusCode injected = CountOperation("write")) return {injected, 0};
  if (shortNow_) {
    const auto moved = static_cast<std::uint32_t>(shortBytes_ < 0 ? count / 2 : shortBytes_);
    return real_.Write(descriptor, offset, buffer, moved < count ? moved : count);
  }
  return real_.Write(descriptor, offset, buffer, count);
}

StatusCode TestHost::Delete(const std::string& path) {
  if (const StatusCode injected = CountOperation("delete", path)) return injected;
  return real_.Delete(path);
}

StatusCode TestHost::Rename(const std::string& from, const std::string& to) {
  if (const StatusCode injected = CountOperation("rename", from)) return injected;
  return real_.Rename(from, to);
}

StatusCode TestHost::Replace(const std::string& from, const std::string& to) {
  if (const StatusCode injected = CountOperation("replace", from)) return injected;
  return real_.Replace(from, to);
}

StatusCode TestHost::Link(const std::string& existing, const std::string& link) {
  if (const StatusCode injected = CountOperation("link", existing)) return injected;
  return real_.Link(existing, link);
}

// Neither counted nor shown to the hook, so it never fails by injection.
StatusCode TestHost::FollowLinks(const std::string& path, std::string& target) {
  return real_.FollowLinks(path, target);
}

StatusCode TestHost::Sync(int descriptor) {
  ++syncs;
  if (const StatusCode injected = CountOperation("sync")) return injected;
  return real_.Sync(descriptor);
}

StatusCode TestHost::DuplicateAndClose(int descriptor) {
  ++duplicateCloses;
  // Counted under the kind "sync", so the hook cannot tell it apart from Sync.
  if (const StatusCode injected = CountOperation("sync")) return injected;
  return real_.DuplicateAndClose(descriptor);
}

detail::HostDate TestHost::Today() { return date_ ? *date_ : real_.Today(); }

std::uint32_t TestHost::FreeMemory() { return freeMemory_ ? *freeMemory_ : real_.FreeMemory(); }

std::optional<std::string> TestHost::Environment(const std::string& name) {
  // Only the one name set through SetEnvironment is overridden; a value of nullopt makes that
  // variable read as absent.
  if (environment_ && environment_->first == name) return environment_->second;
  return real_.Environment(name);
}

std::int16_t TestHost::DosVersion() { return dosVersion_ ? *dosVersion_ : real_.DosVersion(); }

bool TestHost::EnsureOpenFileLimit(int count) { return real_.EnsureOpenFileLimit(count); }

std::int32_t TestHost::OpenFileLimit() { return real_.OpenFileLimit(); }

detail::HostDiskFree TestHost::DiskFree() { return real_.DiskFree(); }

}  // namespace korval::testing
