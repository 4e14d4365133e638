// Small helpers several test programs share.
#pragma once

#include "ffgl/FFGL.h"
#include "host/plugin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qeltest {

// A few checks run a Linux tool (the reference compiler, nm). The Windows test
// programs run under wine, where those tools do not exist: such a test is
// skipped there with its reason. The Linux build runs it, and the Windows
// checks read the DLLs' export tables with the cross toolchain's objdump.
#if defined(_WIN32)
#define QEL_NEEDS_LINUX_TOOL(tool) GTEST_SKIP() << tool << " is a Linux tool; this check runs in the Linux build"
#else
#define QEL_NEEDS_LINUX_TOOL(tool) static_cast<void>(0)
#endif

// Runs the Khronos reference compiler on a source written to a temporary file
// whose extension names the stage ("x.frag", "x.vert"); a failure adds the
// compiler's log to the test's output. Returns the compiler's exit status.
inline int validateGlsl(const std::string& source, const std::string& fileName) {
  const std::string path = ::testing::TempDir() + "/" + fileName;
  std::ofstream(path) << source;
  const std::string command = std::string(QEL_GLSLANG_VALIDATOR) + " " + path + " > " + path + ".log 2>&1";
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::ifstream log(path + ".log");
    std::stringstream text;
    text << log.rdbuf();
    ADD_FAILURE() << fileName << ":\n" << text.str();
  }
  return status;
}

// The dynamic symbols a shared library defines, as `nm -D --defined-only` lists them.
inline std::set<std::string> exportedSymbols(const std::string& library) {
  std::set<std::string> names;
  FILE* pipe = popen(("nm -D --defined-only " + library).c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run nm";
    return names;
  }
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    char address[64], kind[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3)
      names.insert(name);
  }
  EXPECT_EQ(pclose(pipe), 0) << "nm failed on " << library;
  return names;
}

using Events = std::vector<std::pair<uint32_t, uint64_t>>;

// A value-changed event on each parameter from first to last, in order.
inline Events valueEvents(uint32_t first, uint32_t last) {
  Events events;
  for (uint32_t i = first; i <= last; ++i)
    events.emplace_back(i, FF_EVENT_FLAG_VALUE);
  return events;
}

// The record every one-input effect of the suite shows a host: API 2.1,
// version 1.0, one input, no top-left orientation, an about text.
inline void expectEffectRecord(const qelhost::PluginRecord& r, const char* id, const char* name,
                               const char* description) {
  EXPECT_EQ(r.id, id);
  EXPECT_EQ(r.name, name);
  EXPECT_EQ(r.apiMajor, 2u);
  EXPECT_EQ(r.apiMinor, 1u);
  EXPECT_EQ(r.type, uint32_t(FF_EFFECT));
  EXPECT_EQ(r.versionMajor, 1u);
  EXPECT_EQ(r.versionMinor, 0u);
  EXPECT_EQ(r.description, description);
  EXPECT_FALSE(r.about.empty());
  EXPECT_EQ(r.minInputs, 1u);
  EXPECT_EQ(r.maxInputs, 1u);
  EXPECT_FALSE(r.capTopLeftTextures);
  EXPECT_FALSE(r.hasThumbnail);
}

} // namespace qeltest
