// korval.h - the one public header of the KORVAL table library.
//
// The library keeps each table in a data file in the dBASE III layout and
// keeps ordered access paths in B-tree index files of its own format. Every
// operation returns a StatusCode (0 is success) and hands its other results
// back through reference arguments; no operation throws, prints or ends the
// program. The state is process-wide and unguarded: call from one thread.
//
// Typical use:
//   InitLibrary(1, 1, 5);
//   TableHandle t = AllocTableSlot();  OpenTable("catalog.dbf", t, 2);
//   IndexHandle x = AllocIndexSlot();  OpenIndex("catalog.dex", x, t, 2);
//   AppendRecord(t, record, n);  AddKey(x, n, record);
//   FirstRecord(x, t, record); ... NextRecord(x, t, record) until 202.
//   CloseIndex(x); CloseTable(t);
#ifndef KORVAL_H
#define KORVAL_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korval {

// ---------------------------------------------------------------------------
// Shared types
// ---------------------------------------------------------------------------

// Result of every operation: 0 success; 1..199 DOS error codes passed through
// from the file layer; -1 and -2 from the file layer; 200 and up library codes.
using StatusCode = std::int16_t;
// Row numbers in the slot tables, 0 to the highest slot given to InitLibrary.
using TableHandle = std::int16_t;
using IndexHandle = std::int16_t;
// 1 for the first record; only numbers up to 16777215 can be read or indexed.
using RecordNumber = std::int32_t;
// A handle of the file access layer (always 5 or above when valid).
using FileHandle = std::int16_t;

// A record image: exactly recordLength bytes, delete flag first.
using RecordBytes = std::span<const std::uint8_t>;
using MutableRecordBytes = std::span<std::uint8_t>;

// Status codes, with their meaning.
namespace Status {
inline constexpr StatusCode Success = 0;
// File access layer.
// Name empty or not ending in a NUL byte.
inline constexpr StatusCode BadFileName = -1;
// Fewer bytes read or written than asked.
inline constexpr StatusCode ShortTransfer = -2;
// DOS error codes the file layer passes through.
inline constexpr StatusCode FileNotFound = 2;
inline constexpr StatusCode PathNotFound = 3;
inline constexpr StatusCode TooManyOpenFiles = 4;
inline constexpr StatusCode AccessDenied = 5;
// Also CloseFile on handles 0..4.
inline constexpr StatusCode InvalidHandle = 6;
// Also the sort build's memory answer.
inline constexpr StatusCode NotEnoughMemory = 8;
inline constexpr StatusCode InvalidAccessMode = 12;
// Create-new on an existing file.
inline constexpr StatusCode DosFileExists = 80;
// Captured critical errors: 19 plus the critical-error number.
inline constexpr StatusCode WriteProtected = 19;
inline constexpr StatusCode InvalidUnit = 20;
inline constexpr StatusCode DriveNotReady = 21;
inline constexpr StatusCode InvalidCommand = 22;
inline constexpr StatusCode DataError = 23;
inline constexpr StatusCode BadRequestLength = 24;
inline constexpr StatusCode SeekError = 25;
inline constexpr StatusCode InvalidMediaType = 26;
inline constexpr StatusCode SectorNotFound = 27;
inline constexpr StatusCode PrinterOutOfPaper = 28;
inline constexpr StatusCode WriteFault = 29;
inline constexpr StatusCode ReadFault = 30;
inline constexpr StatusCode GeneralFailure = 31;
// An open refused by the sharing of another open of the file (DOS code 32).
inline constexpr StatusCode SharingViolation = 32;
// Library codes.
// Cursor left before the first greater key.
inline constexpr StatusCode KeyNotFound = 200;
// Equal engine key stored; or all duplicate suffixes used.
inline constexpr StatusCode DuplicateKey = 201;
// No entry after the cursor.
inline constexpr StatusCode EndOfIndex = 202;
// No entry before the cursor, or cursor unset.
inline constexpr StatusCode BeginningOfIndex = 203;
// Only the sentinel entry.
inline constexpr StatusCode IndexEmpty = 204;
// Page 0 or above 65534 for a page write.
inline constexpr StatusCode InvalidPageNumber = 208;
// Above 16777215.
inline constexpr StatusCode RecordNumberTooLarge = 209;
// Tree deeper than 11 levels.
inline constexpr StatusCode PathStackFull = 210;
inline constexpr StatusCode InvalidEngineFunction = 211;
// Handle below 0 or above the highest slot.
inline constexpr StatusCode HandleOutOfRange = 219;
// User key 1..62, stored key 1..64.
inline constexpr StatusCode KeyLengthOutOfRange = 221;
inline constexpr StatusCode SlotNotInUse = 222;
// Empty key, or first byte 0 or 255.
inline constexpr StatusCode BadKeyArgument = 223;
// Record number or count out of range.
inline constexpr StatusCode RecordOutOfRange = 224;
// InitLibrary limits; no slot for the packed copy.
inline constexpr StatusCode TooManyFiles = 225;
inline constexpr StatusCode SlotInUse = 227;
// First byte of the index file is not "0".
inline constexpr StatusCode NotAnIndexFile = 228;
// CreateTable, CreateIndex.
inline constexpr StatusCode FileAlreadyExists = 230;
inline constexpr StatusCode NotInitialised = 233;
inline constexpr StatusCode AlreadyInitialised = 234;
inline constexpr StatusCode KeyExpressionRejected = 240;
// Below 1, above 256 or above the slot capacity.
inline constexpr StatusCode FieldCountOutOfRange = 243;
// Library codes for malformed input that the file formats cannot hold.
// Record length 0 or above 32767 (pack: above 32752).
inline constexpr StatusCode RecordLengthOutOfRange = 244;
// Field length or decimals outside 0..255.
inline constexpr StatusCode FieldDefinitionOutOfRange = 245;
// Caller's buffer shorter than the record length.
inline constexpr StatusCode RecordBufferTooShort = 246;
// Byte offset would not fit a signed 32-bit offset.
inline constexpr StatusCode OffsetOutOfRange = 247;
// Field number outside 1..field count.
inline constexpr StatusCode FieldNumberOutOfRange = 248;
// An index page or header is inconsistent.
inline constexpr StatusCode IndexDamaged = 249;
// ReplaceKey could store neither the new key nor the old one again: the
// record has no entry in the index.
inline constexpr StatusCode RecordEntryLost = 250;
// Only from the C++ layer (korval.hpp): a value does not fit its field, or
// a field's text is not a value of the type asked for.
inline constexpr StatusCode FieldValueInvalid = 251;
}  // namespace Status

// A short English text for every status code ("file not found", "key not
// found", ...); codes without a meaning of their own give "unknown status".
// The text is static and never null.
const char* StatusText(StatusCode status);

// A caller's description of one field.
struct FieldDef {
  std::string name;           // up to 10 characters, blank-padded; trailing blanks are not stored
  char type = 'C';            // type letter, stored unchanged
  std::int16_t length = 0;    // 0..255
  std::int16_t decimals = 0;  // 0..255
};

// What GetTableInfo reports about an open table.
struct TableInfo {
  std::int16_t recordLength = 0;
  std::int32_t recordCount = 0;
  FileHandle fileHandle = 0;
  std::int16_t fieldCount = 0;
  // "MM/DD/YY" (YY: the last two digits of the year); written only when the
  // detail flag is not 99.
  std::string updateDate;
};

// The caller's view of the first 12 header bytes of a table. The four
// 1-character fields hold the header bytes unchanged (read them as unsigned
// char).
struct TableHeaderInfo {
  char version = 0;
  char updateYear = 0;  // years since 1900: 124 for 2024
  char updateMonth = 0;
  char updateDay = 0;
  std::int32_t recordCount = 0;
  std::int16_t headerLength = 0;
  std::int16_t recordLength = 0;
};

// The persistent header fields of an open index, as GetIndexHeader reports them.
struct IndexHeaderInfo {
  std::uint16_t rootPage = 0;
  std::int32_t keyCounter = 0;  // keys plus 1 for the sentinel entry
  std::uint16_t nextFreePage = 0;
  std::uint8_t keyLength = 0;   // stored key length: user key length + 2
  std::uint8_t maxEntries = 0;  // entries per node page
};

// A snapshot of an index cursor, for inspection.
struct CursorStateInfo {
  std::int32_t bufferedPage = 0;
  std::int32_t currentPage = 0;
  std::int16_t currentPosition = 0;
  std::int16_t cursorBefore = 0;
  std::int16_t pathDepth = 0;
  std::string pathStack;  // the 40 bytes of the path stack, unchanged
};

// ---------------------------------------------------------------------------
// Initialisation, slots, version, shutdown
// ---------------------------------------------------------------------------

// Sets up the slot tables: index slots 0..highestIndexSlot, table slots
// 0..highestTableSlot, each table slot holding fieldsPerTable descriptors.
// Returns 0; 234 when already initialised (nothing changes); 225 when the two
// highest slots add up to more than 15 under DOS before 3.00, or to more than
// 250 (nothing is allocated; a highest slot below -1 counts as -1).
StatusCode InitLibrary(std::int16_t highestIndexSlot, std::int16_t highestTableSlot,
                       std::int16_t fieldsPerTable);
// Lowest free table slot, or -1 when all are in use (or none exist).
// The slot is not reserved: the OpenTable that follows claims it.
TableHandle AllocTableSlot();
// Lowest free index slot, or -1.
IndexHandle AllocIndexSlot();
// Writes "KORVAL V1.00 PRO" into text; returns 0 in every state.
StatusCode GetLibraryVersion(std::string& text);
// Closes every open index, then every open table (results ignored), releases
// the slot tables and allows InitLibrary again. Returns 0, or 233 when the
// library is not initialised.
StatusCode ShutdownLibrary();

// ---------------------------------------------------------------------------
// File access layer. Names must end with one NUL byte (the host gets the text
// before the first NUL); an empty name or one without it gives -1.
// ---------------------------------------------------------------------------

// Deletes a file. 0, -1, or a DOS code (2, 3, 5, ...).
StatusCode DeleteFile(std::string_view name);
// Renames a file. 0, -1, or a DOS code.
StatusCode RenameFile(std::string_view oldName, std::string_view newName);
// Renames a file over newName, replacing a file of that name in one step: at
// every moment newName names its old file or the renamed one. 0, -1, or a
// DOS code (2 oldName missing, 3, 5 newName is a directory, ...).
StatusCode ReplaceFile(std::string_view oldName, std::string_view newName);
// Gives the file name the second name newName, which must not exist: the
// same file, or where the file system has no hard links (or refuses one) a
// copy committed to disk, which later writes to either name do not reach.
// 0; -1; 80 newName exists; DOS codes (2 name missing, 3, 5, ...).
StatusCode LinkFile(std::string_view name, std::string_view newName);
// The name of the file that name leads to when symbolic links are followed
// (without a NUL): name itself when it is no link or names nothing; a
// relative link is taken from the link's directory. For putting a new file
// in place of the one a link names, so that the link stays a link. 0; -1;
// 5 a loop of links; DOS codes.
StatusCode FollowLinks(std::string_view name, std::string& target);
// Creates a new empty file and closes it. 0; 80 when it exists; -1; DOS code.
StatusCode CreateNewFile(std::string_view name, std::int16_t attribute);
// Creates name as a working file of this program (a runs file, a file built
// beside its target): created exclusively and left open read/write with
// deny-all, so that no other open gets in until CloseFile and nothing needs
// to reopen it by a name another run could have replaced. A file already at
// name that no open holds is the leftover of a run that stopped: it is
// deleted and the name created anew. 0 with handle open on the new, empty
// file; 32 when another open holds the file at name (another run is using
// the name); -1; DOS codes.
StatusCode CreateWorkingFile(std::string_view name, FileHandle& handle);
// Opens a file with a DOS access mode. Low byte: bits 0-2 are 0 read, 1
// write, 2 read/write; bits 4-6 the sharing: 0x00 compatibility, 0x10
// deny-all, 0x20 deny-write, 0x30 deny-read, 0x40 deny-none (other values of
// either give 12). Compatibility takes and checks nothing. The other four
// are honoured as DOS does, between programs and between two opens in one
// program: the open is refused with 32 when its access breaks the deny of an
// earlier open of the file (a writer beside a deny-write open), or when an
// earlier open's access breaks its own deny (deny-write beside a writer,
// deny-all beside any open); deny-none denies nothing but is seen by the
// denies of later opens. What an open holds ends with its CloseFile or with
// the program, however it ends (on a POSIX host: open-file-description locks
// on bytes far past the data). Of two opens racing each other both may be
// refused, never both admitted. A write-only open with sharing needs a file
// it could read. On 0 the handle is open at offset 0 and size holds the
// file's length. On a failure nothing stays open and handle and size are
// left untouched.
StatusCode OpenFile(std::string_view name, std::int16_t accessMode, FileHandle& handle,
                    std::int32_t& size);
// Gives an open handle the sharing of sharingMode (bits 4-6, as OpenFile
// takes them; its access stays), as if it had been opened with it: for
// example 0x10 to have the file to itself for a while, and its old sharing
// back afterwards. 0; 32 when another open of the file breaks the new deny
// (any other open at all, for deny-all) or is denied by it, the handle then
// keeping its sharing; 12 sharing bits above 4; 6 for handles 0..4.
StatusCode SetFileSharing(FileHandle handle, std::int16_t sharingMode);
// Reads buffer.size() bytes at offset (-1: at the handle's current position;
// other negative offsets are positions above 2 GB). -2 when the file ended
// first; the bytes read stay in the buffer. 6 for handles 0..4; DOS codes.
// On a POSIX host the bytes come from a read-only mapping of the file where
// it can serve them; the environment variable KORVAL_NO_MMAP=1 makes every
// read a system read instead. Statuses and bytes read are the same either
// way. When another program shortens the file, a handle open for reading
// only still reads -2 for what the file no longer holds (the rest of the
// buffer may then hold what the mapping showed); a handle open for writing
// is the file's writer and its reads are not checked for that; and a read
// of a page cut away entirely ends the program with SIGBUS (see README).
StatusCode ReadBlock(FileHandle handle, std::int32_t offset, std::span<std::uint8_t> buffer);
// Writes buffer.size() bytes at offset (-1: at the current position). -2 when
// the disk is full; the bytes written stay written. 6 for handles 0..4; DOS
// codes.
StatusCode WriteBlock(FileHandle handle, std::int32_t offset, std::span<const std::uint8_t> buffer);
// Closes a handle. 6 for handles 0..4, which are never closed.
StatusCode CloseFile(FileHandle handle);
// Makes the file's data reach the disk (DOS 3.30 and later always; before
// that only with a non-zero force flag). 0 or a DOS code.
StatusCode CommitFile(FileHandle handle, std::int16_t force);

// ---------------------------------------------------------------------------
// DOS queries
// ---------------------------------------------------------------------------

// Appends one more NUL to name and opens it read-only: -1 when the file can be
// opened; otherwise the open's status (2 missing file, 3 missing directory).
StatusCode FileExists(std::string_view name);
// The DOS code of the last failing file operation with its class, action and
// locus; 0 (and all three 0) when there is none or DOS is older than 3.00.
std::int16_t GetExtendedError(std::int16_t& errorClass, std::int16_t& action, std::int16_t& locus);
// 100 x major + minor of the (emulated) DOS version; 622 on this host.
std::int16_t GetDosVersion();
// Character code of the current drive letter (67, "C", on this host).
std::int16_t GetCurrentDrive();
// Free space of the drive named by the first character of drive ("@" is the
// current drive). freeBytes is -1 for an invalid drive (other outputs then
// unchanged). Counts are clamped to their 16-bit fields, bytes to 32 bits.
void GetDiskFree(std::string_view drive, std::uint16_t& freeClusters, std::uint16_t& totalClusters,
                 std::uint16_t& bytesPerSector, std::uint16_t& sectorsPerCluster,
                 std::int32_t& freeBytes);
// The number of files the process may hold open.
std::int32_t GetSystemFileCount();

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

// Creates a data file with the given fields and no records; does not open it.
// Names keep their case; only their first 10 characters are stored, without
// trailing blanks. The header carries today's date (the year as years since
// 1900, as every dBASE reader takes that byte).
// 0; 243 field count below 1, above 256, above fieldsPerTable (so every
// count before InitLibrary) or above fields.size(); 245 a field length or
// decimal count outside 0..255; 244 record length above 32767 (these three
// before the file is created); 230 file exists (left untouched); -2 or DOS
// codes from the file layer (the new file then stays as far as it got).
StatusCode CreateTable(std::string_view fileName, std::int16_t fieldCount,
                       std::span<const FieldDef> fields);
// Opens an existing data file into the free slot handle with a DOS access mode.
// The fields are the descriptors before the terminator byte 0x0D (a header
// may reserve more room than they need, as other dBASE variants do; without
// a terminator the header length counts them); records start at the stored
// header length. A record count that reaches past the end of the file (a
// damaged header) is opened as the count of whole records the file holds:
// that count is what the table reports, and the next flush or close writes
// it, so no write ever lands beyond the records the file has.
// 0; 233; 219; 227; DOS codes (2 missing file); -2 file shorter than its
// header; 243 header length declaring fewer than 1 or more than 256 fields,
// or fewer than 1 field or more than fieldsPerTable before the terminator;
// 244 record length 0 or above 32767. Nothing reaches the slot's field
// descriptors unless the open succeeds. On a failure after the file was
// opened, the file is closed and the slot stays free.
StatusCode OpenTable(std::string_view fileName, TableHandle handle, std::int16_t openMode);
// Writes the header (today's date, record count) and the end-of-file byte
// after the last record, closes the file and frees the slot, even when a
// write fails. The file is never truncated.
// 0; 219; 222 (slot untouched); 247 end of the records beyond a 32-bit
// offset; -2 or DOS codes.
StatusCode CloseTable(TableHandle handle);
// Writes the header and commits the file without closing it; no end-of-file
// byte. 0; 219; 222; -2 or DOS codes.
StatusCode FlushTable(TableHandle handle, std::int16_t force);
// Checks the handle (219, 222) and reports the table. With detailFlag 99 the
// date text and the flag are left alone; otherwise info.updateDate receives
// "MM/DD/YY" and detailFlag the version byte. Nothing is written on failure.
StatusCode GetTableInfo(TableHandle handle, TableInfo& info, std::int16_t& detailFlag);
// Copies the slot's header image into info. 0; 219; 222.
StatusCode GetTableHeader(TableHandle handle, TableHeaderInfo& info);
// Copies info into the slot's header image (reserved bytes zeroed); nothing
// is written to the file until the next flush or close. 0; 219; 222.
StatusCode SetTableHeader(TableHandle handle, const TableHeaderInfo& info);

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Writes the record after the last one; exactly recordLength bytes of record
// are written (a longer buffer is fine). Once the handle check has passed,
// recordNumber receives the new number before anything is written, also when
// the append then fails. The file's header is not touched (flush and close
// write it). 0; 219; 222; 246 buffer shorter than the record length; 247 the
// record would end beyond a 32-bit offset; -2; DOS codes.
StatusCode AppendRecord(TableHandle handle, RecordBytes record, RecordNumber& recordNumber);
// Reads record n into the first recordLength bytes of record. 209 above
// 16777215 (checked first, before the handle); 219; 222; 224 outside
// 1..record count; 246; 247; -2; DOS codes. Once these checks have passed,
// stores n as the current record of the index waiting for it (see the
// navigation operations) and clears the wait.
StatusCode ReadRecord(TableHandle handle, RecordNumber n, MutableRecordBytes record);
// Overwrites record n, delete flag included. 219; 222; 224; 246; 247; -2; DOS codes.
StatusCode UpdateRecord(TableHandle handle, RecordNumber n, RecordBytes record);
// Sets the delete flag of record n to "*". 219; 222; 224; 247; -2; DOS codes.
StatusCode MarkRecordDeleted(TableHandle handle, RecordNumber n);
// Sets the delete flag of record n to " ". 219; 222; 224; 247; -2; DOS codes.
StatusCode UndeleteRecord(TableHandle handle, RecordNumber n);
// Extends the file to hold count more records without changing the record
// count. 224 count below 1; 219; 222; 209 total above 16777215; 247; DOS codes.
StatusCode ReserveRecords(TableHandle handle, std::int32_t count);

// Turns value into the text of numeric field fieldNumber (from 1): W
// characters, right-aligned, with the field's decimals where they fit.
// Excess decimals are cut, never rounded. status is written only when
// something is wrong: 1 integer digits lost, 2 decimals cut by the width or
// no "." where one belongs (in a field without decimals: the width cut the
// text in front of the "."), 3 the value needs an exponent (16 significant
// digits are kept; 10^16 and above, infinities and NaN give "#" characters,
// with a "." D places from the end), 4 not a numeric field ("0"
// right-aligned); 219, 222 or 248 (field number out of range), with an
// empty text.
std::string FormatNumericField(TableHandle handle, std::int16_t fieldNumber, double value,
                               std::int16_t& status);
// The text FormatNumericField gives value for a numeric field of length
// characters with decimals, whatever the field's type letter (N, or F as
// other dBASE writers have it), with the same statuses 1, 2 and 3; 245
// (FieldDefinitionOutOfRange) with an empty text for a length outside
// 1..255 or decimals outside 0..255. Needs no open table.
std::string FormatNumberText(double value, std::int16_t length, std::int16_t decimals,
                             std::int16_t& status);

// ---------------------------------------------------------------------------
// Key expressions
// ---------------------------------------------------------------------------

// Compiles one definition "NAME=expression" and returns its value, a key
// descriptor such as 'A1:8'. With capacities above 0 a new series starts
// (empty symbol table and stacks); with 0 and 0 the current series
// continues. The compiler state is process-wide: finish one series before
// starting another. On an error the value is empty; a name the failing
// definition introduced stays defined. error receives 0 or a compile error:
// 1 capacity exceeded (operand or operator slots, pending SUBSTR results, or
// more than 257 names), no series started, or an operator before the "=";
// 2 "(" after an operand; 3 unbalanced parentheses; 4 missing operand;
// 5 number used as operand; 6 undefined name; 7 "," without a closing ")";
// 8 SUBSTR whose numbers would not be its own: another SUBSTR or a "+" in
// its first argument, no "," of its own, or a later "," read before it applies;
// 9 SUBSTR range not inside its operand's first segment (start below 1 or
// past it, length below 1, end past it), or an operand that is no segment;
// 10 a SUBSTR number, or an offset or length of its operand, that does not
// fit the four characters it is read from, or a number with a fraction or
// exponent.
std::string CompileKeyExpression(std::string_view definition, std::int16_t& error,
                                 std::int16_t symbolCapacity, std::int16_t operatorCapacity);
// Builds the key of an open index from a record image: keyLength bytes
// (none when below 0), zero-filled beyond the descriptor's bytes. 0; 1 key
// longer than 62 bytes (the segments that fit are built); 219, 222 bad
// handle; 240 the slot has no usable descriptor; 246 a segment lies beyond
// the record image. key is left unchanged on 219, 222, 240 and 246.
StatusCode BuildKey(IndexHandle handle, RecordBytes record, std::int16_t keyLength,
                    std::string& key);
// The FieldDef of field n of an open table: the name is the first 10 of the
// descriptor's 11 name bytes, as stored (NUL padding included). 0; 219; 222;
// 248 n outside 1..field count (or beyond the descriptors the slot holds).
StatusCode GetFieldDef(TableHandle handle, std::int16_t n, FieldDef& field);

// ---------------------------------------------------------------------------
// Index files
// ---------------------------------------------------------------------------

// Creates an index file on an open table; does not open it. keyExpression is
// replaced by its upper-case form. 0; 240 expression empty, over 103
// characters, holding a NUL byte, or rejected by the compiler (also a
// segment outside the record, a literal segment whose flag is neither "@"
// nor "A", or a descriptor that with its NUL exceeds 64 characters, which no
// open would accept); 221 key length not 1..62; 233; 230 file exists; 219;
// 222; -2; DOS codes. Nothing is created when the expression is refused.
StatusCode CreateIndex(std::string_view fileName, std::string& keyExpression, TableHandle table);
// Opens an index file into the free slot handle and recompiles its key
// expression against the table. 0; 233; 219; 222 (table); 227; 228 not an
// index file (file closed, slot free); 240 expression rejected (the slot stays
// open without a usable descriptor and must be closed); 249 header damaged
// (key length outside 3..64 or inconsistent entries per page; file closed,
// slot free); -2; DOS codes.
StatusCode OpenIndex(std::string_view fileName, IndexHandle handle, TableHandle table,
                     std::int16_t openMode);
// Writes the index header fields and closes the file; frees the slot even when
// the write fails. 0; 219; 222; -2; DOS codes.
StatusCode CloseIndex(IndexHandle handle);
// Writes a new index file with the header of the open index and an empty tree.
// 0; 219; 222; 80 the new file exists; -2; DOS codes.
StatusCode CreateEmptyIndexCopy(IndexHandle handle, std::string_view newFileName);
// The handle check of every index operation: user key length, key count (the
// sentinel not counted) and file handle. 0; 219; 222. Nothing written on failure.
StatusCode CheckIndexHandle(IndexHandle handle, std::int16_t& userKeyLength, std::int32_t& keyCount,
                            FileHandle& fileHandle);
// Copies the persistent header fields of an open index (the slot's copy,
// which is current while the index is open) into info. 0; 219; 222 (info
// not written).
StatusCode GetIndexHeader(IndexHandle handle, IndexHeaderInfo& info);
// Writes the index header fields and commits the file. 0; 219; 222; DOS codes.
StatusCode FlushIndex(IndexHandle handle, std::int16_t force);
// The upper-case key expression of an open index; empty for a closed slot. 0; 219.
StatusCode GetKeyExpression(IndexHandle handle, std::string& text);
// The slot's key descriptor with its NUL byte, or "ERROR#n" or
// "LEN(KEYatpos$) > MAXATLEN" after a failed open; empty when closed. n is a
// compile error of CompileKeyExpression, 11 for a segment outside the
// record, or 12 for a literal segment whose flag is neither "@" nor "A".
// 0; 219.
StatusCode GetKeyDescriptorText(IndexHandle handle, std::string& text);

// ---------------------------------------------------------------------------
// Keys. Engine keys are the user key followed by a two-byte sequence number,
// high byte first. Every operation checks the handle first (219, 222); the
// ones that search, step, insert or remove (navigation included) also refuse
// with 240 a slot that a failed OpenIndex left open without a descriptor.
// They may pass on 249 for a damaged index, -2 and DOS codes from page
// transfers. Every changed page is written at once; a transfer that fails
// amid the pages of a split or a join leaves the pages written before it,
// which CheckIndex then finds and BuildIndexBySort repairs.
// ---------------------------------------------------------------------------

// Exact search for key (blank-padded to the engine key length). 0 found;
// 200 not found (cursor before the next greater key); 204 empty; 223 empty key.
// recordNumber is written whenever the search ran.
StatusCode FindKey(IndexHandle handle, std::string_view key, RecordNumber& recordNumber);
// Steps to the next key (the sentinel is skipped). 0; 202 end; 204 empty.
StatusCode NextKey(IndexHandle handle, std::string& key, RecordNumber& recordNumber);
// Steps to the previous key. 0; 203 beginning; 204 empty.
StatusCode PrevKey(IndexHandle handle, std::string& key, RecordNumber& recordNumber);
// Stores an engine key with a record number. 0; 201 already stored; 223 key
// empty or beginning with 0 or 255; 224 record number outside 0..16777215;
// 208 the index would need a page above 65534.
StatusCode InsertKey(IndexHandle handle, std::string_view key, RecordNumber recordNumber);
// Builds the record's key and stores it with the next free sequence number of
// its user key. 0; 201 all 32768 sequence numbers used; 223; 224; 246; 240;
// 1 the expression gives a key longer than 62 bytes (the table's fields grew
// after the index was made), nothing stored.
StatusCode AddKey(IndexHandle handle, RecordNumber recordNumber, RecordBytes record);
// Removes the entry that AddKey stored for record recordNumber: among the
// entries of the user key built from record (as AddKey builds it), the one
// with that record number. When it carried sequence number 0 and its user
// key has more entries, the next one takes sequence number 0, so that
// FindRecord finds the user key and AddKey still places new entries after
// the older ones. Underfull pages are evened out with or joined to a
// sibling; pages a join frees are chained and reused by later insertions.
// Afterwards the cursor is unset, as after RewindIndex, and the current key
// blank. 0; 200 no such entry (nothing written); 224 record number outside
// 0..16777215; 246 record shorter than the key's fields reach; 1 the
// expression gives a key longer than 62 bytes; 210; 249 a damaged page.
StatusCode RemoveKey(IndexHandle handle, RecordNumber recordNumber, RecordBytes record);
// Moves the entry of record recordNumber from the key of oldRecord to the key
// of newRecord, placed as AddKey places a new entry (after the entries its
// user key already has); afterwards the cursor is on it. When the two user
// keys are equal nothing is written and the cursor is on the entry. 0; 200
// no entry for oldRecord; 223 the new key begins with byte 0 or 255; 224;
// 246 or 1 for either record (these four before anything is written). A
// failure while the old entry is removed leaves it in place (statuses of
// RemoveKey). When the new entry cannot be stored (201 its user key has used
// all 32768 sequence numbers, 208, 210, 249, -2, DOS codes), the old entry is put
// back (on its own sequence number, or after its user key's entries when
// that number was handed on) and that status is answered; 250 when it
// could not be put back either: the index then holds no entry for the record.
StatusCode ReplaceKey(IndexHandle handle, RecordNumber recordNumber, RecordBytes oldRecord,
                      RecordBytes newRecord);
// The key of the last successful key operation, engine key length bytes
// (blanks after a failed one, after RemoveKey, which leaves the cursor on no
// key, and after OpenIndex until the first key operation). 0; 219; 222 (key
// not written).
StatusCode GetCurrentKey(IndexHandle handle, std::string& key);
// A snapshot of the cursor. 0; 219; 222 (info not written).
StatusCode GetCursorState(IndexHandle handle, CursorStateInfo& info);
// Lengthens the index file for about keyCount more keys. 0; 224 count below 1;
// 208 the last page would be above 65534; 249 the header's next free page is
// below 2 (nothing written); DOS codes.
StatusCode ReserveIndexSpace(IndexHandle handle, std::int32_t keyCount);

// ---------------------------------------------------------------------------
// Navigation, key family: key is input for the searching members and output
// for all; statuses as for FindKey, NextKey and PrevKey.
// ---------------------------------------------------------------------------

// Unsets the cursor so that NextKey delivers the first key.
StatusCode RewindIndex(IndexHandle handle);
StatusCode FirstKey(IndexHandle handle, std::string& key, RecordNumber& recordNumber);
StatusCode FindKeyAfter(IndexHandle handle, std::string& key, RecordNumber& recordNumber);
StatusCode FindKeyAtOrAfter(IndexHandle handle, std::string& key, RecordNumber& recordNumber);
StatusCode LastKey(IndexHandle handle, std::string& key, RecordNumber& recordNumber);
StatusCode FindKeyBefore(IndexHandle handle, std::string& key, RecordNumber& recordNumber);
StatusCode FindKeyAtOrBefore(IndexHandle handle, std::string& key, RecordNumber& recordNumber);

// Navigation, record family: position the cursor as the key family does and
// read the record of the key reached into record. Statuses of the key step,
// of GetTableInfo for the table, and of ReadRecord.
StatusCode FirstRecord(IndexHandle index, TableHandle table, MutableRecordBytes record);
StatusCode NextRecord(IndexHandle index, TableHandle table, MutableRecordBytes record);
StatusCode PrevRecord(IndexHandle index, TableHandle table, MutableRecordBytes record);
StatusCode LastRecord(IndexHandle index, TableHandle table, MutableRecordBytes record);
// The first record whose key equals userKey (first of its duplicates); 200 if none.
StatusCode FindRecord(IndexHandle index, TableHandle table, std::string_view userKey,
                      MutableRecordBytes record);
// The first record whose key is greater than userKey.
StatusCode FindRecordAfter(IndexHandle index, TableHandle table, std::string_view userKey,
                           MutableRecordBytes record);
// The first record whose key is greater than or equal to userKey.
StatusCode FindRecordAtOrAfter(IndexHandle index, TableHandle table, std::string_view userKey,
                               MutableRecordBytes record);
// The last record whose key is smaller than userKey.
StatusCode FindRecordBefore(IndexHandle index, TableHandle table, std::string_view userKey,
                            MutableRecordBytes record);
// The last record whose key is smaller than or equal to userKey.
StatusCode FindRecordAtOrBefore(IndexHandle index, TableHandle table, std::string_view userKey,
                                MutableRecordBytes record);
// The number of the record last read through the index. 0; 219; 222.
StatusCode CurrentRecordNumber(IndexHandle handle, RecordNumber& recordNumber);

// ---------------------------------------------------------------------------
// Checking an index
// ---------------------------------------------------------------------------

// What CheckIndex found. Counts cover what the walk reached before it stopped.
struct IndexCheckReport {
  std::int32_t keys = 0;                  // entries in the tree, the sentinel not counted
  std::int32_t pages = 0;                 // node pages reached from the root
  std::int16_t depth = 0;                 // levels down to the deepest node (1: the root alone)
  std::int32_t freePages = 0;             // pages on the chain of freed pages
  std::int32_t unreferencedPages = 0;     // pages neither in the tree nor on the free chain
  std::int32_t recordsWithoutEntry = 0;   // with a table: records that no entry names
  std::int32_t duplicateEntries = 0;      // with a table: entries beyond the first for a record
  std::int32_t entriesWithoutRecord = 0;  // with a table: entries naming 0 or a number past the
                                          // record count
  std::int32_t keyMismatches = 0;         // with a table: entries whose user key is not BuildKey's
                                          // key of their record
  std::string firstFault;                 // page, position and what is wrong; empty when sound
};

// Reads the whole index, and with a table handle (not -1) the whole table,
// and writes nothing; the cursor is left where it was. It checks what
// navigation relies on: the root and every child page below the next free
// page and inside the file, every node page reached once, 1 to maxEntries
// entries on each, at most 11 levels, the sentinel first, every other key
// beginning with neither byte 0 nor 255 and above the one before it in key
// order (so each separator bounds its subtrees), the key counter equal to
// the entries with the sentinel, and the chain of freed pages (empty pages
// below the next free page, each met once, none in the tree). Uneven leaf
// depths and emptied pages that nothing names, as the sort build leaves
// them, are reported (depth, unreferencedPages), not faults. With a table it
// also checks that every entry names a record 1..record count, whose key
// BuildKey makes equal to the stored user key, and that every record has
// exactly one entry; these faults are counted over the whole table. A fault
// of the tree ends the check there. The work is bounded on any file.
// 0 sound; 249 a fault (report.firstFault names the first); 219; 222 (index
// or table); 240 with a table, an index without a usable descriptor; 8 not
// enough memory for the index's pages (up to 32 MB) or for one word per
// record; 247, -2, DOS codes from reading either file.
StatusCode CheckIndex(IndexHandle index, TableHandle table, IndexCheckReport& report);

// ---------------------------------------------------------------------------
// Bulk maintenance
// ---------------------------------------------------------------------------

// Writes a complete index for every record of table into newFileName (any
// file of that name is replaced; it must not be the template's own file),
// using the open index template for its expression and header. Records are
// indexed whatever their delete flag; equal keys are numbered 0, 1, 2, ... in
// the order the sort delivers them. A table without records gives the empty
// index. The template and the table are not changed. The runs file
// "$<RUNS>$.TMP" lives in the directory named by the environment variable
// KORTMP (the current directory when unset or empty) and is removed after a
// successful build. Keys beginning with byte 0 or 255 are refused (as
// InsertKey refuses them): an index holding one would be misread by the
// navigation, which takes a key beginning with 0 for the sentinel.
// The new file and the runs file are working files (CreateWorkingFile):
// each is created exclusively and held open, deny-all, from its creation
// until the build ends, and never reopened by name. A file already at
// newFileName is replaced, unless another program has it open (32). A runs
// file that no build holds is the leftover of one that stopped and is
// replaced; while another build holds "$<RUNS>$.TMP", this one takes the
// first of "$<RUNS>$.T01" to "$<RUNS>$.T99" that none holds, so builds of
// different tables in one directory never meet.
// 0; 8 not enough memory (32767 bytes free or less, a record longer than
// the record buffer, more than 512 runs, or no room to merge them); 32 the
// new file open in another program, or every runs file name held by other
// builds; 219; 222; 240 template without a usable key descriptor; 244
// record length 0 or above 32767; 208 more than 65534 pages (checked before
// the runs are made); 223 a key beginning with byte 0 or 255; 201 more than
// 65536 equal keys (found by the merge before a wrong entry is written); 1
// or 246 from building a key; -2; DOS codes. The handles, the template's
// descriptor and the record length are checked before any file is deleted
// or created. After a later failure the new file and the runs file stay as
// far as they got, closed.
StatusCode BuildIndexBySort(IndexHandle templateIndex, TableHandle table,
                            std::string_view newFileName);
// BuildIndexBySort, but on 0 the new file stays open, held deny-all, and its
// handle is in newIndex: the caller can commit it (CommitFile) and rename it
// into place before any other program could open or replace it, and then
// closes it. On a failure nothing stays open.
StatusCode BuildIndexBySortHeld(IndexHandle templateIndex, TableHandle table,
                                std::string_view newFileName, FileHandle& newIndex);
// Copies the records not marked deleted into a new data file, renumbered
// from 1 in their old order (one append each), and, when index passes
// CheckIndexHandle and newIndexName is not empty, builds its index there
// with BuildIndexBySort. The source stays open and unchanged; the new table
// is closed again before returning, also after a failure.
// 0; 219; 222; 244 record length 0 or above 32752 (nothing is created);
// 225 no free table slot; 80 a new file exists; 8; -2 truncated header;
// codes of OpenTable, AppendRecord, BuildIndexBySort, CloseTable.
StatusCode PackTable(TableHandle table, IndexHandle index, std::string_view newDataName,
                     std::string_view newIndexName);
// Creates newDataName with the table's header and no records: the first
// headerLength bytes of the source file (headerLength as stored there) with
// a record count of 0, then the end-of-file byte. 0; 219; 222; 80; -2 the
// source file is shorter than its header; DOS codes.
StatusCode CopyTableStructure(TableHandle table, std::string_view newDataName);

// Sorts elements 1..n of area in place on keyLength bytes at keyPosition
// (1-based); element 0 is scratch. The first byte of element 0 receives 0
// after a sort (equal keys end in the order the quicksort leaves them; n
// below 2 sorts nothing), 3 element size 0 or below, 4 key position 0 or
// below or beyond the element, 5 key length 0 or below, above 255 or beyond
// the element, or 6 an area too small for n + 1 elements; nothing is sorted
// then. An empty area receives nothing.
void SortElements(std::span<std::uint8_t> area, std::int32_t n, std::int16_t elementSize,
                  std::int16_t keyPosition, std::int16_t keyLength);
// 0 when equal, else the first differing byte of a minus that of b (unsigned);
// compares the shorter length of the two.
std::int16_t CompareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// Copies source into the start of destination, from the lowest address up;
// copies the shorter length of the two.
void CopyBytes(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination);

}  // namespace korval

#endif  // KORVAL_H
