// qelhost-bench: frame cost of each preset of a plug-in next to the cost of a
// plain copy pass on the same context, input and framebuffer size. Medians of
// many frames keep the numbers usable on a busy machine; the ratio is what
// carries over between machines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>

#include "gl_api.h"
#include "host/qelhost.h"
#include "tool_common.h"

namespace {

using Clock = std::chrono::steady_clock;

void usage() {
  std::puts(
      "usage: qelhost-bench [options] LIBRARY...\n"
      "  For each preset: instantiation time (shader compiles included), the first frame,\n"
      "  then the median of timed frames (each finished with glFinish) and the median of\n"
      "  the same number of plain copy passes, and their ratio.\n"
      "  --size WxH          framebuffer and input size (default 1920x1080)\n"
      "  --frames M          timed frames per preset (default 30)\n"
      "  --warmup N          untimed frames first (default 10)\n"
      "  --presets LIST      all (default) or indices/names separated by commas\n"
      "  --input SRC         testcard (default) or a PNG file");
}

// Takes v by value so it can sort it; an even count averages the middle two, so {4, 1, 3, 2} gives
// 2.5. Empty input gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct BenchOptions {
  uint32_t width = 1920, height = 1080;
  int frames = 30, warmup = 10;
  std::string presets = "all";
  qelhost::RenderOptions input;  // only the input choice is used
};

// Runs warmup + frames rounds of two measurements taken turn about, so that
// both see the same machine load: in each, prepare (untimed), then run timed
// up to the end of a glFinish. Returns the two medians of the timed rounds.
template <typename PrepareA, typename RunA, typename PrepareB, typename RunB>
std::pair<double, double> interleavedMedians(int warmup, int frames, PrepareA&& prepareA, RunA&& runA,
                                             PrepareB&& prepareB, RunB&& runB) {
  std::vector<double> a, b;
  a.reserve(size_t(frames));
  b.reserve(size_t(frames));
  // The first glFinish keeps work queued by prepare out of the timing; the second makes the GPU's
  // own work count.
  auto timed = [](auto& prepare, auto& run, int i) {
    prepare(i);
    glFinish();
    auto start = Clock::now();
    run(i);
    glFinish();
    return msSince(start);
  };
  // A and B alternate in every round. Warm-up rounds run both but their times are thrown away.
  for (int i = 0; i < warmup + frames; ++i) {
    double ta = timed(prepareA, runA, i);
    double tb = timed(prepareB, runB, i);
    if (i >= warmup) {
      a.push_back(ta);
      b.push_back(tb);
    }
  }
  return {median(a), median(b)};
}

// Returns the number of presets that failed, or 1 when the library will not load or a requested
// preset is unknown. The copy pass, input and target are shared by every library.
int benchLibrary(const std::string& path, const BenchOptions& o, const qelhost::CopyPass& copy,
                 qelhost::InputSource& input, qelhost::Target& target) {
  qelhost::Library lib;
  if (!lib.load(path)) {
    std::fprintf(stderr, "%s\n", lib.error().c_str());
    return 1;
  }
  std::vector<qelhost::ParamElement> presets = lib.presets();
  std::vector<int> chosen;
  if (o.presets == "all") {
    // A library with no presets gets a single -1 entry, measured without setting parameter 0 and
    // printed as "Default".
    for (size_t i = 0; i < std::max<size_t>(1, presets.size()); ++i) chosen.push_back(presets.empty() ? -1 : int(i));
  } else {
    std::stringstream list(o.presets);
    std::string item;
    // A single unknown item stops the whole library before anything is measured.
    while (std::getline(list, item, ',')) {
      int index = qelhost::findPreset(lib, item);
      if (index < 0) {
        std::fprintf(stderr, "%s has no preset \"%s\"\n", lib.record().name.c_str(), item.c_str());
        return 1;
      }
      chosen.push_back(index);
    }
  }

  const bool source = lib.isSource();
  const int fft = lib.fftParam();
  qelhost::SyntheticMusic music;
  float spectrum[qelhost::SyntheticMusic::kBins];
  int failures = 0;

  std::printf("%s (%s), %ux%u, %d timed frames after %d warm-up\n", lib.record().name.c_str(), path.c_str(),
              o.width, o.height, o.frames, o.warmup);
  for (int preset : chosen) {
    std::string name = preset >= 0 ? presets[size_t(preset)].name : "Default";
    auto t0 = Clock::now();
    std::unique_ptr<qelhost::Instance> inst = lib.instantiate(o.width, o.height);
    double instantiateMs = msSince(t0);
    if (!inst) {
      std::printf("  preset %2d %-20s instantiation FAILED: %s\n", preset, name.c_str(), lib.error().c_str());
      ++failures;
      continue;
    }
    // Unlike renderPlugin, the bench always feeds the sample rate and the beat.
    inst->setSampleRate(music.sampleRate());
    if (preset >= 0) inst->setParam(0, presets[size_t(preset)].value);

    // main turns animation off, so the card is uploaded once on the first call; every later preset
    // and library reuses it.
    FFGLTextureStruct in = input.frame(0.0);
    int processFailures = 0;
    // What a host does between frames: spectrum, time, beat, clear its layer.
    auto prepare = [&](int i) {
      // Host time always advances at 60 fps, whatever the real frame cost.
      double t = i / 60.0;
      if (fft >= 0) {
        music.spectrum(t, spectrum);
        inst->setSpectrum(uint32_t(fft), spectrum,
                          std::min<uint32_t>(qelhost::SyntheticMusic::kBins, lib.params()[size_t(fft)].numElements));
      }
      inst->setTime(t);
      inst->setBeat(music.bpm(), music.barPhase(t));
      target.clear();
    };
    auto process = [&](int) {
      // Sources get an input count of 0, although the texture pointer is still passed.
      if (inst->process(&in, source ? 0u : 1u, target.fbo()) != FF_SUCCESS) ++processFailures;
    };

    // The first frame carries the driver's deferred shader work; reported apart.
    prepare(0);
    glFinish();
    auto f0 = Clock::now();
    process(0);
    glFinish();
    double firstMs = msSince(f0);
    // Events are collected and discarded here and in each untimed prepare, never inside a timed
    // run.
    inst->collectEvents();

    auto [pluginMs, copyMs] = interleavedMedians(
        o.warmup, o.frames,
        [&](int i) {
          inst->collectEvents();
          prepare(i + 1);
        },
        process, [&](int) { target.clear(); }, [&](int) { copy.draw(in, target); });
    inst->deinstantiate();
    // A zero copy median gives a ratio of 0 instead of a division by zero; 4.2 ms against 0.6 ms
    // gives 7.0.
    double ratio = copyMs > 0 ? pluginMs / copyMs : 0.0;
    std::printf("  preset %2d %-20s init %7.1f ms  first %7.1f ms  frame %7.2f ms  copy %6.2f ms  ratio %6.1f%s\n",
                preset, name.c_str(), instantiateMs, firstMs, pluginMs, copyMs, ratio,
                processFailures ? "  (process FAILED)" : "");
    std::fflush(stdout);
    // A preset whose process call failed still prints its numbers, but it counts as a failure.
    if (processFailures) ++failures;
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  qeltool::ArgReader args(argc, argv);
  BenchOptions o;
  std::vector<std::string> libraries;
  // Parsing stops at the first bad argument.
  while (!args.done() && !args.failed()) {
    std::string a = args.next();
    if (a == "--size") {
      if (!qeltool::parseSize(args.value(a), o.width, o.height)) args.fail("bad --size (WxH)");
    } else if (a == "--frames") {
      if (!qeltool::parseInt(args.value(a), o.frames, 1, 100000)) args.fail("bad --frames");
    } else if (a == "--warmup") {
      if (!qeltool::parseInt(args.value(a), o.warmup, 0, 100000)) args.fail("bad --warmup");
    } else if (a == "--presets") o.presets = args.value(a);
    else if (a == "--input") qeltool::applyInputChoice(args.value(a), o.input);
    else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (a.rfind("--", 0) == 0) args.fail("unknown option " + a);
    else libraries.push_back(a);
  }
  if (args.failed() || libraries.empty()) {
    if (args.failed()) std::fprintf(stderr, "%s\n", args.failure().c_str());
    usage();
    return 2;
  }
  // "none" is replaced by the test card because the bench always gives effects an input texture.
  if (o.input.input == qelhost::InputKind::None) o.input.input = qelhost::InputKind::TestCard;

  qelhost::GLContext context;
  if (!qeltool::startContext(context, true)) return 1;
  // Echoes this environment setting so each run's output records it.
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("LP_NUM_THREADS %s\n", threads ? threads : "(unset)");

  // The input matches the framebuffer size. With animation off, frame() uploads only once.
  o.input.width = o.width;
  o.input.height = o.height;
  o.input.animateInput = false;
  qelhost::InputSource input;
  std::string error;
  if (!input.init(o.input, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  qelhost::Target target;
  if (!target.create(o.width, o.height)) {
    std::fprintf(stderr, "cannot create a %ux%u framebuffer\n", o.width, o.height);
    return 1;
  }
  qelhost::CopyPass copy;
  if (!copy.init(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  int failures = 0;
  // Exits with 1 when any library had a failure.
  for (const std::string& path : libraries) failures += benchLibrary(path, o, copy, input, target);
  return failures ? 1 : 0;
}
