// The module's one Library, the lock that lets one caller at a time into
// it, and the translation of the C++ layer's errors into Python's.
#ifndef KORVAL_PYTHON_LIBRARY_ACCESS_H
#define KORVAL_PYTHON_LIBRARY_ACCESS_H

#include <pybind11/pybind11.h>

#include <mutex>

#include "korval.hpp"

namespace korval::python {

namespace py = pybind11;

// The library's state is process-wide and serves one caller at a time,
// while Python threads run long library work with the GIL released. Every
// call into the library holds the module's lock. No thread waits for the
// lock while it holds the GIL: a thread holding the lock may be waiting for
// the GIL, and every thread that waits for the lock has let the GIL go. The
// lock is recursive, because Python code a call runs under it (a finaliser
// run by the garbage collector, say) may close a table of its own.
std::recursive_mutex& LibraryMutex();

// For short calls made with the GIL held: takes the lock at once when it is
// free, else lets the GIL go while it waits.
class LibraryLock {
 public:
  LibraryLock();
  ~LibraryLock() { LibraryMutex().unlock(); }
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;
};

// For long work that touches no Python object: lets the GIL go, then takes
// the lock; on leaving gives the lock back, then takes the GIL again.
class LibraryWork {
 public:
  LibraryWork() : lock_(LibraryMutex()) {}

 private:
  py::gil_scoped_release release_;
  std::unique_lock<std::recursive_mutex> lock_;
};

// The module's Library, started at import; call with the lock held. It is
// ended when the interpreter exits, which closes every table and index that
// is still open, headers written; tables and indexes used after that answer
// Error 233.
Library& TheLibrary();

// Starts the Library, ends it at exit, and makes korval::Error raise
// korval.Error (std::invalid_argument raises ValueError, as pybind11 does).
void SetUpLibrary(py::module_& module);

// The text of str or bytes as the bytes a table stores: a str is encoded
// Latin-1, one byte per character, as tables are read (see DecodeText).
std::string EncodeText(py::handle text, const char* what);
// Bytes a table stores as a str: each byte the character of its code, so
// that any bytes read back unchanged when written again.
py::str DecodeText(std::string_view bytes);

}  // namespace korval::python

#endif
