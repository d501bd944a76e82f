// Str objects of text values shared between equal values of one column.
#ifndef KORVAL_PYTHON_TEXT_CACHE_H
#define KORVAL_PYTHON_TEXT_CACHE_H

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library_access.h"

namespace korval::python {

// Recently made str objects of one column by their bytes, in a small table
// indexed by a hash; it stops looking when too few values are found there.
class TextCache {
 public:
  TextCache() = default;
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;
  ~TextCache() {
    for (Entry& entry : entries_) Py_XDECREF(entry.text);
  }

  // A new reference to the str of bytes: the cached one, or one made now.
  PyObject* text(std::string_view bytes) {
    if (!looking_) return DecodeText(bytes).release().ptr();
    if (entries_.empty()) entries_.resize(kEntries);
    Entry& entry = entries_[std::hash<std::string_view>()(bytes) % kEntries];
    ++looked_;
    if (entry.text != nullptr && entry.bytes == bytes) {
      ++found_;
      Py_INCREF(entry.text);
      return entry.text;
    }
    // Fewer than one value in eight found after a while: a column of
    // distinct values.
    if (looked_ == kTrial && found_ * 8 < looked_) looking_ = false;
    PyObject* made = DecodeText(bytes).release().ptr();
    Py_XDECREF(entry.text);
    Py_INCREF(made);
    entry.text = made;
    entry.bytes.assign(bytes);
    return made;
  }

 private:
  static constexpr std::size_t kEntries = 4096;
  static constexpr std::size_t kTrial = 16384;
  struct Entry {
    std::string bytes;
    PyObject* text = nullptr;
  };
  std::vector<Entry> entries_;  // kEntries once a text is looked for
  std::size_t looked_ = 0;
  std::size_t found_ = 0;
  bool looking_ = true;
};

}  // namespace korval::python

#endif
