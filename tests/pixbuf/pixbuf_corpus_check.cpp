// Every input through the gdk-pixbuf loader module, as a GTK program loads it (a loader of
// type "tqf16" from the loaders cache that GDK_PIXBUF_MODULE_FILE names), against the
// library's own road: the module must give a picture exactly when convertSourceQuietly does,
// of the same size and colours, and refuse the rest with the road's reason as the GError's
// text. Run under the sanitizers, it shows the module never reads or writes out of bounds.
//
//   pixbuf_corpus_check FILE_OR_FOLDER...
// Each file is tried as it is, cut at many lengths, and with single bytes changed; bytes are
// handed over in pieces of changing sizes, as a viewer reading a stream would.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pell/decode/convert_source.h"
#include "pell/decode/tqf16/format.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Outcome {
  bool picture = false;
  int width = 0, height = 0;
  Bytes rgb;          // top row first, 3 bytes a pixel, no padding
  std::string reason;  // when refused
};

// What the library's road makes of the bytes, as RGB rows, top row first.
Outcome roadOutcome(const Bytes& bytes) {
  Outcome outcome;
  const std::size_t count = std::min<std::size_t>(bytes.size(), pell::kTqf16LongestUsefulFile);
  pell::ImageHeader header{};
  pell::Failure failure;
  pell::PixelBufferOwner pixels(pell::convertSourceQuietly(
      bytes.data(), static_cast<uint32_t>(count), &header, nullptr, pell::PaletteScale::kTimes16, &failure));
  if (!pixels) {
    outcome.reason = failure.text != nullptr ? failure.text : pell::kBrokenSourceReason;
    return outcome;
  }
  outcome.picture = true;
  outcome.width = static_cast<int>(header.width());
  outcome.height = static_cast<int>(header.height());
  const auto* rows = reinterpret_cast<const uint8_t*>(pixels.get());
  for (int line = outcome.height - 1; line >= 0; --line) {
    const uint8_t* row = rows + std::size_t(line) * pell::rowStride(header);
    for (int x = 0; x < outcome.width; ++x) {
      const pell::PaletteEntry colour = header.paletteEntry((row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F);
      outcome.rgb.insert(outcome.rgb.end(), {colour.red, colour.green, colour.blue});
    }
  }
  return outcome;
}

// What the module makes of them; `piece` sets the sizes of the writes.
Outcome loaderOutcome(const Bytes& bytes, std::size_t piece) {
  Outcome outcome;
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("tqf16", &error);
  if (loader == nullptr) {
    std::fprintf(stderr, "no tqf16 loader: %s\n", error != nullptr ? error->message : "?");
    std::exit(2);
  }
  bool written = true;
  for (std::size_t at = 0; at < bytes.size() && written;) {
    const std::size_t length = std::min(piece, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader, bytes.data() + at, length, &error);
    at += length;
    piece = piece * 3 % 5003 + 1;
  }
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (written && closed && pixbuf != nullptr) {
    outcome.picture = true;
    outcome.width = gdk_pixbuf_get_width(pixbuf);
    outcome.height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int line = 0; line < outcome.height; ++line)
      outcome.rgb.insert(outcome.rgb.end(), pixels + std::size_t(line) * stride,
                         pixels + std::size_t(line) * stride + 3 * std::size_t(outcome.width));
  } else {
    outcome.reason = error != nullptr ? error->message : "(no error set)";
  }
  g_clear_error(&error);
  g_object_unref(loader);
  return outcome;
}

int failures = 0;
long checked = 0;

void check(const std::string& name, const Bytes& bytes, std::size_t piece) {
  ++checked;
  const Outcome road = roadOutcome(bytes);
  const Outcome module = loaderOutcome(bytes, piece);
  std::string fault;
  if (road.picture != module.picture)
    fault = road.picture ? "refused (" + module.reason + ") a picture the road gives"
                         : "gave a picture the road refuses (" + road.reason + ")";
  else if (road.picture && (road.width != module.width || road.height != module.height))
    fault = "gave " + std::to_string(module.width) + " x " + std::to_string(module.height) + " for " +
            std::to_string(road.width) + " x " + std::to_string(road.height);
  else if (road.picture && road.rgb != module.rgb)
    fault = "gave other colours than the road";
  else if (!road.picture && road.reason != module.reason)
    fault = "said \"" + module.reason + "\" where the road says \"" + road.reason + "\"";
  if (fault.empty()) return;
  if (++failures <= 20) std::fprintf(stderr, "%s (%zu bytes): the module %s\n", name.c_str(), bytes.size(), fault.c_str());
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void checkFile(const std::filesystem::path& path) {
  const Bytes bytes = readFile(path);
  const std::string name = path.string();
  check(name, bytes, 65536);
  // Cut short: every length through the header and the first codes, then 200 more lengths.
  const std::size_t step = std::max<std::size_t>(1, bytes.size() / 200);
  for (std::size_t length = 0; length < bytes.size(); length += length < 96 ? 1 : step)
    check(name + " cut", Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)), 1 + length % 7);
  // One byte changed: every header byte to a few telling values, then bytes of the stream.
  const uint8_t values[] = {0x00, 0x01, 0x06, 0x50, 0x7F, 0x80, 0xFF};
  for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), pell::kTqf16HeaderLength); ++at)
    for (uint8_t value : values) {
      Bytes changed = bytes;
      changed[at] = value;
      check(name + " header byte " + std::to_string(at), changed, 4096);
    }
  uint32_t state = 2463534242u;  // a fixed xorshift sequence: the same cases on every run
  for (int i = 0; i < 150 && bytes.size() > pell::kTqf16HeaderLength; ++i) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    Bytes changed = bytes;
    const std::size_t at = pell::kTqf16HeaderLength + state % (bytes.size() - pell::kTqf16HeaderLength);
    changed[at] = static_cast<uint8_t>(state >> 24);
    check(name + " stream byte " + std::to_string(at), changed, 1 + state % 3000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pixbuf_corpus_check FILE_OR_FOLDER...\n");
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) checkFile(file);
  // The first good picture, for the two checks below.
  Bytes picture;
  for (const auto& file : files)
    if (roadOutcome(picture = readFile(file)).picture) break;
  // Longer than any picture needs: the head is taken, the rest ignored, as pellcvt does.
  Bytes overlong = picture;
  overlong.resize(pell::kTqf16LongestUsefulFile + 100000, 0xFF);
  check("overlong", overlong, 65536);
  // The module says it is thread-safe, so gdk-pixbuf may run it on several threads at once.
  const Bytes& first = picture;
  const Outcome expected = roadOutcome(first);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int& count : wrong)
    threads.emplace_back([&first, &expected, &count] {
      for (int i = 0; i < 25; ++i) {
        const Outcome got = loaderOutcome(first, 1000 + 17 * i);
        if (got.picture != expected.picture || got.rgb != expected.rgb || got.reason != expected.reason) ++count;
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int count : wrong) failures += count;
  if (std::count(wrong.begin(), wrong.end(), 0) != 4) std::fprintf(stderr, "loads on 4 threads at once went wrong\n");
  std::printf("%ld inputs, %d disagreements\n", checked, failures);
  return failures == 0 ? 0 : 1;
}
