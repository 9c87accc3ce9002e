// pelltool fractal: a Julia or Mandelbrot set rendered over a black picture.
#include <cstring>
#include <string>

#include "pell/extras/fractal.h"
#include "pell/toolkit/pixel_context.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "fractal";

struct FractalOptions {
  uint16_t mode = kFractalJulia;
  uint16_t width = 640;
  uint16_t height = 400;
  uint16_t depth = 24;
  const char* output = nullptr;
};

// Applies one option's value. 0 when understood; otherwise the exit code of the usage error.
int applyOption(const char* option, const char* value, FractalOptions* options) {
  if (std::strcmp(option, "--mode") == 0) {
    if (std::strcmp(value, "julia") == 0) {
      options->mode = kFractalJulia;
    } else if (std::strcmp(value, "mandelbrot") == 0) {
      options->mode = kFractalMandelbrot;
    } else {
      return usageError(kName, "the mode is julia or mandelbrot");
    }
  } else if (std::strcmp(option, "--size") == 0) {
    if (!parseSize(value, &options->width, &options->height))
      return usageError(kName, "the size is WIDTHxHEIGHT, each from 1 to 65535");
  } else {
    uint32_t depth = 0;
    if (!parseNumber(value, 24, &depth) || (depth != 4 && depth != 8 && depth != 24))
      return usageError(kName, "the depth is 4, 8 or 24 bits");
    options->depth = static_cast<uint16_t>(depth);
  }
  return 0;
}

// 0 when the arguments were understood; otherwise the exit code of the usage error.
int parseOptions(int argc, char** argv, FractalOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '-' || argument[1] == '\0') {
      if (options->output != nullptr) return usageError(kName, "more than one output file given");
      options->output = argument;
      continue;
    }
    bool known = std::strcmp(argument, "--mode") == 0 || std::strcmp(argument, "--size") == 0 ||
                 std::strcmp(argument, "--depth") == 0;
    if (!known) return usageError(kName, joinText({"unknown option ", argument}).c_str());
    if (i + 1 >= argc) return usageError(kName, joinText({argument, " needs a value"}).c_str());
    if (int bad = applyOption(argument, argv[++i], options); bad != 0) return bad;
  }
  if (options->output == nullptr) return usageError(kName, "no output file given");
  return 0;
}

// Palette pictures get a grey ramp, so that the lightened indexes show as grey levels.
void setGreyPalette(ImageHeader* header, uint16_t depth) {
  const uint32_t entries = 1u << depth;
  const uint32_t step = 255 / (entries - 1);
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t level = static_cast<uint8_t>(i * step);
    header->setPaletteEntry(i, {level, level, level, 0});
  }
}

int runFractal(int argc, char** argv) {
  FractalOptions options;
  if (int bad = parseOptions(argc, argv, &options); bad != 0) return bad;
  std::string problem;
  uint32_t format = outputFormatFor(options.output, &problem);
  if (format == 0) return usageError(kName, problem.c_str());

  ImageHeader header{};
  PixelBuffer* pixels = allocatePixelBuffer(&header, options.width, options.height, options.depth);
  if (pixels == nullptr) return toolFailure(kName, "not enough memory for a picture of that size");
  if (options.depth <= 8) setGreyPalette(&header, options.depth);
  PixelContext* context = createPixelContext(pixels, &header);
  if (context == nullptr) {
    freeBlock(pixels);
    return toolFailure(kName, "not enough memory");
  }
  context->fractalMode = options.mode;
  renderFractal(context);
  releasePixelContext(context);
  uint32_t failed = writePicture(options.output, format, pixels, &header, &problem);
  freeBlock(pixels);
  return failed != 0 ? toolFailure(kName, problem) : kToolOk;
}

const CommandRegistrar registrar({kName,
                                  "[--mode julia|mandelbrot] [--size WxH] [--depth 4|8|24] OUTPUT",
                                  "render a Julia or Mandelbrot set over black (640x400, 24 bits)",
                                  runFractal});

}  // namespace

}  // namespace pell::tool
