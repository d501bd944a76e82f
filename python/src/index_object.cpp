// korval.Index: index files of a table, lookups by key, walks in key
// order, checks and rebuilds; korval.pack.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "library_access.h"
#include "objects.h"

namespace korval::python {
namespace {

// Records of an index from first up to last, in the order of the iterator
// type; holds the index so that it stays open while the walk goes on.
template <typename Iterator>
class IndexWalk {
 public:
  // Holding the Index's Python object keeps the IndexObject alive for as long as the walk exists,
  // and through its table member the TableObject too.
  IndexWalk(py::object index, Iterator first, Iterator last)
      : index_(std::move(index)), at_(std::move(first)), last_(std::move(last)) {}

  // Each step looks the index up again under the lock. An index closed in the middle of a walk
  // makes the next step raise korval.Error (slot not in use) instead of reading through a closed
  // Index.
  RecordObject next() {
    IndexObject& owner = index_.cast<IndexObject&>();
    LibraryLock lock;
    owner.open_index("walk");
    // The range is half-open: the walk stops when at_ reaches last_, so the entry last_ points to
    // is never given.
    if (at_ == last_) throw py::stop_iteration();
    // The record is built before the iterator moves on. If make_record throws, the same entry is
    // tried again on the next call.
    RecordObject record = owner.table_object().make_record(*at_, at_->record_number());
    ++at_;
    return record;
  }

 private:
  py::object index_;
  Iterator at_;
  Iterator last_;
};

using ForwardWalk = IndexWalk<Index::iterator>;
using BackwardWalk = IndexWalk<Index::reverse_iterator>;

// The table's list of IndexObject pointers is the one pack uses when it is given no indexes.
// Register and Unregister keep it in step with the IndexObjects that hold an open Index.
std::vector<IndexObject*>& OpenIndexes(TableObject& table) { return table.indexes; }

// Stores a raw pointer. The IndexObject's close() or destructor must take it out again before the
// object goes away.
void Register(IndexObject& index) { OpenIndexes(index.table_object()).push_back(&index); }

void Unregister(IndexObject& index) {
  std::vector<IndexObject*>& open = OpenIndexes(index.table_object());
  // Erases every copy of the pointer. Erasing one that is not in the list does nothing.
  std::erase(open, &index);
}

// Callers hold the lock. The object is registered before Python owns it, and the unique_ptr passes
// ownership to the Python object that py::cast makes.
py::object MakeIndexObject(py::object table, Index&& index) {
  auto made = std::make_unique<IndexObject>();
  made->table = std::move(table);
  made->index.emplace(std::move(index));
  Register(*made);
  return py::cast(std::move(made));
}

// The walk from the first entry whose key is at least low to the last whose
// key is at most high (the whole index where they are None); empty when low
// comes after high.
ForwardWalk Between(py::object self, py::handle low, py::handle high) {
  // Both keys are encoded before the lock is taken, because EncodeText works on Python objects and
  // may raise TypeError or UnicodeEncodeError.
  IndexObject& owner = self.cast<IndexObject&>();
  // The empty string is never used when the bound is None, because the None case picks begin() or
  // end() instead.
  const std::string lowKey = low.is_none() ? std::string() : EncodeText(low, "a key");
  const std::string highKey = high.is_none() ? std::string() : EncodeText(high, "a key");
  LibraryLock lock;
  Index& index = owner.open_index("look up");
  // lower_bound puts first at the first key at or above low. upper_bound puts last just past the
  // last key at or below high, so equal keys are inside the range at both ends.
  Index::iterator first = low.is_none() ? index.begin() : index.lower_bound(lowKey);
  Index::iterator last = high.is_none() ? index.end() : index.upper_bound(highKey);
  const Index::iterator end = index.end();
  // Bounds that cross would otherwise give a walk that runs past last. For example, with low "M"
  // and high "C", upper_bound("C") may land on "D" while lower_bound("M") lands on "M…". Since
  // "M…" > "D", first becomes last and the walk is empty. When either iterator is at end, the walk
  // is empty or already ends at end, so no comparison is needed.
  if (first != end && last != end && first.key() > last.key()) first = last;
  return ForwardWalk(std::move(self), std::move(first), std::move(last));
}

}  // namespace

// An IndexObject that never got an Index, or one already closed, has nothing to unregister.
IndexObject::~IndexObject() {
  if (!index) return;
  LibraryLock lock;
  Unregister(*this);
  index.reset();
}

Index& IndexObject::open_index(const char* action) {
  // Every use of a closed index raises korval.Error with the status SlotNotInUse. The action names
  // what was tried.
  if (!index) throw Error(Status::SlotNotInUse, {}, action, "the index is closed");
  return *index;
}

// Calling close a second time returns here, so closing twice does nothing.
void IndexObject::close() {
  if (!index) return;
  LibraryLock lock;
  // The index is taken off the table's list first, so a later pack without arguments does not
  // reach it.
  Unregister(*this);
  // The Index is moved out and the optional cleared before close() runs. If closing throws, the
  // object already reads as closed and its destructor does not unregister it a second time.
  Index closing = std::move(*index);
  index.reset();
  closing.close();
}

void DefineIndex(py::module_& module) {
  // Both walk classes make Python iterators. __iter__ returns the walk itself, and __next__ raises
  // StopIteration at the end.
  py::class_<ForwardWalk>(module, "_IndexWalk")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &ForwardWalk::next);
  py::class_<BackwardWalk>(module, "_IndexBackwardWalk")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &BackwardWalk::next);

  // A report is sound exactly when firstFault is empty. Both "sound" and __bool__ test only that
  // string.
  py::class_<IndexCheckReport>(module, "CheckReport",
                               "What Index.check() found; true when the index is sound.")
      .def_property_readonly(
          "sound", [](const IndexCheckReport& report) { return report.firstFault.empty(); },
          "True when the index and its table are in step and the tree is whole.")
      .def("__bool__", [](const IndexCheckReport& report) { return report.firstFault.empty(); })
      .def_readonly("first_fault", &IndexCheckReport::firstFault,
                    "Page, position and what is wrong; \"\" when sound.")
      .def_readonly("keys", &IndexCheckReport::keys, "Entries in the tree.")
      .def_readonly("pages", &IndexCheckReport::pages, "Node pages reached from the root.")
      .def_readonly("depth", &IndexCheckReport::depth, "Levels down to the deepest node.")
      .def_readonly("free_pages", &IndexCheckReport::freePages,
                    "Pages on the chain of freed pages.")
      .def_readonly("unreferenced_pages", &IndexCheckReport::unreferencedPages,
                    "Pages neither in the tree nor on the free chain.")
      .def_readonly("records_without_entry", &IndexCheckReport::recordsWithoutEntry)
      .def_readonly("duplicate_entries", &IndexCheckReport::duplicateEntries)
      .def_readonly("entries_without_record", &IndexCheckReport::entriesWithoutRecord)
      .def_readonly("key_mismatches", &IndexCheckReport::keyMismatches)
      .def("__repr__", [](const IndexCheckReport& report) {
        // Example output: "<korval.CheckReport sound, 120 keys>", or the fault text when one was
        // found.
        return report.firstFault.empty()
                   ? "<korval.CheckReport sound, " + std::to_string(report.keys) + " keys>"
                   : "<korval.CheckReport fault: " + report.firstFault + ">";
      });

  py::class_<IndexObject>(module, "Index", R"doc(An open index file (.dex) of an open table.

Index.open(table, path) opens one; Index.create(table, path, expression)
builds one from the table's records. Only the indexes open on a table are
kept in step by its append, update, delete and undelete; an index file left
closed falls behind and needs rebuild().

Keys are given as the user types them: padded with blanks to the index's
key length and folded to upper case where the key expression folds (UPPER),
as the index makes keys from records. A key over a number field is the
field's text as stored, right-aligned; key_of(record) gives the key of any
record. Walks give records, deleted ones included (Record.deleted tells).

An index is a context manager: leaving the with block closes it.)doc")
      .def_static(
          "open",
          [](py::object table, const std::filesystem::path& path) {
            // Casting first raises TypeError when table is not a korval.Table. open_table raises
            // korval.Error 222 when the table is closed.
            TableObject& owner = table.cast<TableObject&>();
            LibraryLock lock;
            return MakeIndexObject(table,
                                   Index::open(owner.open_table("open an index"), path.string()));
          },
          py::arg("table"), py::arg("path"),
          "Opens an index file of table, read-only when the table is.")
      .def_static(
          "create",
          [](py::object table, const std::filesystem::path& path, const std::string& expression) {
            TableObject& owner = table.cast<TableObject&>();
            // The optional carries the built Index out of the block. The block runs with the GIL
            // released, and MakeIndexObject needs both the GIL and the lock afterwards.
            std::optional<Index> made;
            {
              // Building from every record may take long, so other Python threads run meanwhile. A
              // failure propagates once the GIL is back, and no IndexObject is made.
              LibraryWork work;
              made.emplace(
                  Index::create(owner.open_table("create an index"), path.string(), expression));
            }
            // The lock was given back when the block ended and is taken again here, now with the
            // GIL held.
            LibraryLock lock;
            return MakeIndexObject(table, std::move(*made));
          },
          py::arg("table"), py::arg("path"), py::arg("expression"),
          R"doc(Creates the index file on table from its records by the sort build, then opens it.

Refused when the file exists (korval.Error 230). The index is built beside
path and renamed into place only when whole. Expressions such as
"upper(partno)" or "partno+desc" name the table's fields (korval.Error 240
when rejected, 221 when the key is not 1 to 62 bytes). The table may be
open read-only; the index then is too. Runs with the GIL released.)doc")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__",
           [](IndexObject& self, py::handle, py::handle, py::handle) {
             // Returning False lets an exception raised in the with block go on.
             self.close();
             return false;
           })
      .def("close", &IndexObject::close,
           "Writes the index header and closes the file. Closing a closed index does nothing.")
      .def_property_readonly(
          "closed", [](const IndexObject& self) { return !self.index || !self.index->is_open(); })
      .def_property_readonly(
          "table", [](const IndexObject& self) { return self.table; },
          "The table the index belongs to.")
      .def_property_readonly(
          "path",
          [](IndexObject& self) {
            // path, expression and key_length each raise korval.Error when the index is closed, as
            // every use of open_index does.
            LibraryLock lock;
            return self.open_index("path").path();
          },
          "The path the index was opened by.")
      .def_property_readonly(
          "expression",
          [](IndexObject& self) {
            LibraryLock lock;
            return self.open_index("expression").expression();
          },
          "The key expression in upper case, as stored.")
      .def_property_readonly(
          "key_length",
          [](IndexObject& self) {
            LibraryLock lock;
            return self.open_index("key_length").key_length();
          },
          "Bytes of a key, 1 to 62.")
      .def(
          "__len__",
          [](IndexObject& self) {
            LibraryLock lock;
            // Counts entries, and deleted records still have entries.
            return self.open_index("count entries").size();
          },
          "The number of entries.")
      .def(
          "__iter__",
          [](py::object self) {
            IndexObject& owner = self.cast<IndexObject&>();
            LibraryLock lock;
            Index& index = owner.open_index("walk");
            // The walk copies the begin and end iterators. Each of its steps takes the lock again.
            return ForwardWalk(self, index.begin(), index.end());
          },
          "Every record in key order.")
      .def(
          "__reversed__",
          [](py::object self) {
            IndexObject& owner = self.cast<IndexObject&>();
            LibraryLock lock;
            // reversed() gives a range whose begin and end are reverse iterators, walked as a
            // BackwardWalk.
            const auto range = owner.open_index("walk").reversed();
            return BackwardWalk(self, range.begin(), range.end());
          },
          "Every record in reverse key order.")
      .def(
          "find",
          [](IndexObject& self, py::handle key) -> py::object {
            // A str key is encoded as Latin-1, so a key that key_of returned finds its record
            // again.
            const std::string wanted = EncodeText(key, "a key");
            LibraryLock lock;
            Index& index = self.open_index("find");
            const Index::iterator found = index.find(wanted);
            if (found == index.end()) return py::none();
            // The record is made from the entry and carries the number of the record it was read
            // from.
            return py::cast(self.table_object().make_record(*found, found->record_number()));
          },
          py::arg("key"), "The first record (of its duplicates) whose key equals key, or None.")
      .def(
          "__contains__",
          [](IndexObject& self, py::handle key) {
            const std::string wanted = EncodeText(key, "a key");
            LibraryLock lock;
            return self.open_index("find").contains(wanted);
          },
          "Whether some entry's key equals key.")
      .def("range", &Between, py::arg("low") = py::none(), py::arg("high") = py::none(),
           R"doc(The records whose keys lie from low to high, both included, in key order.

Either end may be None for no bound; range(key, key) gives every record of
that key.)doc")
      .def(
          "prefix",
          [](py::object self, py::handle start) {
            IndexObject& owner = self.cast<IndexObject&>();
            // The prefix is encoded before the lock, for the same reason as in Between.
            const std::string bytes = EncodeText(start, "a prefix");
            std::size_t length = 0;
            {
              // The key length is read under a short lock. That lock is released before Between
              // takes its own.
              LibraryLock lock;
              length = static_cast<std::size_t>(owner.open_index("prefix").key_length());
            }
            // The largest key that starts so: the prefix followed by bytes 255.
            std::string highest = bytes;
            // Example: with key length 6, "AB" becomes "AB\xff\xff\xff\xff", so every key starting
            // with "AB" sorts at or below it. A prefix as long as the key or longer is left as it
            // is.
            if (highest.size() < length) highest.append(length - highest.size(), '\xff');
            // Both ends are passed as bytes so that Between's EncodeText takes them unchanged. A
            // str holding \xff would also encode, but bytes skip the step.
            return Between(std::move(self), py::bytes(bytes), py::bytes(highest));
          },
          py::arg("start"), "The records whose keys start with start, in key order.")
      .def(
          "key_of",
          [](IndexObject& self, const RecordObject& record) {
            LibraryLock lock;
            // The key's bytes come back as a str, one character per byte.
            return DecodeText(self.open_index("key_of").key_of(record.record));
          },
          py::arg("record"), "The key the index makes of record.")
      .def(
          "check",
          [](IndexObject& self) {
            // The lock is held with the GIL released for the whole read. The report is turned into
            // a Python object only after the lambda returns, by which time the GIL is held again.
            LibraryWork work;
            return self.open_index("check").check();
          },
          R"doc(Reads the whole index and its table and reports what it finds (a CheckReport).

A damaged index is an answer here (report.sound is False, first_fault says
what), not an error. Runs with the GIL released.)doc")
      .def(
          "rebuild",
          [](IndexObject& self) {
            // On failure the exception reaches Python after the GIL is taken back, with the old
            // file open again.
            LibraryWork work;
            self.open_index("rebuild").rebuild();
          },
          R"doc(Builds the index anew from its table by the sort build and puts it in place of the old file.

After a failure the old file is in place and open. Runs with the GIL released.)doc")
      .def(
          "flush",
          [](IndexObject& self) {
            LibraryLock lock;
            // Holds the lock only briefly, with the GIL held, unlike check and rebuild.
            self.open_index("flush").flush();
          },
          "Writes the index header and commits the file.")
      .def("__repr__", [](const IndexObject& self) {
        // The closed check comes before the lock, so a closed index's repr never waits for it.
        if (!self.index || !self.index->is_open()) return std::string("<korval.Index closed>");
        LibraryLock lock;
        return "<korval.Index " + std::string(py::repr(py::str(self.index->path()))) + " on " +
               self.index->expression() + ", " + std::to_string(self.index->size()) + " entries>";
      });

  module.def(
      "pack",
      [](TableObject& table, const py::args& indexes, const std::string& backup_suffix) {
        // The index arguments are cast with the GIL still held. A non-Index argument raises
        // TypeError before anything changes.
        std::vector<IndexObject*> objects;
        for (py::handle index : indexes) objects.push_back(&index.cast<IndexObject&>());
        // Raising the change count makes the table's iterators that read records ahead read them
        // again, since pack renumbers the records.
        ++table.changes;
        LibraryWork work;
        // The table's list is copied under the lock, so it cannot change while it is read.
        if (objects.empty()) objects = table.indexes;
        std::vector<Index*> given;
        // Any closed index among them raises korval.Error here, before pack touches a file.
        for (IndexObject* index : objects) given.push_back(&index->open_index("pack"));
        pack(table.open_table("pack"), given, PackOptions{backup_suffix});
      },
      py::arg("table"), py::arg("backup_suffix") = "",
      R"doc(pack(table, *indexes, backup_suffix=""): removes the records marked deleted.

Writes the live records, renumbered from 1 in their order, into a new data
file beside the table, builds each index anew for it, then puts the new
files in place of the old ones and reopens table and indexes, which stay
usable; record numbers read before are stale. With no indexes given, every
index open on the table is packed with it; given ones must be all of those
(ValueError otherwise). A failure on the way leaves all the old files in
place, open again. With backup_suffix (say ".bak") the old files are kept
under their names with it added. Runs with the GIL released.)doc");
}

}  // namespace korval::python
