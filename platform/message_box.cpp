/*
 * Hands each message box to the installed sink or, without one, prints title and text on the error
 * stream, and counts beeps. One mutex covers both replacing and running the sink; the beep counter
 * is atomic and needs no lock.
 */
#include "pell/platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace pell {

namespace {
std::mutex sinkMutex;
std::function<void(const char*, const char*)>& sinkSlot() {
  static std::function<void(const char*, const char*)> sink;
  return sink;
}
std::atomic<unsigned long> beeps{0};
}  // namespace

void showMessageBox(const char* text, const char* title, uint32_t) {
  std::lock_guard lock(sinkMutex);
  if (sinkSlot()) {
    // The sink runs with sinkMutex held, so it must not call showMessageBox or setMessageBoxSink
    // itself.
    sinkSlot()(title != nullptr ? title : "", text != nullptr ? text : "");
    return;
  }
  std::fprintf(stderr, "%s: %s\n", title != nullptr ? title : "", text != nullptr ? text : "");
  std::fflush(stderr);
}

void setMessageBoxSink(std::function<void(const char* title, const char* text)> sink) {
  std::lock_guard lock(sinkMutex);
  sinkSlot() = std::move(sink);
}

void soundBeep(uint32_t, uint32_t) {
  beeps.fetch_add(1, std::memory_order_relaxed);
  if (::isatty(STDERR_FILENO)) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
}

unsigned long beepCount() { return beeps.load(std::memory_order_relaxed); }

}  // namespace pell
