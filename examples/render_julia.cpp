// Renders the Julia set over a black 640 x 400 picture and saves it in the format that the
// output name's extension selects: every format pelltool writes (.bmp, .png, .jpg, .gif, ...).
//
//   render_julia [output-file]      (default: julia.bmp)
#include <cstdio>
#include <cstring>

#include <pell/decode/image_procedures.h>
#include <pell/extras/fractal.h>
#include <pell/toolkit/image_header.h>
#include <pell/toolkit/image_write.h>
#include <pell/toolkit/pixel_context.h>

int main(int argc, char** argv) {
  const char* output = argc > 1 ? argv[1] : "julia.bmp";
  pell::installImageProcedures();

  pell::ImageHeader header;  // the caller's own record, all zero to start with
  std::memset(header.bytes, 0, sizeof header.bytes);
  pell::PixelBufferOwner pixels(pell::allocatePixelBuffer(&header, 640, 400, 24));  // black
  if (!pixels) {
    std::fprintf(stderr, "render_julia: not enough memory\n");
    return 1;
  }

  // A new context carries the window -0.3..0.3, the constant (-0.64, -0.405), 60 iterations
  // and the Julia mode; change its fields for another view or the Mandelbrot set.
  pell::PixelContext* context = pell::createPixelContext(pixels.get(), &header);
  if (context == nullptr) {
    std::fprintf(stderr, "render_julia: not enough memory\n");
    return 1;
  }
  pell::renderFractal(context);
  pell::releasePixelContext(context);

  pell::Failure failure;
  if (pell::writeImageFileForName(pixels.get(), &header, output, &failure) != 0) {
    std::fprintf(stderr, "render_julia: cannot write %s: %s\n", output, failure.text);
    return 1;
  }
  std::printf("%s\n", output);
  return 0;
}
