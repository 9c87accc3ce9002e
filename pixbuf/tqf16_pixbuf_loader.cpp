// The TQF16 loader module of gdk-pixbuf: GTK viewers, file managers' thumbnailers and any
// program that loads pictures through gdk-pixbuf open .tqf files with it.
//
// The bytes are gathered as gdk-pixbuf hands them over and decoded once, when it closes the
// load, through the converter's own road (convertSourceQuietly, palette levels times 16), so a
// viewer shows exactly the pixels pellcvt writes. A refused file ends the load with a GError
// that carries the decoder's reason, worded as pelltool prints it.
//
// Only fill_info and fill_vtable leave the module (a version script hides the rest): the
// library is linked in statically and its names stay out of the programs that load us.
// The module side of gdk-pixbuf's headers (GdkPixbufModule and its functions).
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "pell/decode/convert_source.h"
#include "pell/decode/tqf16/format.h"

namespace {

using pell::Failure;
using pell::FailureReason;
using pell::ImageHeader;
using pell::PixelBuffer;

struct LoadContext {
  GdkPixbufModuleSizeFunc sizeFunc;
  GdkPixbufModulePreparedFunc preparedFunc;
  GdkPixbufModuleUpdatedFunc updatedFunc;
  gpointer userData;
  // The file's head: no TQF16 picture needs more, and pellcvt ignores what follows unread.
  std::vector<uint8_t> bytes;
};

void setFailure(GError** error, const Failure& failure) {
  const int code = failure.reason == FailureReason::kNoMemory ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                              : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
  const char* text = failure.text != nullptr ? failure.text : pell::kBrokenSourceReason;
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text);
}

// The 4-bit picture (bottom row first, the left pixel in the high half of a byte) as RGB
// rows, top row first, through its 16 palette colours. Null when no memory was had.
GdkPixbuf* pixbufOfPicture(const PixelBuffer* pixels, const ImageHeader& header) {
  const uint32_t width = header.width();
  const uint32_t height = header.height();
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(width),
                                     static_cast<int>(height));
  if (pixbuf == nullptr) return nullptr;
  guint8 colours[16][3];
  for (std::size_t i = 0; i < 16; ++i) {
    const pell::PaletteEntry entry = header.paletteEntry(i);
    colours[i][0] = entry.red;
    colours[i][1] = entry.green;
    colours[i][2] = entry.blue;
  }
  const uint32_t stride = pell::rowStride(header);
  const auto* rows = reinterpret_cast<const uint8_t*>(pixels);
  guint8* target = gdk_pixbuf_get_pixels(pixbuf);
  const int targetStride = gdk_pixbuf_get_rowstride(pixbuf);
  for (uint32_t line = 0; line < height; ++line) {
    const uint8_t* source = rows + std::size_t{height - 1 - line} * stride;
    guint8* out = target + std::size_t{line} * static_cast<std::size_t>(targetStride);
    // A TQF16 picture is a whole number of byte columns wide, so each byte holds two pixels.
    for (uint32_t x = 0; x < width; x += 2, out += 6) {
      const guint8* left = colours[source[x / 2] >> 4];
      const guint8* right = colours[source[x / 2] & 0x0F];
      std::memcpy(out, left, 3);
      std::memcpy(out + 3, right, 3);
    }
  }
  return pixbuf;
}

// Decodes the gathered bytes and hands the picture to gdk-pixbuf.
gboolean finishLoad(const LoadContext& load, GError** error) {
  ImageHeader header{};
  Failure failure;
  pell::PixelBufferOwner pixels(pell::convertSourceQuietly(
      load.bytes.data(), static_cast<uint32_t>(load.bytes.size()), &header, nullptr,
      pell::PaletteScale::kTimes16, &failure));
  if (!pixels) {
    setFailure(error, failure);
    return FALSE;
  }
  int width = static_cast<int>(header.width());
  int height = static_cast<int>(header.height());
  if (load.sizeFunc != nullptr) {
    // gdk-pixbuf scales the picture itself; a size of 0 asks only for the size.
    load.sizeFunc(&width, &height, load.userData);
    if (width <= 0 || height <= 0) return TRUE;
  }
  GdkPixbuf* pixbuf = pixbufOfPicture(pixels.get(), header);
  if (pixbuf == nullptr) {
    setFailure(error, pell::failureOf(FailureReason::kNoMemory));
    return FALSE;
  }
  if (load.preparedFunc != nullptr) load.preparedFunc(pixbuf, nullptr, load.userData);
  if (load.updatedFunc != nullptr)
    load.updatedFunc(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                     load.userData);
  g_object_unref(pixbuf);
  return TRUE;
}

gpointer beginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
  auto* load = new (std::nothrow) LoadContext{sizeFunc, preparedFunc, updatedFunc, userData, {}};
  if (load == nullptr) setFailure(error, pell::failureOf(FailureReason::kNoMemory));
  return load;
}

gboolean loadIncrement(gpointer context, const guchar* buffer, guint size, GError** error) {
  auto* load = static_cast<LoadContext*>(context);
  // bytes never grows past the longest useful file, so the room left is never negative.
  const std::size_t room = pell::kTqf16LongestUsefulFile - load->bytes.size();
  const std::size_t taken = std::min<std::size_t>(size, room);
  try {
    load->bytes.insert(load->bytes.end(), buffer, buffer + taken);
  } catch (const std::bad_alloc&) {
    setFailure(error, pell::failureOf(FailureReason::kNoMemory));
    return FALSE;
  }
  return TRUE;
}

gboolean stopLoad(gpointer context, GError** error) {
  auto* load = static_cast<LoadContext*>(context);
  const gboolean done = finishLoad(*load, error);
  delete load;
  return done;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = beginLoad;
  module->stop_load = stopLoad;
  module->load_increment = loadIncrement;
}

void fill_info(GdkPixbufFormat* info) {
  // A TQF16 file has no signature: gdk-pixbuf finds the module by the file's MIME type,
  // which the shared MIME database gives by its name (*.tqf).
  static GdkPixbufModulePattern signature[] = {{nullptr, nullptr, 0}};
  static const gchar* mimeTypes[] = {"image/x-tqf16", nullptr};
  static const gchar* extensions[] = {"tqf", nullptr};
  info->name = const_cast<gchar*>("tqf16");
  info->signature = signature;
  info->description = const_cast<gchar*>("TQF16 picture");
  info->mime_types = const_cast<gchar**>(mimeTypes);
  info->extensions = const_cast<gchar**>(extensions);
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("MIT");
}

}  // extern "C"
