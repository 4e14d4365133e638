// Small helpers several test programs share.
#pragma once

#include "ffgl/FFGL.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qeltest {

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

using Events = std::vector<std::pair<uint32_t, uint64_t>>;

// A value-changed event on each parameter from first to last, in order.
inline Events valueEvents(uint32_t first, uint32_t last) {
  Events events;
  for (uint32_t i = first; i <= last; ++i)
    events.emplace_back(i, FF_EVENT_FLAG_VALUE);
  return events;
}

} // namespace qeltest
