// List boxes: windows that hold a list of text items and answer the item messages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pell/platform/window.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// Answers the low 16 bits of the result: the number of items.
constexpr uint32_t kListBoxQueryItemCount = 352;
// First parameter: the index (low 16 bits, signed) at which the text in the second parameter
// becomes a new item; an index outside 0..count appends. Result: the item's index, or
// kListBoxError when the text is null or the list is full.
constexpr uint32_t kListBoxInsertItem = 353;
// First parameter: the item's index in the low 16 bits and the buffer's size (terminator
// included) in the high 16 bits; second: the buffer. The text is cut to fit and terminated.
// Result: the number of characters stored; an index out of range stores the empty text.
constexpr uint32_t kListBoxQueryItemText = 360;

constexpr MessageResult kListBoxError = ~MessageResult{0};
constexpr std::size_t kListBoxMaxItems = 0xFFFF;  // counts travel in 16 bits

// A list box owned by `owner` under the control identifier `id` (its parent is the owner),
// empty. kNoWindow when it cannot be made.
WindowHandle createListBox(WindowHandle owner, uint16_t id);

// Packs an item index and a buffer size into the first parameter of kListBoxQueryItemText.
constexpr MessageParam listBoxItemParam(uint16_t index, uint16_t bufferSize) {
  return static_cast<MessageParam>(index) | (static_cast<MessageParam>(bufferSize) << 16);
}

// Test support: every item's text, top first, read through the messages.
std::vector<std::string> listBoxTexts(WindowHandle listBox);

}  // namespace pell

PELL_PUBLIC_API_END
