// Reading an open table's records in large batches, for the index build and
// the pack. Records are located from the header length stored in the table's
// header: a file written by another tool may carry a longer header than
// 33 + 32 x fields, and for every file this library writes the two agree.
#ifndef KORVAL_BULK_TABLE_SOURCE_H
#define KORVAL_BULK_TABLE_SOURCE_H

#include <cstdint>
#include <span>

#include "korval.h"

namespace korval::detail {

struct TableSource {
  FileHandle file = 0;
  std::uint16_t headerLength = 0;  // where record 1 starts
  std::uint16_t recordLength = 0;
  std::uint32_t recordCount = 0;
};

// The source view of an open table, from its slot's header image (the
// authority while the table is open). 219, 222.
StatusCode LookupTableSource(TableHandle table, TableSource& source);

// Reads count records starting with record first (1-based) into the start
// of buffer in one transfer. 247 when they would end beyond a file offset;
// -2 or DOS codes from the file layer. The buffer must hold count records.
StatusCode ReadRecordBatch(const TableSource& source, std::int64_t first, std::int32_t count,
                           std::span<std::uint8_t> buffer);

}  // namespace korval::detail

#endif
