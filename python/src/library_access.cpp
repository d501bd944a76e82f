// The module's Library and lock, and errors as korval.Error.
#include "library_access.h"

#include <memory>
#include <string>

namespace korval::python {
namespace {

// Room for what a Python program opens at once: the Library allows 250
// tables and indexes in all.
constexpr Library::Limits kLimits{.tables = 100, .indexes = 150};

// A function-local static is made on first use. It stays empty until SetUpLibrary fills it and
// after the exit hook resets it.
std::unique_ptr<Library>& LibraryHolder() {
  static std::unique_ptr<Library> library;
  return library;
}

// korval.Error, the class of korval/_error.py.
py::object& ErrorClass() {
  // The object is never deleted, so no reference is dropped during static destruction, after the
  // interpreter has gone.
  static py::object* error = new py::object();  // lives as long as the interpreter
  return *error;
}

}  // namespace

std::recursive_mutex& LibraryMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

LibraryLock::LibraryLock() {
  // When the lock is free it is taken without giving up the GIL, which is the cheap case for short
  // calls.
  if (LibraryMutex().try_lock()) return;
  // The GIL is let go only while waiting. It is taken back when release goes out of scope, after
  // the lock is held, so lock comes before GIL.
  py::gil_scoped_release release;
  LibraryMutex().lock();
}

Library& TheLibrary() {
  std::unique_ptr<Library>& library = LibraryHolder();
  // After the exit hook has reset the Library, every call lands here.
  if (!library) {
    throw Error(Status::NotInitialised, {}, "use the library",
                "the interpreter is ending and the library with it");
  }
  return *library;
}

void SetUpLibrary(py::module_& module) {
  {
    LibraryLock lock;
    // The Library is made under the lock, so no call can reach a half-made one.
    LibraryHolder() = std::make_unique<Library>(kLimits);
  }
  py::module_::import("atexit").attr("register")(py::cpp_function([] {
    LibraryLock lock;
    // Ending the Library at interpreter exit closes what is still open. Later uses raise
    // NotInitialised through TheLibrary.
    LibraryHolder().reset();
  }));
  ErrorClass() = py::module_::import("korval._error").attr("Error");
  module.attr("Error") = ErrorClass();
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      // Exceptions other than korval::Error pass through this catch to the next translator.
      if (raised) std::rethrow_exception(raised);
    } catch (const Error& error) {
      py::object file = error.file().empty() ? py::object(py::none()) : py::str(error.file());
      const std::string message = error.what();
      // The action is what stands between the file and the status's text.
      std::string action = message.substr(error.file().empty() ? 0 : error.file().size() + 2);
      action = action.substr(0, action.find(": "));
      py::object instance = ErrorClass()(error.status(), StatusText(error.status()), file, action,
                                         error.detail(), message);
      PyErr_SetObject(ErrorClass().ptr(), instance.ptr());
    }
  });
}

std::string EncodeText(py::handle text, const char* what) {
  // Bytes are copied unchanged.
  if (PyBytes_Check(text.ptr())) return std::string(py::reinterpret_borrow<py::bytes>(text));
  if (!PyUnicode_Check(text.ptr())) {
    throw py::type_error(std::string(what) + " must be str or bytes, not " +
                         std::string(py::str(py::type::of(text).attr("__name__"))));
  }
  // A character above U+00FF has no Latin-1 byte and raises UnicodeEncodeError, which
  // error_already_set carries to Python.
  PyObject* encoded = PyUnicode_AsLatin1String(text.ptr());
  if (encoded == nullptr) throw py::error_already_set();
  return std::string(py::reinterpret_steal<py::bytes>(encoded));
}

py::str DecodeText(std::string_view bytes) {
  // Latin-1 maps each of the 256 byte values to one character, so any bytes decode.
  PyObject* text =
      PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr);
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

}  // namespace korval::python
