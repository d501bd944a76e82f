// The extension module korval._korval; the package korval (korval/__init__.py)
// gives its names together with the column readers written in Python.
#include <pybind11/pybind11.h>

#include "library_access.h"
#include "objects.h"

PYBIND11_MODULE(_korval, module) {
  namespace python = korval::python;
  module.doc() = "Tables, records and indexes of the KORVAL table library.";
  python::SetUpLibrary(module);
  python::DefineRecord(module);
  python::DefineTable(module);
  python::DefineIndex(module);
}
