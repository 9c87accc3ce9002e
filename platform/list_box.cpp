/*
 * Makes a window whose procedure answers three messages over a list of strings: count, insert and
 * query text. The strings belong to the procedure's closure, so they live as long as that
 * procedure does, and callers reach them only through messages.
 */
#include "pell/platform/list_box.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace pell {

namespace {

using Items = std::vector<std::string>;

MessageResult insertItem(Items& items, MessageParam first, MessageParam second) {
  const auto* text = reinterpret_cast<const char*>(second);
  if (text == nullptr || items.size() >= kListBoxMaxItems) return kListBoxError;
  // Read as signed, so 0xFFFF is -1 and appends, as does every index from 0x8000 up. With three
  // items, 1 inserts before the second and 7 appends, answering 3.
  auto index = static_cast<int16_t>(first & 0xFFFF);
  std::size_t at = index >= 0 && static_cast<std::size_t>(index) <= items.size()
                       ? static_cast<std::size_t>(index)
                       : items.size();
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::string(text));
  return at;
}

MessageResult queryItemText(const Items& items, MessageParam first, MessageParam second) {
  auto* buffer = reinterpret_cast<char*>(second);
  std::size_t index = first & 0xFFFF;
  std::size_t size = (first >> 16) & 0xFFFF;
  if (buffer == nullptr || size == 0) return 0;
  std::size_t length = 0;
  if (index < items.size()) {
    // One byte is kept for the terminator: "orange" into a buffer of 4 stores "ora" and answers 3.
    // A size of 0 has returned above, where size - 1 would wrap.
    length = std::min(items[index].size(), size - 1);
    std::memcpy(buffer, items[index].data(), length);
  }
  buffer[length] = '\0';
  return length;
}

}  // namespace

WindowHandle createListBox(WindowHandle owner, uint16_t id) {
  WindowHandle box = createWindow(owner, owner, id, 0, 0, 100, 100);
  if (box == kNoWindow) return kNoWindow;
  try {
    auto items = std::make_shared<Items>();
    setWindowProcedure(box, [items](WindowHandle, uint32_t message, MessageParam first,
                                    MessageParam second) -> MessageResult {
      switch (message) {
        case kListBoxQueryItemCount:
          return items->size();
        case kListBoxInsertItem:
          return insertItem(*items, first, second);
        case kListBoxQueryItemText:
          return queryItemText(*items, first, second);
        default:
          return 0;
      }
    });
    return box;
  } catch (...) {
    // Making the list or the closure may throw; the window already exists by then and would
    // otherwise be left without its procedure.
    destroyWindow(box);
    return kNoWindow;
  }
}

std::vector<std::string> listBoxTexts(WindowHandle listBox) {
  std::vector<std::string> texts;
  MessageResult count = sendWindowMessage(listBox, kListBoxQueryItemCount, 0, 0);
  // The largest size that fits the parameter's high 16 bits, so a text comes back whole up to
  // 65534 characters.
  std::vector<char> buffer(0xFFFF);
  for (MessageResult i = 0; i < (count & 0xFFFF); ++i) {
    sendWindowMessage(listBox, kListBoxQueryItemText,
                      listBoxItemParam(static_cast<uint16_t>(i), 0xFFFF),
                      reinterpret_cast<MessageParam>(buffer.data()));
    texts.emplace_back(buffer.data());
  }
  return texts;
}

}  // namespace pell
