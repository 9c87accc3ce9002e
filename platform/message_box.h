// Modal error messages and the beep. Without a desktop, a message box is one line on the
// error stream ("title: text"); tests can catch the boxes instead.
#pragma once
#include <cstdint>
#include <functional>
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr uint32_t kMessageBoxErrorStyle = 0x4040;  // OK button, error icon, movable

void showMessageBox(const char* text, const char* title, uint32_t style);

// Replaces where message boxes go (an empty function restores the error stream).
void setMessageBoxSink(std::function<void(const char* title, const char* text)> sink);

// A tone of `hertz` for `milliseconds`; silent unless the error stream is a terminal.
void soundBeep(uint32_t hertz, uint32_t milliseconds);

// Test support: counts beeps whether or not they are heard.
unsigned long beepCount();

}  // namespace pell

PELL_PUBLIC_API_END
