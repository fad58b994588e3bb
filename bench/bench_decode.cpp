// Decoding speed of our image codecs against Qt's QImageReader on the same GIF and WebP files,
// measured in one run. Each case decodes every frame of the file from its bytes; rates are
// per wall-clock second (Qt's WebP reader works partly on other threads). On a busy machine:
//   bench_decode --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//                --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <map>
#include <string>

#include "BenchOutput.h"
#include "GifWriter.h"
#include "ImageEncoders.h"
#include "ReactionArt.h"
#include "platform/image/CodecImageSourceFactory.h"

namespace {

using namespace pellowynd;

// One encoded test file and what decoding it must yield. The name, such as "gif 320x320x36", is
// also the key under which both decoders' results are later paired, so it has to be unique among
// the samples.
struct Sample {
  std::string name;
  std::vector<std::uint8_t> bytes;
  int width = 0;
  int height = 0;
  int frames = 0;
};

// The built-in celebration drawing at `side` pixels, its 12 frames repeated `loops` times.
std::vector<std::vector<std::uint8_t>> celebrationFrames(int side, int loops) {
  const auto art = tools::animatedReactions();
  // This reference points into art, which therefore has to stay alive until the last frame is
  // drawn.
  const auto& celebration =
      *std::find_if(art.begin(), art.end(), [](const auto& a) { return a.category == "celebration"; });
  std::vector<std::vector<std::uint8_t>> frames;
  for (int loop = 0; loop < loops; ++loop) {
    for (int f = 0; f < celebration.frames; ++f) {
      // The scale follows the side: 128 pixels give 128 / 96 = 1.33 and 640 give 6.67. Each frame
      // gets a canvas of its own, so nothing drawn in one carries over into the next.
      tools::Canvas canvas(side, side / 96.0);
      celebration.draw(canvas, f);
      frames.push_back(canvas.pixels());
    }
  }
  return frames;
}

Sample gifSample(int side, int loops) {
  tools::GifDocument doc;
  doc.width = side;
  doc.height = side;
  doc.palette = tools::reactionPalette();
  for (auto& indices : celebrationFrames(side, loops)) {
    tools::GifFrame frame;
    frame.width = side;
    frame.height = side;
    frame.indices = std::move(indices);
    // Disposal 2 clears a frame's area before the next one is drawn. Without it, the pixels of
    // earlier frames would show through wherever a later frame has the transparent index 0.
    frame.disposal = 2;
    frame.transparentIndex = 0;
    doc.frames.push_back(std::move(frame));
  }
  const int count = static_cast<int>(doc.frames.size());
  return {"gif " + std::to_string(side) + "x" + std::to_string(side) + "x" + std::to_string(count),
          tools::encodeGif(doc), side, side, count};
}

Sample webpSample(int side, int loops) {
  const auto& palette = tools::reactionPalette();
  std::vector<tools::RgbaPicture> pictures;
  for (const auto& indices : celebrationFrames(side, loops)) {
    tools::RgbaPicture picture{side, side, {}};
    for (std::uint8_t i : indices) {
      // Index 0 becomes a fully transparent pixel, matching the transparent index of the GIF
      // samples. Other indices become opaque, with alpha in the top byte: red 0x12, green 0x34,
      // blue 0x56 gives 0xFF123456.
      picture.pixels.push_back(i == 0 ? 0u
                                      : 0xFF000000u | (std::uint32_t{palette[i].red} << 16) |
                                            (std::uint32_t{palette[i].green} << 8) | palette[i].blue);
    }
    pictures.push_back(std::move(picture));
  }
  const int count = static_cast<int>(pictures.size());
  return {"webp " + std::to_string(side) + "x" + std::to_string(side) + "x" + std::to_string(count),
          tools::encodeAnimatedWebP(pictures, 70), side, side, count};
}

// Returns an empty list when the file can't be opened or any frame fails, never a partial one, so
// the frame count check in decodeAll reports the failure.
std::vector<std::shared_ptr<const Bitmap>> decodeOurs(const Sample& sample) {
  std::vector<std::shared_ptr<const Bitmap>> frames;
  auto source = CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(sample.bytes));
  if (!source) return frames;
  for (std::size_t i = 0; i < source->frameCount(); ++i) {
    auto frame = source->decodeFrame(i);
    if (!frame) return {};
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<QImage> decodeQt(const Sample& sample) {
  // This constructor copies the bytes, so a copy of the encoded file is part of Qt's measured
  // time. The buffer refers to this array and the reader to the buffer, hence the order of the
  // declarations.
  QByteArray data(reinterpret_cast<const char*>(sample.bytes.data()),
                  static_cast<qsizetype>(sample.bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  std::vector<QImage> frames;
  while (reader.canRead()) {
    QImage image = reader.read();
    // A failed read ends the loop but keeps the frames read so far; callers notice it by the short
    // count.
    if (image.isNull()) break;
    frames.push_back(std::move(image));
  }
  return frames;
}

// Called after the timing loop, when the iteration count is final. The rate counter is a total
// that the library divides by the elapsed time: 50 iterations of a 36-frame file count 1,800
// frames. The byte rate refers to the encoded file, not to the decoded pixels.
void setCounters(benchmark::State& state, const Sample& sample) {
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(sample.frames) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(sample.bytes.size()) * state.iterations());
}

// One case: every frame of the sample decoded by `decode` (ours or Qt's), once per iteration.
template <auto decode>
void decodeAll(benchmark::State& state, const Sample* sample) {
  for (auto _ : state) {
    // The frames are destroyed at the end of each iteration, so releasing their memory is timed
    // along with decoding.
    auto frames = decode(*sample);
    if (static_cast<int>(frames.size()) != sample->frames) state.SkipWithError("wrong frame count");
    benchmark::DoNotOptimize(frames);
  }
  setCounters(state, *sample);
}

// Pixels that differ between the two decoders, Qt's frames taken as premultiplied ARGB32.
std::size_t differingPixels(const Sample& sample) {
  const auto mine = decodeOurs(sample);
  const auto theirs = decodeQt(sample);
  // Different frame counts give SIZE_MAX, which can't be mistaken for a match.
  if (mine.size() != theirs.size()) return SIZE_MAX;
  std::size_t differing = 0;
  for (std::size_t f = 0; f < mine.size(); ++f) {
    const QImage image = theirs[f].convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < sample.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
      // The whole 32-bit value is compared, so a difference of one step in a single channel, alpha
      // included, counts the pixel once.
      for (int x = 0; x < sample.width; ++x) differing += row[x] != mine[f]->pixel(x, y);
    }
  }
  return differing;
}

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the case.
    for (const auto& run : runs) {
      // Plain runs have an empty aggregate name. With repetitions they are stored too, each
      // replacing the last, until the median, which is reported after them, takes the place.
      // Failed runs are left out.
      if (!run.error_occurred && (run.aggregate_name.empty() || run.aggregate_name == "median")) {
        // The function name lacks the "/real_time" suffix that UseRealTime adds to the full name,
        // so main can look a case up by the name it registered.
        results[run.run_name.function_name] = run;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Run> results;
};

}  // namespace

int main(int argc, char** argv) {
  // Qt searches the application's library paths for image format plugins, so the application
  // object is created before any QImageReader.
  QCoreApplication app(argc, argv);
  const auto output = pellowynd::bench::consoleOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The registered benchmarks keep pointers to these elements, so the vector must not grow or go
  // away before the runs end. One loop gives 12 frames, three give 36.
  const std::vector<Sample> samples = {gifSample(128, 1),  gifSample(320, 3),  gifSample(640, 1),
                                       webpSample(128, 1), webpSample(320, 3), webpSample(640, 1)};
  for (const auto& sample : samples) {
    benchmark::RegisterBenchmark(("ours/" + sample.name).c_str(), decodeAll<decodeOurs>, &sample)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("qt/" + sample.name).c_str(), decodeAll<decodeQt>, &sample)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  CollectingReporter reporter(output);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n");
  for (const auto& sample : samples) {
    const auto mine = reporter.results.find("ours/" + sample.name);
    const auto theirs = reporter.results.find("qt/" + sample.name);
    // A case that was filtered out on the command line or failed in either decoder has no entry,
    // and so gets no comparison line.
    if (mine == reporter.results.end() || theirs == reporter.results.end()) continue;
    // The reporter receives counters already turned into rates, so no division by time is needed
    // here. The byte rate read below comes from SetBytesProcessed.
    const double ourFps = mine->second.counters.at("frames_per_second");
    const double qtFps = theirs->second.counters.at("frames_per_second");
    const double ourBps = mine->second.counters.at("bytes_per_second");
    const double qtBps = theirs->second.counters.at("bytes_per_second");
    // Four bytes per pixel over all frames: 320 x 320 x 4 x 36 = 14,745,600 bytes, printed as
    // 14.06 MiB.
    const double decoded = static_cast<double>(sample.width) * sample.height * 4.0 * sample.frames;
    std::printf(
        "%-16s %6zu bytes  ours %8.0f frames/s %7.2f MB/s | QImageReader %8.0f frames/s %7.2f MB/s | ours/Qt "
        "%.2f | "
        "pixels differing from Qt: %zu | decoded memory %dx%dx4x%d = %.2f MiB, held once\n",
        sample.name.c_str(), sample.bytes.size(), ourFps, ourBps / 1e6, qtFps, qtBps / 1e6, ourFps / qtFps,
        differingPixels(sample), sample.width, sample.height, sample.frames, decoded / (1024.0 * 1024.0));
  }
  // What one reaction holds once decoded for the reaction panel: its largest size (320 by 320
  // points by default) times the screen's device-pixel ratio.
  for (const auto& sample : samples) {
    for (double ratio : {1.0, 2.0}) {
      // At a ratio of 2 the box is 640 by 640 pixels.
      const Size box{320 * ratio, 320 * ratio};
      auto source = CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(sample.bytes), box);
      double bytes = 0;
      int width = 0;
      int height = 0;
      // The sum uses the pixels each frame really holds after fitting to the box. A file that
      // can't be opened prints zeros; a frame that fails ends the sum, leaving the total of the
      // frames before it.
      for (std::size_t i = 0; source && i < source->frameCount(); ++i) {
        const auto frame = source->decodeFrame(i);
        if (!frame) break;
        width = frame->width;
        height = frame->height;
        bytes += static_cast<double>(frame->pixels.size()) * 4.0;
      }
      std::printf(
          "%-16s reaction panel 320x320 pt at %.0fx: frames %dx%d, decoded memory %.2f MiB (full size %.2f "
          "MiB)\n",
          sample.name.c_str(), ratio, width, height, bytes / (1024.0 * 1024.0),
          static_cast<double>(sample.width) * sample.height * 4.0 * sample.frames / (1024.0 * 1024.0));
    }
  }
  benchmark::Shutdown();
  return 0;
}
