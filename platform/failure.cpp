/*
 * Gives failures their wording: a fixed phrase for each reason, and for an errno value both a
 * reason and a text. The errno conversion prefers the C library's own description and falls back
 * on the fixed phrases.
 */
#include "pell/platform/failure.h"

#include <cerrno>
#include <cstring>

namespace pell {

// The results are string literals, so callers need not free them. No failure gives null, and a
// value outside the listed reasons falls through to "failed".
const char* describeFailureReason(FailureReason reason) {
  switch (reason) {
    case FailureReason::kNone: return nullptr;
    case FailureReason::kNoSuchFile: return "no such file or folder";
    case FailureReason::kNotAFile: return "not a plain file";
    case FailureReason::kNoAccess: return "permission denied";
    case FailureReason::kNotThisFormat: return "not a picture in any format this build reads";
    case FailureReason::kFormNotSupported: return "this form of the format is not supported";
    case FailureReason::kEndsEarly: return "the file ends early";
    case FailureReason::kTooLarge: return "too large";
    case FailureReason::kNoMemory: return "not enough memory";
    case FailureReason::kIoError: return "input/output error";
    case FailureReason::kBadArgument: return "not possible for these arguments";
    case FailureReason::kDamaged: return "the file is damaged";
  }
  return "failed";
}

Failure failureFromErrno(int error) {
  // Stays in force for errors not listed below: ENOSPC, for example, is reported as kIoError,
  // though its text can still be the library's more exact one.
  FailureReason reason = FailureReason::kIoError;
  switch (error) {
    case ENOENT:
    case ENOTDIR: reason = FailureReason::kNoSuchFile; break;
    case EACCES:
    case EPERM:
    case EROFS: reason = FailureReason::kNoAccess; break;
    case ENOMEM: reason = FailureReason::kNoMemory; break;
    case EISDIR: reason = FailureReason::kNotAFile; break;
    case EFBIG: reason = FailureReason::kTooLarge; break;
  }
#ifdef __GLIBC__
  // glibc's table of descriptions: static texts, safe from any thread.
  const char* text = strerrordesc_np(error);
#else
  const char* text = nullptr;  // the browser build's C library has no such table
#endif
  // The library gives null for a number it does not know; the reason is never kNone here, so the
  // fallback always supplies a text.
  return {reason, text != nullptr ? text : describeFailureReason(reason)};
}

}  // namespace pell
