// Key descriptors: the compiled form of a key expression, a text of segments
// 'Foffset:length' (F is the flag character: bit 0 set folds a-z to upper
// case) written back to back, for example 'A1:8''@9:20'. This header holds
// what index creation, opening, key insertion and the sort build need from a
// descriptor: its key length, the check that it stays inside the record, its
// parsed form, and the key builder.
#ifndef KORVAL_INDEX_KEY_DESCRIPTOR_H
#define KORVAL_INDEX_KEY_DESCRIPTOR_H

#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/library_state.h"
#include "index/key_segments.h"
#include "korval.h"

namespace korval::detail {

// The key length of a descriptor: the sum of the numbers that follow each ":".
std::int32_t KeyDescriptorLength(std::string_view descriptor);

// True when descriptor is one or more well-formed segments and every segment
// lies inside a record image of recordLength bytes without touching the
// delete flag: offset >= 1 and offset + length - 1 <= recordLength - 1.
// Index creation and opening refuse any other descriptor with 240.
bool KeyDescriptorFitsRecord(std::string_view descriptor, std::int32_t recordLength);

// True when descriptor is one or more well-formed segments, each with a flag
// the compiler writes: "@" copies the bytes, "A" folds them. A literal
// segment may carry any other character there, and one such as ":" or a
// digit would make the text read as different numbers than were parsed.
bool KeyDescriptorFlagsKnown(std::string_view descriptor);

// Parses descriptor (without its NUL) into segments. False when it is empty,
// not made of well-formed segments, has a number above 32767 or more than
// kMaxKeySegments segments; segments is then left empty.
bool ParseKeyDescriptor(std::string_view descriptor, KeySegments& segments);

// The one way to give an index slot its descriptor: keyAtPos receives the
// text and a NUL, keySegments its parsed form, and descriptorUsable whether
// it parsed. Returns descriptorUsable.
bool SetKeyDescriptor(IndexSlot& slot, std::string_view descriptor);
// Leaves text (for example "ERROR#6") in keyAtPos and marks the slot as
// having no usable descriptor.
void SetUnusableKeyDescriptor(IndexSlot& slot, std::string_view text);

// Builds the key of record into key: the segments' bytes in order, folded
// where asked, then zero bytes up to the end of the array. Answers 0; 1 when
// a segment would take the key past 62 bytes (the segments before it are
// built); 246 when the record is shorter than the segments reach (key
// untouched). Allocates nothing; the hot paths call it once per record.
StatusCode BuildKeyBytes(const KeySegments& segments, RecordBytes record,
                         std::span<std::uint8_t, kKeyBufferSize> key);

}  // namespace korval::detail

#endif
