// The steps that move a table's header and field descriptors between a slot
// row and its data file. They work on any row, the create operation's scratch
// row included, and use the row's dosHandle; the pack reuses them.
#ifndef KORVAL_TABLE_TABLE_FILE_IO_H
#define KORVAL_TABLE_TABLE_FILE_IO_H

#include <span>

#include "foundation/library_state.h"
#include "korval.h"

namespace korval::detail {

// Stamps today's date into the row's header image, then writes its 32 bytes
// at offset 0.
StatusCode WriteTableHeader(TableSlot& slot);
// Reads the 32 header bytes at offset 0 into the row's header image; -2 when
// the file is shorter.
StatusCode ReadTableHeader(TableSlot& slot);
// Writes the first fieldCount descriptors of the row at offset 32, then the
// terminator 0x0D at the current position. 243 when the row holds fewer.
StatusCode WriteFieldDescriptors(TableSlot& slot, int fieldCount);
// Reads the descriptor area that starts at offset 32 of the row's file into
// area (field 1 first), as many bytes as area holds; -2 when the file is shorter.
StatusCode ReadFieldDescriptors(const TableSlot& slot, std::span<std::uint8_t> area);
// The number of descriptors the row can hold.
int DescriptorCapacity(const TableSlot& slot);
// The field count of an open table: what its header image's length declares,
// or fewer when the open found the descriptors ended at a terminator.
int FieldCount(const TableSlot& slot);

}  // namespace korval::detail

#endif
