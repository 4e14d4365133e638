// qelhost-render: plays one plug-in with a chosen preset, parameters and
// input for a number of frames and writes the last frame as a PNG.
#include <cstdio>
#include <string>

#include "host/qelhost.h"
#include "tool_common.h"

namespace {

void usage() {
  std::puts(
      "usage: qelhost-render --out DIR [options] LIBRARY\n"
      "  --preset N|NAME     preset to select before the first frame (default: the default)\n"
      "  --param K=V         set parameter K (name or index) to V after the preset; repeatable\n"
      "  --input SRC         testcard (default), none, or a PNG file\n"
      "  --input-native      use a PNG input at its own size instead of the output size\n"
      "  --pot               put the input in a larger power-of-two texture (MaxUV < 1)\n"
      "  --still             do not animate the test card\n"
      "  --size WxH          output size (default 640x360)\n"
      "  --frames N          frames to play (default 90)\n"
      "  --fps F             host frame rate (default 60)\n"
      "  --time T            host time of the first frame in seconds (default 0)\n"
      "  --no-realtime       do not pace frames to the frame rate (faster; the plug-ins'\n"
      "                      own clocks then see less time pass)\n"
      "  --no-music          feed no spectrum, sample rate or beat\n"
      "  --float             render into an RGBA16F framebuffer instead of RGBA8\n"
      "  --checker           write the picture laid over a checkerboard (opaque)\n"
      "  --straight          write un-premultiplied RGBA (default: the raw premultiplied pixels)\n"
      "  --name FILE         output file name inside DIR (default: LIBRARY[_pN_PRESET].png)\n"
      "  --quiet             print only errors");
}

}  // namespace

// Collects options, loads the library, resolves the preset and the parameter overrides against it,
// chooses the file name, renders and writes one PNG. Exits 2 for usage errors and 1 for any later
// failure.
int main(int argc, char** argv) {
  qeltool::ArgReader args(argc, argv);
  qelhost::RenderOptions options;
  // Frames are paced to the frame rate unless --no-realtime clears this.
  options.realTime = true;
  std::string outDir, presetChoice, fileName, library;
  std::vector<std::string> paramTexts;
  bool checker = false, straight = false, quiet = false;

  // Parsing stops at the first failure, and that failure's message is the one reported.
  while (!args.done() && !args.failed()) {
    std::string a = args.next();
    // value() takes the next argument; when it is missing it records the failure and returns an
    // empty string.
    if (a == "--out") outDir = args.value(a);
    else if (a == "--preset") presetChoice = args.value(a);
    else if (a == "--param") paramTexts.push_back(args.value(a));
    else if (a == "--input") qeltool::applyInputChoice(args.value(a), options);
    else if (a == "--input-native") options.inputNativeSize = true;
    else if (a == "--pot") options.inputPowerOfTwo = true;
    else if (a == "--still") options.animateInput = false;
    else if (a == "--size") {
      if (!qeltool::parseSize(args.value(a), options.width, options.height)) args.fail("bad --size (WxH)");
    } else if (a == "--frames") {
      if (!qeltool::parseInt(args.value(a), options.frames, 1, 100000)) args.fail("bad --frames");
    } else if (a == "--fps") {
      // !(fps > 0) also rejects NaN, because every comparison with NaN is false.
      if (!qeltool::parseDouble(args.value(a), options.fps) || !(options.fps > 0)) args.fail("bad --fps");
    } else if (a == "--time") {
      if (!qeltool::parseDouble(args.value(a), options.startTime)) args.fail("bad --time");
    } else if (a == "--no-realtime") options.realTime = false;
    else if (a == "--no-music") options.feedMusic = false;
    else if (a == "--float") options.format = qelhost::TargetFormat::RGBA16F;
    else if (a == "--checker") checker = true;
    else if (a == "--straight") straight = true;
    else if (a == "--name") fileName = args.value(a);
    else if (a == "--quiet") quiet = true;
    else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (a.rfind("--", 0) == 0) args.fail("unknown option " + a);
    else if (library.empty()) library = a;
    else args.fail("only one LIBRARY, got also " + a);
  }
  // Both --out and a library are required; a usage error prints its reason before the help text.
  if (args.failed() || outDir.empty() || library.empty()) {
    if (args.failed()) std::fprintf(stderr, "%s\n", args.failure().c_str());
    usage();
    return 2;
  }

  qelhost::GLContext context;
  if (!qeltool::startContext(context, !quiet)) return 1;
  qelhost::Library lib;
  if (!lib.load(library)) {
    std::fprintf(stderr, "%s\n", lib.error().c_str());
    return 1;
  }
  // findPreset takes an index or a name; a negative result means no match, and the error shows how
  // many presets exist.
  if (!presetChoice.empty()) {
    options.preset = qelhost::findPreset(lib, presetChoice);
    if (options.preset < 0) {
      std::fprintf(stderr, "%s has no preset \"%s\" (%zu presets)\n", lib.record().name.c_str(),
                   presetChoice.c_str(), lib.presets().size());
      return 1;
    }
  }
  // Overrides are resolved only now because names need the loaded library's parameter list; they
  // keep their command-line order.
  for (const std::string& text : paramTexts) {
    std::pair<uint32_t, float> p;
    std::string error;
    if (!qeltool::parseParamOverride(lib, text, p, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    options.params.push_back(p);
  }

  // Default name: "build/libQelFire.so" gives "QelFire.png", and with preset 3 "QelFire_p03_" plus
  // the preset's safe file name, then ".png".
  if (fileName.empty()) {
    fileName = qeltool::libraryBaseName(library);
    if (options.preset >= 0) {
      char index[16];
      // %02d pads to two digits, and 16 bytes hold "_p", any int and "_".
      std::snprintf(index, sizeof index, "_p%02d_", options.preset);
      fileName += index + qelhost::safeFileName(lib.presets()[size_t(options.preset)].name);
    }
    fileName += ".png";
  }
  // The directory is created only after every input has checked out, and before the render.
  if (!qeltool::makeDirectories(outDir)) return 1;
  const std::string outPath = qeltool::joinPath(outDir, fileName);

  qelhost::RenderResult result = qelhost::renderPlugin(lib, options);
  // An empty image means nothing was rendered. A render that is not ok but still has an image is
  // written first and only then reported below.
  if (result.image.empty()) {
    std::fprintf(stderr, "%s: %s\n", lib.record().name.c_str(), result.error.c_str());
    return 1;
  }
  // Post-processing works on a copy; --checker takes precedence and --straight is then ignored.
  qelhost::Image picture = result.image;
  if (checker) {
    picture = qelhost::overCheckerboard(picture, 8);
  } else if (straight) {
    qelhost::unpremultiply(picture);
  }
  std::string error;
  if (!qelhost::writePng(outPath, picture, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!quiet) {
    std::printf("%s: %d frames at %ux%u, instantiate %.1f ms, first frame %.1f ms -> %s\n",
                lib.record().name.c_str(), options.frames, options.width, options.height, result.instantiateMs,
                result.firstFrameMs, outPath.c_str());
  }
  // The PNG has already been written, yet the run still exits 1 so callers see the fault.
  if (!result.ok) {
    std::fprintf(stderr, "%s: %s\n", lib.record().name.c_str(), result.error.c_str());
    return 1;
  }
  return 0;
}
