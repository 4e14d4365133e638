// Rendering a plug-in the way a host plays a clip: instantiate, feed time,
// music and input frame by frame, read back the last frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/gl_resources.h"
#include "host/image.h"
#include "host/plugin.h"

namespace qelhost {

enum class InputKind { TestCard, Png, None };

struct RenderOptions {
  uint32_t width = 640, height = 360;
  int frames = 90;
  double fps = 60.0;
  double startTime = 0.0;     // host time of the first frame, seconds
  // Sleep so that frames are at least 1/fps apart in wall-clock time: the
  // plug-ins animate by their own clock, which then matches the host's.
  bool realTime = false;
  int preset = -1;            // option element of parameter 0; -1 keeps the default
  std::vector<std::pair<uint32_t, float>> params;  // set after the preset, before frame 1
  InputKind input = InputKind::TestCard;  // sources get no input whatever this says
  std::string inputPath;      // for InputKind::Png
  bool inputNativeSize = false;  // PNG at its own size rather than scaled to the output
  // Input texture in a larger power-of-two "hardware" texture (MaxUV < 1).
  bool inputPowerOfTwo = false;
  bool animateInput = true;   // test card redrawn every frame at the host time
  TargetFormat format = TargetFormat::RGBA8;
  bool feedMusic = true;      // spectrum, sample rate, tempo and bar phase
  bool setHostInfo = true;
  // Called just before each frame's process call, with the cleared target bound.
  std::function<void(int frame, Instance& instance, const Target& target)> beforeFrame;
  // Called after each frame's process call and event collection, with the
  // target still bound (for state and error checks in tests).
  std::function<void(int frame, FFResult result, Instance& instance, const Target& target)> afterFrame;
};

struct RenderResult {
  bool ok = false;
  std::string error;
  Image image;                // last frame, premultiplied, top row first
  std::vector<float> floats;  // last frame as floats (bottom-up) for RGBA16F targets
  int failedFrames = 0;       // frames whose process call answered FF_FAIL
  double instantiateMs = 0.0;
  double firstFrameMs = 0.0;
  std::vector<std::pair<uint32_t, uint64_t>> events;  // every event collected
};

// The host's input for frame i; rebuilt only when it changes.
class InputSource {
 public:
  bool init(const RenderOptions& options, std::string* error);
  // Uploads the frame's picture if needed; returns the texture description.
  FFGLTextureStruct frame(double t);
  const Texture& texture() const { return texture_; }

 private:
  InputKind kind_ = InputKind::TestCard;
  bool animate_ = true;
  bool uploaded_ = false;
  uint32_t width_ = 0, height_ = 0;
  Texture texture_;
};

// Needs a current GL context. The library must be loaded and initialised.
RenderResult renderPlugin(Library& library, const RenderOptions& options);

// Chooses a preset by index ("3") or by element name; -1 when not found.
int findPreset(const Library& library, const std::string& indexOrName);

// A file-name-safe version of a name: letters, digits, '-' and '_' kept,
// everything else turned into '_'.
std::string safeFileName(const std::string& name);

}  // namespace qelhost
