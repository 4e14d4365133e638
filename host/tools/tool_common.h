// Small pieces the command-line tools share: argument parsing, output
// directories, library names, context set-up.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/gl_context.h"
#include "host/plugin.h"
#include "host/render.h"

namespace qeltool {

// Walks argv: options ("--name" or "--name value") and positional arguments.
class ArgReader {
 public:
  ArgReader(int argc, char** argv) : args_(argv + 1, argv + argc) {}
  bool done() const { return pos_ >= args_.size(); }
  const std::string& peek() const { return args_[pos_]; }
  std::string next() { return args_[pos_++]; }
  // The value after the current option; sets failed() when missing.
  std::string value(const std::string& option);
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }
  void fail(const std::string& why) {
    failed_ = true;
    if (failure_.empty()) failure_ = why;
  }

 private:
  std::vector<std::string> args_;
  size_t pos_ = 0;
  bool failed_ = false;
  std::string failure_;
};

bool parseSize(const std::string& text, uint32_t& width, uint32_t& height);
bool parseInt(const std::string& text, int& value, int min, int max);
bool parseDouble(const std::string& text, double& value);
// "QelFire" from "build/plugins/QelFire.so" (also drops a "lib" prefix).
std::string libraryBaseName(const std::string& path);
bool makeDirectories(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& file);

// Creates the GL context and prints what it got; prints the error otherwise.
bool startContext(qelhost::GLContext& context, bool verbose);

// "Glow=0.5", "3=0.5": resolves the parameter by name or index.
bool parseParamOverride(const qelhost::Library& library, const std::string& text,
                        std::pair<uint32_t, float>& out, std::string& error);

// Input choice: "testcard", "none" or a PNG path.
void applyInputChoice(const std::string& text, qelhost::RenderOptions& options);

}  // namespace qeltool
