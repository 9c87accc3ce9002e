// The conversion road stage by stage: the TQF16 decoder (full-screen pictures and streams of
// the shortest codes), the plane merge, the crop, each image writer and convertSource as a
// whole. Throughput: bytes are decoded plane bytes (128000 for a full screen), items pixels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "pell/decode/convert_source.h"
#include "pell/decode/image_procedures.h"
#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/decode/tqf16_strips.h"
#include "pell/platform/memory.h"
#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/png_proc.h"
#include "pell/toolkit/image_write.h"
#include "support/tqf16_encoder.h"
#include "support/tqf16_worst_cases.h"

namespace {

namespace ts = pell::testsupport;

// A benchmark repeats a step thousands of times, as a batch does: it runs with the batch's
// allocator policy, so that glibc's moving mmap threshold does not decide the figures.
[[maybe_unused]] const bool batchPolicy = [] {
  pell::keepFreedBlocksForReuse();
  return true;
}();

// A PELL_CPU naming a core this processor cannot run would measure the plain core under that
// name: the benchmarks stop first, as the programs do.
[[maybe_unused]] const bool coreChecked = [] {
  if (const pell::Failure& refused = pell::coreChoice().failure) {
    std::fprintf(stderr, "pell_bench: PELL_CPU=%s: %s\n", pell::forcedCoreName(), refused.text);
    std::exit(2);
  }
  return true;
}();

constexpr int64_t kFullScreenPlaneBytes = 4 * pell::kPlaneLength;
constexpr int64_t kFullScreenPixels = int64_t{pell::kScreenWidth} * pell::kScreenLines;

std::vector<uint8_t> readSource(const char* relative) {
  std::ifstream in(std::string(PELL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<uint8_t>& sunset() {
  static const std::vector<uint8_t> bytes = readSource("samples/sunset.tqf");
  return bytes;
}
const std::vector<uint8_t>& fullScreen() {
  static const std::vector<uint8_t> bytes = readSource("tests/data/conformance/full_screen.tqf");
  return bytes;
}


void setThroughput(benchmark::State& state, int64_t planeBytes, int64_t pixels) {
  state.SetBytesProcessed(state.iterations() * planeBytes);
  state.SetItemsProcessed(state.iterations() * pixels);
}

// On the core decodeSource picks, or on the one given (the scalar core is what processors
// without the wide one run).
void decode(benchmark::State& state, const std::vector<uint8_t>& file,
            pell::Core core = pell::activeCore()) {
  if (file.empty()) {
    state.SkipWithError("source file missing");
    return;
  }
  for (auto _ : state) {
    pell::SourceKind kind;
    pell::SourceRect rect;
    pell::DecodedPlanes* planes = pell::decodeSourceWithCore(
        file.data(), static_cast<uint32_t>(file.size()), &kind, &rect, core);
    benchmark::DoNotOptimize(planes);
    pell::freeBlock(planes);
  }
  setThroughput(state, kFullScreenPlaneBytes, kFullScreenPixels);
  state.counters["stream_bytes"] = static_cast<double>(file.size());
}

void BM_DecodeSunset(benchmark::State& state) { decode(state, sunset()); }
void BM_DecodeFullScreenConformance(benchmark::State& state) { decode(state, fullScreen()); }
BENCHMARK(BM_DecodeSunset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeFullScreenConformance)->Unit(benchmark::kMicrosecond);

// The worst pictures, made once: every line of every plane column takes a code of its own.
const std::vector<uint8_t>& worstCase(ts::WorstCase kind) {
  static std::vector<std::vector<uint8_t>> files;
  if (files.empty())
    for (ts::WorstCase k : ts::kWorstCases) files.push_back(ts::worstCaseTqf16(k));
  return files[static_cast<std::size_t>(kind)];
}

void BM_MergePlanes(benchmark::State& state) {
  pell::SourceKind kind;
  pell::DecodedPlanesOwner planes(pell::decodeSource(
      sunset().data(), static_cast<uint32_t>(sunset().size()), &kind, nullptr));
  if (planes == nullptr) {
    state.SkipWithError("sample not decoded");
    return;
  }
  for (auto _ : state) {
    pell::ImageHeader full{};
    pell::PixelBuffer* pixels = pell::mergePlanes(planes.get(), kind, &full);
    benchmark::DoNotOptimize(pixels);
    pell::freeBlock(pixels);
  }
  setThroughput(state, kFullScreenPlaneBytes, kFullScreenPixels);
}
BENCHMARK(BM_MergePlanes)->Unit(benchmark::kMicrosecond);

// The full bitmap of the sunset sample, merged and flipped, as the crop receives it.
struct FullBitmap {
  pell::ImageHeader header{};
  pell::PixelBufferOwner pixels;
  FullBitmap() {
    pell::SourceKind kind;
    pell::DecodedPlanesOwner planes(pell::decodeSource(
        sunset().data(), static_cast<uint32_t>(sunset().size()), &kind, nullptr));
    if (planes != nullptr) pixels.reset(pell::mergePlanes(planes.get(), kind, &header));
  }
};

void crop(benchmark::State& state, pell::SourceRect rect) {
  FullBitmap full;
  if (full.pixels == nullptr) {
    state.SkipWithError("sample not merged");
    return;
  }
  for (auto _ : state) {
    pell::ImageHeader target{};
    pell::PixelBuffer* pixels = pell::cropToRectQuietly(full.pixels.get(), &full.header, &rect, &target);
    benchmark::DoNotOptimize(pixels);
    pell::freeBlock(pixels);
  }
  int64_t pixels = int64_t{rect.right - rect.left} * (rect.rowEnd - rect.rowBegin);
  setThroughput(state, pixels / 2, pixels);
}

void BM_CropFullScreen(benchmark::State& state) { crop(state, {0, 400, 640, 0}); }
// Byte columns 5 to 75, lines 50 to 350: 560 x 300 pixels.
void BM_CropRectangle(benchmark::State& state) { crop(state, {40, 350, 600, 50}); }
BENCHMARK(BM_CropFullScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropRectangle)->Unit(benchmark::kMicrosecond);

void convert(benchmark::State& state, const std::vector<uint8_t>& file) {
  if (file.empty()) {
    state.SkipWithError("source file missing");
    return;
  }
  for (auto _ : state) {
    pell::ImageHeader header{};
    pell::PixelBuffer* pixels =
        pell::convertSourceQuietly(file.data(), static_cast<uint32_t>(file.size()), &header);
    benchmark::DoNotOptimize(pixels);
    pell::freeBlock(pixels);
  }
  setThroughput(state, kFullScreenPlaneBytes, kFullScreenPixels);
}

void BM_ConvertSourceSunset(benchmark::State& state) { convert(state, sunset()); }
void BM_ConvertSourceFullScreenConformance(benchmark::State& state) { convert(state, fullScreen()); }
BENCHMARK(BM_ConvertSourceSunset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertSourceFullScreenConformance)->Unit(benchmark::kMicrosecond);

// Every worst picture through the decoder alone (on the fastest core and on the scalar one)
// and through the whole convertSource.
[[maybe_unused]] const bool worstCasesRegistered = [] {
  for (ts::WorstCase kind : ts::kWorstCases) {
    std::string name = ts::worstCaseName(kind);
    benchmark::RegisterBenchmark(("BM_DecodeWorst/" + name).c_str(),
                                 [kind](benchmark::State& state) { decode(state, worstCase(kind)); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        ("BM_DecodeScalarWorst/" + name).c_str(),
        [kind](benchmark::State& state) { decode(state, worstCase(kind), pell::Core::plain); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_ConvertSourceWorst/" + name).c_str(),
                                 [kind](benchmark::State& state) { convert(state, worstCase(kind)); })
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

// A picture as the driver hands it to a writer: 640 x 400, 4 bits.
struct Picture {
  pell::ImageHeader header{};
  pell::PixelBufferOwner pixels;
  explicit Picture(const std::vector<uint8_t>& file)
      : pixels(pell::convertSourceQuietly(file.data(), static_cast<uint32_t>(file.size()), &header)) {}
};

struct Writer {
  pell::IoProcCode code;
  const char* fileName;
};

// The procedure's encoding alone, into memory.
void encode(benchmark::State& state, Writer writer, const std::vector<uint8_t>& source) {
  pell::installImageProcedures();
  Picture picture(source);
  const pell::ImageProcedure* procedure = pell::findImageProcedure(writer.code);
  if (picture.pixels == nullptr || procedure == nullptr || procedure->write == nullptr) {
    state.SkipWithError("no picture or no writer");
    return;
  }
  std::vector<uint8_t> file;
  for (auto _ : state) {
    file.clear();
    pell::Failure result = procedure->write(picture.header.bytes, picture.pixels.get(),
                                            picture.header.imageSize(), writer.fileName, file);
    benchmark::DoNotOptimize(result);
  }
  setThroughput(state, picture.header.imageSize(), kFullScreenPixels);
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

// writeImageFile into a file: open, header, one write, atomic close.
void writeFile(benchmark::State& state, Writer writer) {
  pell::installImageProcedures();
  Picture picture(sunset());
  char folder[] = "/tmp/pell-bench-XXXXXX";
  if (picture.pixels == nullptr || ::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no picture or no folder");
    return;
  }
  std::string name = std::string(folder) + "/" + writer.fileName;
  for (auto _ : state) {
    uint32_t result = pell::writeImageFile(picture.pixels.get(), &picture.header, name.c_str(), writer.code);
    if (result != 0) state.SkipWithError("write failed");
  }
  setThroughput(state, picture.header.imageSize(), kFullScreenPixels);
  std::remove(name.c_str());
  ::rmdir(folder);
}

const Writer kBmp{pell::kBitmapProc, "SUNSET.BMP"};
const Writer kJpeg{pell::kJpegProc, "SUNSET.JPG"};
const Writer kGif{pell::kGifProc, "SUNSET.GIF"};
const Writer kIpf{pell::kIpfProc, "SUNSET.IPF"};
const Writer kRawPlanes{pell::kRawPlanesProc, "SUNSET.CGX"};
const Writer kPng{pell::kPngProc, "SUNSET.PNG"};

BENCHMARK_CAPTURE(encode, Bmp, kBmp, sunset())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode, Jpeg, kJpeg, sunset())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode, Gif, kGif, sunset())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode, Ipf, kIpf, sunset())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode, RawPlanes, kRawPlanes, sunset())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode, Png, kPng, sunset())->Unit(benchmark::kMicrosecond);
// The worst picture is noise to a coder: the slowest input for the coded formats.
BENCHMARK_CAPTURE(encode, JpegWorst, kJpeg, worstCase(ts::WorstCase::codeEveryLine))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode, GifWorst, kGif, worstCase(ts::WorstCase::codeEveryLine))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode, PngWorst, kPng, worstCase(ts::WorstCase::codeEveryLine))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode, RawPlanesWorst, kRawPlanes, worstCase(ts::WorstCase::codeEveryLine))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(writeFile, Bmp, kBmp)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(writeFile, Jpeg, kJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(writeFile, Gif, kGif)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(writeFile, Ipf, kIpf)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(writeFile, RawPlanes, kRawPlanes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(writeFile, Png, kPng)->Unit(benchmark::kMicrosecond);

}  // namespace
