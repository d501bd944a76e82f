// Process-wide library state: the limits fixed at initialisation, the DOS
// version, the constant texts and the slot tables behind table and index
// handles. A handle is nothing but a row number in these tables.
#ifndef KORVAL_FOUNDATION_LIBRARY_STATE_H
#define KORVAL_FOUNDATION_LIBRARY_STATE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "index/key_segments.h"
#include "korval.h"

namespace korval::detail {

inline constexpr int kTableHeaderSize = 32;
inline constexpr int kFieldDescriptorSize = 32;
inline constexpr int kMaxFieldsInFile = 256;
inline constexpr int kIndexStateSize = 64;
inline constexpr int kPageSize = 512;
inline constexpr int kKeyBufferSize = 64;
inline constexpr int kKeyExpressionSize = 104;
inline constexpr int kMaxSlotSum = 250;
inline constexpr int kStandardHandleSlots = 15;
inline constexpr char kLibraryVersion[] = "KORVAL V1.00 PRO";

// Open mode of files the library opens for its own work: read/write, deny
// none from DOS 3.00 on, plain read/write before.
inline constexpr std::int16_t kOwnOpenModeShared = 0x42;
inline constexpr std::int16_t kOwnOpenModePlain = 2;

// One table slot (TableState). Row -1 is CreateTable's scratch row; its
// inUse is never looked at.
struct TableSlot {
  FileHandle dosHandle = 0;
  std::int16_t inUse = 0;
  std::array<std::uint8_t, kTableHeaderSize> header{};
  // MaxFieldsPerTable descriptors of 32 bytes, field 1 first.
  std::vector<std::uint8_t> fields;
  // The fields before a terminator that the open found inside the
  // descriptor area the header length declares (a header with reserved room
  // after its descriptors), or -1 when the header length alone counts them.
  std::int16_t fieldsBeforeTerminator = -1;
};

// One index slot (IndexSlot).
struct IndexSlot {
  FileHandle dosHandle = 0;
  std::int16_t inUse = 0;
  std::array<std::uint8_t, kIndexStateSize> state{};
  std::array<std::uint8_t, kPageSize> pageBuffer{};
  std::array<std::uint8_t, kKeyBufferSize> currentKey{};
  RecordNumber currentRecord = 0;
  std::array<std::uint8_t, kKeyExpressionSize> keyExpression{};
  // KEYatpos: the key descriptor followed by one NUL byte, or the text that a
  // failed open left there.
  std::string keyAtPos;
  // True only while keyAtPos holds a descriptor compiled against the table.
  bool descriptorUsable = false;
  // keyAtPos parsed once per open for the key builder; set together with the
  // two fields above by SetKeyDescriptor (index/key_descriptor.h).
  KeySegments keySegments;
};

struct LibraryState {
  bool initialised = false;
  std::int16_t maxIndexSlot = 0;
  std::int16_t maxTableSlot = 0;
  std::int16_t maxFieldsPerTable = 0;
  std::int16_t dosVersion = 0;
  // Index whose currentRecord the next ReadRecord fills; -1 none. Holds 0 at
  // program start and InitLibrary does not set it.
  IndexHandle pendingIndex = 0;
  std::string nulChar;
  std::string quoteChar;
  std::string colonChar;
  std::string lowSuffix;
  std::string highSuffix;
  // Slot tables. In the loaded state they hold row 0 only (and row -1).
  TableSlot scratchTable;         // row -1 of the table slot tables
  std::vector<TableSlot> tables;  // rows 0..maxTableSlot
  std::array<std::uint8_t, kKeyExpressionSize> scratchKeyExpression{};  // row -1 of keyExpression
  std::vector<IndexSlot> indexes;                                       // rows 0..maxIndexSlot
};

LibraryState& State();

// The row of a handle when it exists (-1 gives the scratch row), else nullptr.
// These bound every access by the rows that really exist.
TableSlot* TableRow(TableHandle handle);
IndexSlot* IndexRow(IndexHandle handle);
// The row of an open table or index, checked the way every operation checks
// its handle: 219 outside 0..highest slot, 222 when the slot is free.
StatusCode OpenTableRow(TableHandle handle, TableSlot*& slot);
StatusCode OpenIndexRow(IndexHandle handle, IndexSlot*& slot);

// Open mode for files the library opens for its own work.
std::int16_t OwnOpenMode();
// name followed by one NUL byte, as the file layer takes it.
std::string WithNul(std::string_view name);

}  // namespace korval::detail

#endif
