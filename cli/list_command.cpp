// korval list: records in file order, or in key order through an index.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "field_text.h"
#include "opened_files.h"
#include "progress_bar.h"
#include "record_output.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

// Records read per transfer in file order.
constexpr std::size_t kBatchBytes = 64 * 1024;

// deleted is one of include, exclude or only (checked by IsMember); csv and json exclude each
// other.
struct ListOptions {
  std::string table;
  std::string index;
  std::optional<std::string> from;
  std::optional<std::int64_t> limit;
  std::string deleted = "include";
  bool csv = false;
  bool json = false;
};

// Chooses, counts and writes the records that the options let through.
class RecordSink {
 public:
  // With include, neither skip flag is set and every record is written.
  RecordSink(const ListOptions& options, RecordOutput& output)
      : options_(options),
        output_(output),
        skipDeleted_(options.deleted == "exclude"),
        skipLive_(options.deleted == "only") {}

  // False once the limit is reached.
  bool Take(RecordNumber number, std::span<const std::uint8_t> record) {
    // Counts every record seen, skipped ones too. Atomic so the progress callback can call Read
    // during listing; a relaxed load and store suffice because Take is the only writer.
    read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const bool deleted = IsDeleted(record);
    if (deleted ? skipDeleted_ : skipLive_) return true;
    // Only matters for --limit 0: the first record that would be written stops the listing
    // unwritten.
    if (options_.limit && written_ >= *options_.limit) return false;
    output_.Write(number, record);
    ++written_;
    // Returns false right after the N-th write, so listing stops without fetching another record.
    return !options_.limit || written_ < *options_.limit;
  }

  std::int64_t Read() const { return read_.load(std::memory_order_relaxed); }

 private:
  const ListOptions& options_;
  RecordOutput& output_;
  // The --deleted choice, read once rather than for every record.
  const bool skipDeleted_;
  const bool skipLive_;
  std::int64_t written_ = 0;
  std::atomic<std::int64_t> read_{0};
};

void ListInFileOrder(const Table& table, RecordSink& sink) {
  const TableHeaderInfo header = HeaderOf(table);
  const std::size_t length = table.record_length();
  const auto count = static_cast<RecordNumber>(table.size());
  // For example, 100-byte records give 655 per batch (65536 / 100); records longer than 64 KiB are
  // read one at a time. The length is never 0, since an opened table's fields plus the delete mark
  // fill it.
  const auto perBatch = static_cast<RecordNumber>(std::max<std::size_t>(1, kBatchBytes / length));
  std::vector<std::uint8_t> batch(static_cast<std::size_t>(perBatch) * length);
  for (RecordNumber first = 1; first <= count; first += perBatch) {
    // The last batch is shorter: 1000 records at 655 per batch read 655, then 345 from record 656.
    const RecordNumber inBatch = std::min(perBatch, count - first + 1);
    ReadRecords(table, header, first, inBatch, batch);
    for (RecordNumber i = 0; i < inBatch; ++i) {
      const auto record = std::span<const std::uint8_t>(batch).subspan(
          static_cast<std::size_t>(i) * length, length);
      if (!sink.Take(first + i, record)) return;
    }
  }
}

// The first entry at or after the key the user typed, padded and folded
// as the index makes its keys.
Index::iterator FirstFrom(const Index& index, const std::string& text) {
  try {
    return index.lower_bound(text);
  } catch (const Error& error) {
    // Only a key too long for the index is reworded, with the index's key length; every other
    // error is rethrown as it is.
    if (error.status() != Status::KeyLengthOutOfRange) throw;
    throw ToolError(
        index.path(), "finding the key \"" + text + "\"",
        "the key is longer than the index's " + std::to_string(index.key_length()) + "-byte keys");
  }
}

void ListInKeyOrder(const Table& table, const Index& index, Index::iterator first,
                    RecordSink& sink) {
  // Errors raised while iterating are reported with the index's path and this action.
  Doing(index.path(), "reading " + table.path() + " in key order", [&] {
    const Index::iterator end = index.end();
    for (auto entry = std::move(first); entry != end; ++entry) {
      if (!sink.Take(entry->record_number(), entry->bytes())) return;
    }
  });
}

std::unique_ptr<RecordOutput> MakeOutput(const ListOptions& options, const Table& table) {
  OutputLayout layout;
  layout.fields.assign(table.fields().begin(), table.fields().end());
  // When deleted records are excluded, every record shown is live, so the mark column is left out.
  layout.showDeleteMark = options.deleted != "exclude";
  layout.highestRecord = static_cast<RecordNumber>(table.size());
  if (options.csv) return MakeCsvOutput(layout, stdout);
  if (options.json) return MakeJsonOutput(layout, stdout);
  return MakeColumnOutput(layout, stdout);
}

int RunList(const ListOptions& options, const CommonOptions& common) {
  Table table = OpenTableToRead(*common.library, options.table);
  std::optional<Index> index;
  if (!options.index.empty()) index.emplace(OpenIndexOf(table, options.index));
  // A key that cannot be looked up is refused before anything is written.
  Index::iterator first;
  // Left default-constructed without an index, where it is never used.
  if (index) first = options.from ? FirstFrom(*index, *options.from) : index->begin();
  const std::unique_ptr<RecordOutput> output = MakeOutput(options, table);
  RecordSink sink(options, *output);
  // Records on the terminal show their own progress; an export to a file or
  // a pipe gets the bar.
  const bool showProgress = ProgressWanted(common.quiet) && ::isatty(STDOUT_FILENO) == 0;
  // --from or --limit makes the number to be listed unknown in advance, so the total is left 0.
  const std::int64_t total = options.from || options.limit
                                 ? 0
                                 : static_cast<std::int64_t>(index ? index->size() : table.size());
  // Static because stdout keeps using the buffer after RunList returns, up to main's final flush;
  // full buffering is set only when stdout is not a terminal.
  static char outputBuffer[kBatchBytes];
  if (::isatty(STDOUT_FILENO) == 0) {
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  }
  // The bar's callback reads the sink's count; the bar is destroyed when RunList returns, before
  // main flushes stdout.
  ProgressBar progress(showProgress, "records", [&sink, total] {
    return ProgressReading{"listing", sink.Read(), total};
  });
  output->Begin();
  if (index) {
    ListInKeyOrder(table, *index, std::move(first), sink);
  } else {
    ListInFileOrder(table, sink);
  }
  return kExitSuccess;
}

}  // namespace

Command AddListCommand(CLI::App& app, const CommonOptions& common) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* command =
      app.add_subcommand("list", "List records in file order, or in key order with --index");
  command->add_option("TABLE", options->table, "The table (.dbf)")->required();
  CLI::Option* index =
      command->add_option("-i,--index", options->index, "List in the key order of this index");
  command
      ->add_option("--from", options->from,
                   "Start at the first key at or after KEY, typed without trailing blanks; "
                   "folded to capitals where the index folds")
      ->option_text("KEY")
      ->needs(index);
  // Zero is accepted and lists nothing.
  command->add_option("-n,--limit", options->limit, "List at most N records")
      ->option_text("N")
      ->check(CLI::NonNegativeNumber);
  command
      ->add_option("--deleted", options->deleted,
                   "Records marked deleted: include (shown with their mark), exclude or only")
      ->check(CLI::IsMember({"include", "exclude", "only"}))
      ->capture_default_str();
  CLI::Option* csv = command->add_flag("--csv", options->csv, "CSV (RFC 4180) with a header row");
  command->add_flag("--json", options->json, "One JSON object per line")->excludes(csv);
  command->footer(
      "Examples:\n"
      "  korval list catalog.dbf --limit 20\n"
      "  korval list catalog.dbf --index catalog.dex --from AB --deleted exclude\n"
      "  korval list catalog.dbf --csv > catalog.csv");
  return {command, [options, &common] { return RunList(*options, common); }};
}

}  // namespace korval::cli
