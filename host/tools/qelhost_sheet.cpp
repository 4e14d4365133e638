// qelhost-sheet: renders every preset of each given plug-in library to its
// own PNG file and lays them out on one contact sheet per library.
#include <algorithm>
#include <cstdio>
#include <string>

#include "host/qelhost.h"
#include "tool_common.h"

namespace {

void usage() {
  std::puts(
      "usage: qelhost-sheet --out DIR [options] LIBRARY...\n"
      "  For each library: DIR/NAME/NN_PRESET.png for every preset (NAME = library file\n"
      "  name without extension) and the contact sheet DIR/NAME_sheet.png.\n"
      "  --input SRC         testcard (default), none, or a PNG file\n"
      "  --size WxH          render size (default 640x360)\n"
      "  --frames N          frames played per preset (default 90)\n"
      "  --fps F             host frame rate (default 60)\n"
      "  --thumb WxH         thumbnail size on the sheet (default: half the render size)\n"
      "  --columns N         thumbnails per row (default 4)\n"
      "  --no-realtime       do not pace frames to the frame rate\n"
      "  --param NAME=VALUE  set a parameter (name or index) after every preset; repeatable\n"
      "  --checker           write the per-preset PNGs over a checkerboard (the sheet always is)\n"
      "  --quiet             print only errors");
}

// Command-line settings shared by every library. render is the base copied per preset; thumb sizes
// of 0 mean half the render size; the override texts stay unresolved until each library's
// parameters are known.
struct SheetOptions {
  qelhost::RenderOptions render;
  std::string outDir;
  uint32_t thumbWidth = 0, thumbHeight = 0;
  int columns = 4;
  bool checker = false;
  bool quiet = false;
  std::vector<std::string> paramTexts;  // resolved per library
};

// Returns the number of failures for this library.
int renderLibrary(const std::string& path, const SheetOptions& o) {
  qelhost::Library lib;
  if (!lib.load(path)) {
    std::fprintf(stderr, "%s\n", lib.error().c_str());
    return 1;
  }
  // Resolved once and applied after every preset of this library.
  std::vector<std::pair<uint32_t, float>> params;
  for (const std::string& text : o.paramTexts) {
    std::pair<uint32_t, float> p;
    std::string error;
    if (!qeltool::parseParamOverride(lib, text, p, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    params.push_back(p);
  }
  const std::string base = qeltool::libraryBaseName(path);
  const std::string dir = qeltool::joinPath(o.outDir, base);
  if (!qeltool::makeDirectories(dir)) return 1;

  std::vector<qelhost::ParamElement> presets = lib.presets();
  // A plug-in without a preset selector still gets one picture: its defaults.
  const int count = presets.empty() ? 1 : int(presets.size());
  std::vector<qelhost::SheetCell> cells;
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    qelhost::RenderOptions ro = o.render;
    // -1 selects no preset, so the plug-in renders with its defaults.
    ro.preset = presets.empty() ? -1 : i;
    ro.params = params;
    const std::string presetName = presets.empty() ? "Default" : presets[size_t(i)].name;
    char prefix[16];
    // Index 7 gives "07_" plus the safe name and ".png", placed inside DIR/NAME.
    std::snprintf(prefix, sizeof prefix, "%02d_", i);
    const std::string file = qeltool::joinPath(dir, prefix + qelhost::safeFileName(presetName) + ".png");

    qelhost::RenderResult result = qelhost::renderPlugin(lib, ro);
    qelhost::SheetCell cell;
    cell.label = std::to_string(i) + " " + presetName;
    // An image of the render size stands in, labelled " FAILED", so the sheet still has one cell
    // per index in order.
    if (result.image.empty()) {
      std::fprintf(stderr, "%s preset %d (%s): %s\n", lib.record().name.c_str(), i, presetName.c_str(),
                   result.error.c_str());
      ++failures;
      cell.label += " FAILED";
      cell.image = qelhost::Image(ro.width, ro.height);
      cells.push_back(std::move(cell));
      continue;
    }
    // A render that is not ok but has an image is still written and shown on the sheet, with the
    // label marked as failed.
    if (!result.ok) {
      std::fprintf(stderr, "%s preset %d (%s): %s\n", lib.record().name.c_str(), i, presetName.c_str(),
                   result.error.c_str());
      ++failures;
      cell.label += " FAILED";
    }
    std::string error;
    // The const reference keeps the temporary checkerboard image alive until the write; --checker
    // changes only the per-preset files, not the cells.
    const qelhost::Image& written = o.checker ? qelhost::overCheckerboard(result.image, 8) : result.image;
    if (!qelhost::writePng(file, written, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      // A failed write is counted, but the cell still goes on the sheet.
      ++failures;
    } else if (!o.quiet) {
      std::printf("%s preset %2d %-20s instantiate %6.1f ms -> %s\n", lib.record().name.c_str(), i,
                  presetName.c_str(), result.instantiateMs, file.c_str());
    }
    cell.image = std::move(result.image);
    cells.push_back(std::move(cell));
  }

  // 640x360 gives 320x180 thumbnails, and a width of 1 still gives 1 rather than 0.
  uint32_t tw = o.thumbWidth ? o.thumbWidth : std::max(1u, o.render.width / 2);
  uint32_t th = o.thumbHeight ? o.thumbHeight : std::max(1u, o.render.height / 2);
  std::string title = lib.record().name + " (" + lib.record().id + ")";
  qelhost::Image sheet = qelhost::contactSheet(cells, tw, th, uint32_t(o.columns), title);
  const std::string sheetPath = qeltool::joinPath(o.outDir, base + "_sheet.png");
  std::string error;
  if (!qelhost::writePng(sheetPath, sheet, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    // A failed sheet write adds one to the preset failures.
    return failures + 1;
  }
  if (!o.quiet) std::printf("%s contact sheet -> %s\n", lib.record().name.c_str(), sheetPath.c_str());
  return failures;
}

}  // namespace

// Every library is rendered even after failures, and the exit status is 1 when the total of
// failures is nonzero.
int main(int argc, char** argv) {
  qeltool::ArgReader args(argc, argv);
  SheetOptions o;
  o.render.realTime = true;
  std::vector<std::string> libraries;
  while (!args.done() && !args.failed()) {
    std::string a = args.next();
    if (a == "--out") o.outDir = args.value(a);
    else if (a == "--input") qeltool::applyInputChoice(args.value(a), o.render);
    else if (a == "--size") {
      if (!qeltool::parseSize(args.value(a), o.render.width, o.render.height)) args.fail("bad --size (WxH)");
    } else if (a == "--thumb") {
      if (!qeltool::parseSize(args.value(a), o.thumbWidth, o.thumbHeight)) args.fail("bad --thumb (WxH)");
    } else if (a == "--frames") {
      if (!qeltool::parseInt(args.value(a), o.render.frames, 1, 100000)) args.fail("bad --frames");
    } else if (a == "--fps") {
      if (!qeltool::parseDouble(args.value(a), o.render.fps) || !(o.render.fps > 0)) args.fail("bad --fps");
    } else if (a == "--columns") {
      // Columns must lie between 1 and 64.
      if (!qeltool::parseInt(args.value(a), o.columns, 1, 64)) args.fail("bad --columns");
    } else if (a == "--no-realtime") o.render.realTime = false;
    else if (a == "--param") o.paramTexts.push_back(args.value(a));
    else if (a == "--checker") o.checker = true;
    else if (a == "--quiet") o.quiet = true;
    else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (a.rfind("--", 0) == 0) args.fail("unknown option " + a);
    else libraries.push_back(a);
  }
  if (args.failed() || o.outDir.empty() || libraries.empty()) {
    if (args.failed()) std::fprintf(stderr, "%s\n", args.failure().c_str());
    usage();
    return 2;
  }
  // The output directory is created once up front; each library then adds its own subdirectory.
  if (!qeltool::makeDirectories(o.outDir)) return 1;

  qelhost::GLContext context;
  if (!qeltool::startContext(context, !o.quiet)) return 1;
  int failures = 0;
  for (const std::string& path : libraries) failures += renderLibrary(path, o);
  if (failures) std::fprintf(stderr, "%d failure(s)\n", failures);
  return failures ? 1 : 0;
}
