/*
 * Implements the shared helpers that turn argv text into checked values, paths and render options,
 * and that set up the OpenGL context before any plug-in is loaded. The parse helpers leave their
 * outputs untouched on failure and report it only by return value. parseParamOverride fills in an
 * error message instead, while makeDirectories and startContext print their own reasons to stderr.
 */
#include "tool_common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qeltool {

// When the option is the last argument, this records a failure (only the first message is kept)
// and returns an empty string, so the caller's loop has to check failed().
std::string ArgReader::value(const std::string& option) {
  if (done()) {
    fail(option + " needs a value");
    return {};
  }
  return next();
}

bool parseSize(const std::string& text, uint32_t& width, uint32_t& height) {
  unsigned w = 0, h = 0;
  char x = 0, extra = 0;
  // Exactly three items must convert: "640x360p" converts a fourth and "640x" fewer, so both are
  // rejected, and the separator may be 'x' or 'X'.
  if (std::sscanf(text.c_str(), "%u%c%u%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X')) return false;
  // Each side must lie between 1 and 16384.
  if (w == 0 || h == 0 || w > 16384 || h > 16384) return false;
  width = w;
  height = h;
  return true;
}

bool parseInt(const std::string& text, int& value, int min, int max) {
  // strtol on "" returns 0 with end at the terminator, which would pass the checks below, so empty
  // text is refused here.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  // errno catches a value too large for long, *end catches trailing text such as "12a", and the
  // bounds are inclusive: "0" with min 1 fails.
  if (errno || *end || v < min || v > max) return false;
  value = int(v);
  return true;
}

bool parseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // The same rules as parseInt, without bounds: anything strtod takes whole is accepted, such as
  // "1e3" or "inf".
  if (errno || *end) return false;
  value = v;
  return true;
}

std::string libraryBaseName(const std::string& path) {
  std::string name = std::filesystem::path(path).stem().string();
  // "libQelFire" becomes "QelFire", but a stem of exactly "lib" is kept.
  if (name.rfind("lib", 0) == 0 && name.size() > 3) name = name.substr(3);
  return name;
}

bool makeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The directory's existence is checked rather than a return value, because create_directories
  // reports false when the directory already exists.
  if (ec || !std::filesystem::is_directory(path)) {
    std::fprintf(stderr, "cannot create directory %s: %s\n", path.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

std::string joinPath(const std::string& dir, const std::string& file) {
  return (std::filesystem::path(dir) / file).string();
}

bool startContext(qelhost::GLContext& context, bool verbose) {
  if (!context.create()) {
    std::fprintf(stderr, "no OpenGL 4.1 core context: %s\n", context.error().c_str());
    return false;
  }
  if (verbose) {
    std::printf("OpenGL: %s, %s\n", context.renderer().c_str(), context.version().c_str());
  }
  return true;
}

bool parseParamOverride(const qelhost::Library& library, const std::string& text,
                        std::pair<uint32_t, float>& out, std::string& error) {
  // Splitting at the last '=' lets a name contain '=': "a=b=0.5" gives key "a=b" and value "0.5".
  // A leading '=' means an empty key and is refused.
  size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0) {
    error = "expected NAME=VALUE or INDEX=VALUE, got \"" + text + "\"";
    return false;
  }
  std::string key = text.substr(0, eq);
  double value = 0;
  if (!parseDouble(text.substr(eq + 1), value)) {
    error = "bad value in \"" + text + "\"";
    return false;
  }
  // A name match wins over an index, so a parameter named "3" is found before index 3. Indices run
  // from 0 to size-1; with no parameters the bound is -1 and every number fails.
  int index = library.findParam(key);
  if (index < 0) {
    int number = -1;
    if (parseInt(key, number, 0, int(library.params().size()) - 1)) index = number;
  }
  if (index < 0) {
    error = "no parameter \"" + key + "\" in " + library.record().name;
    return false;
  }
  out = {uint32_t(index), float(value)};
  return true;
}

void applyInputChoice(const std::string& text, qelhost::RenderOptions& options) {
  if (text == "testcard") {
    options.input = qelhost::InputKind::TestCard;
  } else if (text == "none") {
    options.input = qelhost::InputKind::None;
  } else {
    // Any other text is taken as a PNG path without checking it here.
    options.input = qelhost::InputKind::Png;
    options.inputPath = text;
  }
}

}  // namespace qeltool
