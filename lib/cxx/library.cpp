// Library: the one initialisation of the library that the layer's objects
// belong to, and the slots they take.
#include <string>

#include "cxx/bindings.h"

namespace korval {
namespace {

// Every table may have as many fields as a data file can hold.
constexpr std::int16_t kFieldsPerTable = 256;

}  // namespace

namespace detail {

Session& CurrentSession() {
  static Session session;
  return session;
}

std::int16_t UsualSharing(bool readOnly) {
  constexpr std::int16_t kDenyNone = 0x40;
  constexpr std::int16_t kDenyWrite = 0x20;
  return readOnly ? kDenyNone : kDenyWrite;
}

std::int16_t OpenModeFor(bool readOnly) {
  constexpr std::int16_t kReadWrite = 2;
  return static_cast<std::int16_t>(UsualSharing(readOnly) | (readOnly ? 0 : kReadWrite));
}

TableHandle ClaimTableSlot(const std::string& path) {
  const Session& session = CurrentSession();
  const TableHandle handle =
      session.openTables < session.limits.tables ? AllocTableSlot() : TableHandle{-1};
  if (handle < 0) {
    Fail(Status::TooManyFiles, path, "open",
         "all " + std::to_string(session.limits.tables) +
             " tables of the Library are open; raise Library::Limits::tables");
  }
  return handle;
}

IndexHandle ClaimIndexSlot(const std::string& path) {
  const IndexHandle handle = AllocIndexSlot();
  if (handle < 0) {
    Fail(Status::TooManyFiles, path, "open",
         "all " + std::to_string(CurrentSession().limits.indexes) +
             " indexes of the Library are open; raise Library::Limits::indexes");
  }
  return handle;
}

}  // namespace detail

Library::Library(Limits limits) : limits_(limits) {
  detail::Session& session = detail::CurrentSession();
  if (session.live) {
    detail::Fail(Status::AlreadyInitialised, {}, "start the library",
                 "only one korval::Library may exist at a time");
  }
  if (limits.tables < 1 || limits.indexes < 0 || limits.tables + limits.indexes > 250) {
    detail::Fail(Status::TooManyFiles, {}, "start the library",
                 "Library::Limits needs at least 1 table and at most 250 tables and indexes");
  }
  // One table slot more than the limit: pack() opens the packed copy there.
  const StatusCode status = InitLibrary(static_cast<std::int16_t>(limits.indexes - 1),
                                        static_cast<std::int16_t>(limits.tables), kFieldsPerTable);
  if (status == Status::AlreadyInitialised) {
    detail::Fail(status, {}, "start the library", "it was initialised through the handle API");
  }
  detail::Check(status, {}, "start the library");
  ++session.id;
  session.live = true;
  session.limits = limits;
  session.openTables = 0;
}

Library::~Library() {
  detail::Session& session = detail::CurrentSession();
  session.live = false;
  session.openTables = 0;
  // Closes every index, then every table, headers written.
  ShutdownLibrary();
}

}  // namespace korval
