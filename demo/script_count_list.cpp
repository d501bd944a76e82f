// The count and list steps: a scan over the keys, then every record in key
// order under a fixed column header, with a check that the part numbers
// arrive in order.
#include <algorithm>
#include <span>

#include "script.h"
#include "script_files.h"

namespace demo {
namespace {

// Each listing row is written with the template below and fed seven values, so this header names
// the columns that follow one another there.
constexpr std::string_view kListingHeader =
    "RECORD  PARTNO-- DESC---------------- COST---- PKGQTY STATUS";
constexpr std::string_view kListingTemplate =
    " ##### &\\      \\ \\                  \\ \\      \\ \\\\     \\\\";
// The listing scrolls from the row below the header down to this row, and ".quit" is written here
// once the listing ends.
constexpr int kLastListingRow = 24;

// A read-only view of count bytes from first on. The listing's offsets split the 40-byte record as
// delete flag 0, PARTNO 1-8, DESC 9-28, COST 29-36, PKGQTY 37-38 and STATUS 39.
std::span<const std::uint8_t> Bytes(const std::array<std::uint8_t, 40>& record, std::size_t first,
                                    std::size_t count) {
  return std::span<const std::uint8_t>(record).subspan(first, count);
}

}  // namespace

StepEnd Script::Count() {
  // The counter is shared with the delete step, so it must start again at zero here.
  vars.counter = 0;
  console_.WriteLine(".count");
  console_.Write(" Keys counted");
  vars.startTime = Now();
  std::string key;
  vars.status = korval::FirstKey(vars.index, key, vars.recordNumber);
  while (vars.status == 0) {
    vars.counter += 1;
    // " Keys counted" takes 13 columns, so each new count overwrites the previous one in place
    // just after the text.
    console_.MoveToColumn(14);
    console_.WriteNumber(vars.counter);
    vars.status = korval::NextKey(vars.index, key, vars.recordNumber);
  }
  vars.endTime = Now();
  console_.WriteFormatted(kTimingTemplate, {vars.endTime - vars.startTime});
  console_.EndLine();
  // EndOfIndex is how the walk over the keys normally ends, so it counts as success; any other
  // status stays for the report.
  if (vars.status == korval::Status::EndOfIndex) vars.status = 0;
  return StepEnd::Finished;
}

// The "/NL" switch ends the script here; the step table decides that.
StepEnd Script::CheckListing() { return StepEnd::Finished; }

StepEnd Script::List() {
  console_.WriteLine(".list all");
  console_.WriteLine(kListingHeader);
  // Starting the region at the cursor's row keeps the rows above it, the header among them, in
  // place while the records scroll.
  console_.SetScrollRegion(console_.CursorRow(), kLastListingRow);
  const CompiledTemplate listingLine(kListingTemplate);
  vars.previousPartNumber.fill(0);
  vars.status = korval::FirstRecord(vars.index, vars.table, vars.record);
  while (vars.status == 0) {
    korval::CurrentRecordNumber(vars.index, vars.recordNumber);  // its status is not used
    const auto& r = vars.record;
    console_.WriteFormatted(listingLine,
                            {vars.recordNumber, Bytes(r, 0, 1), Bytes(r, 1, 8), Bytes(r, 9, 20),
                             Bytes(r, 29, 8), Bytes(r, 37, 2), Bytes(r, 39, 1)});
    console_.EndLine();
    const auto partNumber = Bytes(r, 1, 8);
    // The comparison is bytewise and strict, so equal part numbers pass. A part number sorting
    // below the previous one rings the bell and waits for a key.
    if (std::lexicographical_compare(partNumber.begin(), partNumber.end(),
                                     vars.previousPartNumber.begin(),
                                     vars.previousPartNumber.end())) {
      console_.Bell();
      console_.WaitForKey();
    }
    // The copy comes after the check, so each record is compared with the one listed just before
    // it.
    std::copy(partNumber.begin(), partNumber.end(), vars.previousPartNumber.begin());
    vars.status = korval::NextRecord(vars.index, vars.table, vars.record);
  }
  // The region is reset first so that moving to row 24 and writing ".quit" takes place outside the
  // listing's scrolling.
  console_.ResetScrollRegion();
  console_.MoveTo(kLastListingRow, 1);
  console_.Write(".quit");
  if (vars.status == korval::Status::EndOfIndex) vars.status = 0;
  return StepEnd::Finished;
}

}  // namespace demo
