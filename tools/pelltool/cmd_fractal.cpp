// pelltool fractal: a Julia or Mandelbrot set rendered over a black picture.
#include <cstring>
#include <string>

#include "pell/extras/fractal.h"
#include "pell/toolkit/pixel_context.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

// Draws a fractal into a fresh pixel buffer and writes it to the file named on the command line.
// readOptions fills a FractalOptions, then runFractal settles the file format from the output
// name, allocates the pixels, lets renderFractal draw through a context and hands pixels and
// header to writePicture. Bad arguments and unusable output names end the run before any pixel
// memory is requested.
constexpr const char* kName = "fractal";

constexpr OptionSpec kOptions[] = {
    {"mode", 'm', "MODE", "julia or mandelbrot", "julia"},
    {"size", 's', "WxH", "the picture's width and height, each 1 to 65535", "640x400"},
    {"depth", 'd', "BITS", "bits per pixel: 4, 8 or 24", "24"},
};

// These defaults repeat the default texts in kOptions (julia, 640x400, 24), so change both
// together. An option that is not given leaves its field untouched.
struct FractalOptions {
  uint16_t mode = kFractalJulia;
  uint16_t width = 640;
  uint16_t height = 400;
  uint16_t depth = 24;
  const char* output = nullptr;
};

// 0 when the arguments were understood; otherwise the exit code of the usage error.
int readOptions(const Arguments& arguments, FractalOptions* options) {
  if (const char* mode = arguments.value("mode")) {
    std::string problem;
    // The index follows the order of the list: 0 is julia, 1 is mandelbrot, and a negative result
    // means no match, with the text in problem.
    int chosen = matchChoice("--mode", mode, {"julia", "mandelbrot"}, &problem);
    if (chosen < 0) return usageError(kName, problem);
    options->mode = chosen == 0 ? kFractalJulia : kFractalMandelbrot;
  }
  if (const char* size = arguments.value("size"); size != nullptr &&
      !parseSize(size, &options->width, &options->height))
    return usageError(kName, "the size is WIDTHxHEIGHT, each from 1 to 65535");
  if (const char* text = arguments.value("depth")) {
    uint32_t depth = 0;
    if (!parseNumber(text, 24, &depth) || (depth != 4 && depth != 8 && depth != 24))
      return usageError(kName, "the depth is 4, 8 or 24 bits");
    options->depth = static_cast<uint16_t>(depth);
  }
  const auto& words = arguments.operands();
  if (words.empty()) return usageError(kName, "no output file given");
  if (words.size() > 1) return usageError(kName, "more than one output file given");
  // This pointer borrows the operand's characters, so the options must not outlive that string.
  options->output = words[0].c_str();
  return 0;
}

// Palette pictures get a grey ramp, so that the lightened indexes show as grey levels.
void setGreyPalette(ImageHeader* header, uint16_t depth) {
  const uint32_t entries = 1u << depth;
  // The ramp runs from 0 to 255 exactly: 4 bits give 16 entries and a step of 17, 8 bits give 256
  // entries and a step of 1.
  const uint32_t step = 255 / (entries - 1);
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t level = static_cast<uint8_t>(i * step);
    header->setPaletteEntry(i, {level, level, level, 0});
  }
}

int runFractal(const Arguments& arguments) {
  FractalOptions options;
  if (int bad = readOptions(arguments, &options); bad != 0) return bad;
  std::string problem;
  uint32_t format = outputFormatFor(options.output, &problem);
  if (format == 0) return usageError(kName, problem);

  ImageHeader header{};
  PixelBufferOwner pixels(allocatePixelBuffer(&header, options.width, options.height, options.depth));
  if (!pixels) return toolFailure(kName, "not enough memory for a picture of that size");
  // A 24-bit picture skips this, as its depth would ask for 1 << 24 entries.
  if (options.depth <= 8) setGreyPalette(&header, options.depth);
  PixelContextOwner context(createPixelContext(pixels.get(), &header));
  if (!context) return toolFailure(kName, "not enough memory");
  context->fractalMode = options.mode;
  renderFractal(context.get());
  context.reset();
  if (writePicture(options.output, format, pixels.get(), &header, &problem) != 0)
    return toolFailure(kName, problem);
  return kToolOk;
}

const CommandRegistrar registrar({
    .name = kName,
    .operands = "OUTPUT",
    .summary = "render a Julia or Mandelbrot set over black",
    .options = kOptions,
    .details = "The output's format follows its extension, in any letter case:\n  {formats}\n",
    .run = runFractal,
});

}  // namespace

}  // namespace pell::tool
