/*
 * Plays a plug-in the way a host plays a clip. renderPlugin checks the options, prepares an
 * InputSource for effects, creates the output Target and instantiates the plug-in. It then applies
 * the preset and then the explicit parameters. Each frame it feeds spectrum, time, beat and input,
 * clears the target and calls process, and it reads the target back once after the last frame.
 * InputSource owns one texture that is reused for every frame; init must succeed before frame is
 * called. findPreset and safeFileName turn user text into a preset index or a file name.
 */
#include "host/render.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "gl_api.h"
#include "host/music.h"
#include "host/test_card.h"

namespace qelhost {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Smallest power of two not below v, capped at 2^30 so the shift cannot overflow: v = 0 or 1 gives
// 1, 640 gives 1024, 360 gives 512.
uint32_t nextPowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < (1u << 30)) p <<= 1;
  return p;
}

}  // namespace

// A PNG is read premultiplied and, unless its native size is asked for, scaled to the output. Any
// other kind takes the output size. The texture is allocated at the hardware size with the picture
// in width_ x height_ of it. A PNG is uploaded once here; the test card is left to frame().
bool InputSource::init(const RenderOptions& options, std::string* error) {
  kind_ = options.input;
  animate_ = options.animateInput;
  // Cleared so that after a re-init the test card is drawn again on the next frame().
  uploaded_ = false;
  Image still;
  if (kind_ == InputKind::Png) {
    if (!readPngPremultiplied(options.inputPath, still, error)) return false;
    if (!options.inputNativeSize) still = resized(still, options.width, options.height);
    width_ = still.width;
    height_ = still.height;
  } else {
    width_ = options.width;
    height_ = options.height;
  }
  // For example, 640x360 with inputPowerOfTwo becomes a 1024x512 texture, so the picture covers
  // only part of it and MaxUV falls below 1.
  uint32_t hwWidth = options.inputPowerOfTwo ? nextPowerOfTwo(width_) : width_;
  uint32_t hwHeight = options.inputPowerOfTwo ? nextPowerOfTwo(height_) : height_;
  // Opaque magenta outside the picture makes any read past MaxUV stand out.
  const uint8_t pad[4] = {255, 0, 255, 255};
  if (!texture_.create(width_, height_, hwWidth, hwHeight, pad)) {
    if (error) *error = "cannot create a " + std::to_string(width_) + "x" + std::to_string(height_) + " input texture";
    return false;
  }
  if (kind_ == InputKind::Png) {
    texture_.upload(still);
    uploaded_ = true;
  }
  return true;
}

FFGLTextureStruct InputSource::frame(double t) {
  // An animated test card is redrawn on every call; a still one is drawn only on the first. A PNG
  // is already uploaded, so only the description is returned.
  if (kind_ == InputKind::TestCard && (animate_ || !uploaded_)) {
    texture_.upload(testCard(width_, height_, t));
    uploaded_ = true;
  }
  return texture_.ffgl();
}

RenderResult renderPlugin(Library& library, const RenderOptions& o) {
  RenderResult res;
  if (!library.isInitialised()) {
    res.error = "library not loaded";
    return res;
  }
  // Written as !(fps > 0.0) so that a NaN frame rate is rejected too, which fps <= 0.0 would let
  // through.
  if (o.width == 0 || o.height == 0 || o.frames < 1 || !(o.fps > 0.0)) {
    res.error = "bad render options (size, frame count or frame rate)";
    return res;
  }

  const bool source = library.isSource();
  const bool useInput = !source && o.input != InputKind::None;
  InputSource input;
  if (useInput && !input.init(o, &res.error)) return res;

  Target target;
  if (!target.create(o.width, o.height, o.format)) {
    res.error = "cannot create the output framebuffer";
    return res;
  }

  SyntheticMusic music;
  const int fft = library.fftParam();
  uint32_t fftCount = 0;
  // The count is capped at kBins because the spectrum buffer below holds exactly kBins floats.
  if (fft >= 0) fftCount = std::min<uint32_t>(SyntheticMusic::kBins, library.params()[size_t(fft)].numElements);

  auto startInstantiate = Clock::now();
  std::unique_ptr<Instance> inst = library.instantiate(o.width, o.height);
  res.instantiateMs = msSince(startInstantiate);
  if (!inst) {
    res.error = library.error();
    return res;
  }
  if (o.setHostInfo) inst->setHostInfo("qelhost", "1.0");
  if (o.feedMusic) inst->setSampleRate(music.sampleRate());

  // The preset is an option value of parameter 0. It is set before o.params so that explicit
  // parameters override it.
  if (o.preset >= 0) {
    std::vector<ParamElement> presets = library.presets();
    if (size_t(o.preset) >= presets.size()) {
      res.error = "preset " + std::to_string(o.preset) + " does not exist (" + std::to_string(presets.size()) +
                  " presets)";
      return res;
    }
    if (inst->setParam(0, presets[size_t(o.preset)].value) != FF_SUCCESS) {
      res.error = "setting preset " + std::to_string(o.preset) + " failed";
      return res;
    }
  }
  for (const auto& p : o.params) {
    if (inst->setParam(p.first, p.second) != FF_SUCCESS) {
      res.error = "setting parameter " + std::to_string(p.first) + " failed";
      return res;
    }
  }

  float spectrum[SyntheticMusic::kBins];
  // Zero-initialised: sources are passed this empty struct with an input count of 0.
  FFGLTextureStruct inputTexture{};
  const auto wallStart = Clock::now();
  for (int i = 0; i < o.frames; ++i) {
    // Host time comes from the frame index, not the wall clock, so renders repeat exactly:
    // startTime 0 and fps 60 put frame 30 at 0.5 s.
    const double t = o.startTime + i / o.fps;
    if (o.realTime) {
      // Each deadline is measured from the loop start, so one slow frame does not push back the
      // later ones; a frame already behind does not sleep.
      std::this_thread::sleep_until(wallStart + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(i / o.fps)));
    }
    if (o.feedMusic && fftCount > 0) {
      music.spectrum(t, spectrum);
      inst->setSpectrum(uint32_t(fft), spectrum, fftCount);
    }
    inst->setTime(t);
    if (o.feedMusic) inst->setBeat(music.bpm(), music.barPhase(t));
    if (useInput) inputTexture = input.frame(t);

    target.clear();  // a host clears its layer before the plug-in draws
    if (o.beforeFrame) o.beforeFrame(i, *inst, target);
    auto frameStart = Clock::now();
    FFResult r = inst->process(&inputTexture, useInput ? 1u : 0u, target.fbo());
    // Only the first frame waits for the GPU, so firstFrameMs includes the driver's deferred work;
    // later frames are not timed.
    if (i == 0) {
      glFinish();
      res.firstFrameMs = msSince(frameStart);
    }
    if (r != FF_SUCCESS) ++res.failedFrames;
    for (const auto& e : inst->collectEvents()) res.events.push_back(e);
    if (o.afterFrame) o.afterFrame(i, r, *inst, target);
  }

  // Both readbacks see only the last frame.
  if (o.format == TargetFormat::RGBA16F) res.floats = target.readFloats();
  res.image = target.readImage();
  inst->deinstantiate();

  // The image is returned even when some frames failed; ok only reports that every process call
  // succeeded.
  res.ok = res.failedFrames == 0;
  if (!res.ok) {
    res.error = "process failed on " + std::to_string(res.failedFrames) + " of " + std::to_string(o.frames) +
                " frames";
  }
  return res;
}

int findPreset(const Library& library, const std::string& indexOrName) {
  std::vector<ParamElement> presets = library.presets();
  // Only all-digit strings shorter than 9 characters are read as indices, which keeps stoul in
  // range. Such a string never falls back to name matching: "3" with two presets gives -1.
  if (!indexOrName.empty() && indexOrName.size() < 9 && std::all_of(indexOrName.begin(), indexOrName.end(), ::isdigit)) {
    unsigned long i = std::stoul(indexOrName);
    return i < presets.size() ? int(i) : -1;
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Names are compared without regard to case; with duplicate names the first one wins.
  for (size_t i = 0; i < presets.size(); ++i) {
    if (lower(presets[i].name) == lower(indexOrName)) return int(i);
  }
  return -1;
}

// For example, "My Preset (v2)!" first becomes "My_Preset__v2__", then "My_Preset_v2_" once the
// runs collapse, and "My_Preset_v2" once trimmed.
std::string safeFileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    out += keep ? c : '_';
  }
  // Collapse runs of '_' and trim them at the ends.
  std::string tidy;
  for (char c : out) {
    // Since tidy starts empty, this also drops leading underscores.
    if (c == '_' && (tidy.empty() || tidy.back() == '_')) continue;
    tidy += c;
  }
  while (!tidy.empty() && tidy.back() == '_') tidy.pop_back();
  // An empty name, or one made only of replaced characters, gives "unnamed".
  return tidy.empty() ? "unnamed" : tidy;
}

}  // namespace qelhost
