// StatusText: the meaning of every status code in a few words, for messages.
#include "korval.h"

namespace korval {

// Translates a status code into a short English phrase for messages by switching on its value.
// Most cases use the names in Status, but some are written as bare DOS error numbers with no name
// here. Code 1 has a text that covers two meanings: an invalid function, or a key longer than 62
// bytes. Any value not listed, including negative ones, falls to the default and gives "unknown
// status". Every answer is a string literal with static storage, so the pointer stays valid for
// the whole program and the caller must not free it.
const char* StatusText(StatusCode status) {
  switch (status) {
    case Status::Success:
      return "success";
    case Status::BadFileName:
      return "bad file name";
    case Status::ShortTransfer:
      return "short transfer (end of file or disk full)";
    case 1:
      return "invalid function, or a key longer than 62 bytes";
    case Status::FileNotFound:
      return "file not found";
    case Status::PathNotFound:
      return "path not found";
    case Status::TooManyOpenFiles:
      return "too many open files";
    case Status::AccessDenied:
      return "access denied";
    case Status::InvalidHandle:
      return "invalid handle";
    case 7:
      return "memory control blocks destroyed";
    case Status::NotEnoughMemory:
      return "not enough memory";
    case 9:
      return "invalid memory block address";
    case 10:
      return "invalid environment";
    case 11:
      return "invalid format";
    case Status::InvalidAccessMode:
      return "invalid access mode";
    case 13:
      return "invalid data";
    case 15:
      return "invalid drive";
    case 16:
      return "cannot remove the current directory";
    case 17:
      return "not the same device";
    case 18:
      return "no more files";
    case Status::WriteProtected:
      return "disk write-protected";
    case Status::InvalidUnit:
      return "unknown unit";
    case Status::DriveNotReady:
      return "drive not ready";
    case Status::InvalidCommand:
      return "unknown command";
    case Status::DataError:
      return "data error (CRC)";
    case Status::BadRequestLength:
      return "bad request structure length";
    case Status::SeekError:
      return "seek error";
    case Status::InvalidMediaType:
      return "unknown media type";
    case Status::SectorNotFound:
      return "sector not found";
    case Status::PrinterOutOfPaper:
      return "printer out of paper";
    case Status::WriteFault:
      return "write fault";
    case Status::ReadFault:
      return "read fault";
    case Status::GeneralFailure:
      return "general failure";
    case Status::SharingViolation:
      return "file in use by another program";
    case 33:
      return "lock violation";
    case Status::DosFileExists:
      return "file exists";
    case Status::KeyNotFound:
      return "key not found";
    case Status::DuplicateKey:
      return "duplicate key";
    case Status::EndOfIndex:
      return "end of index";
    case Status::BeginningOfIndex:
      return "beginning of index";
    case Status::IndexEmpty:
      return "index empty";
    case Status::InvalidPageNumber:
      return "invalid page number (index too large)";
    case Status::RecordNumberTooLarge:
      return "record number too large";
    case Status::PathStackFull:
      return "index tree too deep";
    case Status::InvalidEngineFunction:
      return "invalid engine function";
    case Status::HandleOutOfRange:
      return "handle out of range";
    case Status::KeyLengthOutOfRange:
      return "key length out of range";
    case Status::SlotNotInUse:
      return "handle not open";
    case Status::BadKeyArgument:
      return "bad key";
    case Status::RecordOutOfRange:
      return "record number out of range";
    case Status::TooManyFiles:
      return "too many files";
    case Status::SlotInUse:
      return "handle already in use";
    case Status::NotAnIndexFile:
      return "not an index file";
    case Status::FileAlreadyExists:
      return "file already exists";
    case Status::NotInitialised:
      return "library not initialised";
    case Status::AlreadyInitialised:
      return "library already initialised";
    case Status::KeyExpressionRejected:
      return "key expression rejected";
    case Status::FieldCountOutOfRange:
      return "field count out of range";
    case Status::RecordLengthOutOfRange:
      return "record length out of range";
    case Status::FieldDefinitionOutOfRange:
      return "field definition out of range";
    case Status::RecordBufferTooShort:
      return "record buffer too short";
    case Status::OffsetOutOfRange:
      return "file offset out of range";
    case Status::FieldNumberOutOfRange:
      return "field number out of range";
    case Status::IndexDamaged:
      return "index damaged";
    case Status::RecordEntryLost:
      return "record lost its index entry";
    case Status::FieldValueInvalid:
      return "value does not fit its field";
    default:
      return "unknown status";
  }
}

}  // namespace korval
