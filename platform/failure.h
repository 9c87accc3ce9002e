// Why an operation failed: a small named reason and a one-line description for the person
// who reads it, carried up to whoever prints it. The description is a static text (never
// freed, safe to keep), so a failure can be returned and copied freely by any thread.
#pragma once
#include <cstdint>
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

enum class FailureReason : uint8_t {
  kNone = 0,
  kNoSuchFile,        // the file or a folder on its path does not exist
  kNotAFile,          // a folder, device, pipe or socket where a plain file was wanted
  kNoAccess,          // the rights do not allow it
  kNotThisFormat,     // no reader recognises the bytes as its format
  kFormNotSupported,  // the format is recognised but this form of it is not (the text says which)
  kEndsEarly,         // the file is cut short
  kTooLarge,          // larger than this build accepts
  kNoMemory,
  kIoError,           // the system refused a read or a write (the text says why)
  kBadArgument,       // the caller asked for something the operation cannot do
  kDamaged,           // the format is recognised but its content contradicts itself
};

struct Failure {
  FailureReason reason = FailureReason::kNone;
  const char* text = nullptr;  // one line, no full stop; null for kNone

  bool failed() const { return reason != FailureReason::kNone; }
  explicit operator bool() const { return failed(); }
};

// The general description of a reason ("no such file", "not enough memory", ...).
const char* describeFailureReason(FailureReason reason);

// A failure with its reason's general description.
inline Failure failureOf(FailureReason reason) { return {reason, describeFailureReason(reason)}; }

// A failure with a text of its own, which must be a static text.
inline Failure failureOf(FailureReason reason, const char* text) { return {reason, text}; }

// A file whose size does not fit a 32-bit count (the loaders' limit), in the words every
// front uses for it.
inline constexpr Failure kLargerThan4GiB{FailureReason::kTooLarge, "larger than 4 GiB"};

// A failure for a system error number: ENOENT gives kNoSuchFile, EACCES kNoAccess, ENOMEM
// kNoMemory, EISDIR kNotAFile, anything else kIoError; the text is the system's own
// description of the number ("No space left on device").
Failure failureFromErrno(int error);

}  // namespace pell

PELL_PUBLIC_API_END
