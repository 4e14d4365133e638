// qelhost-info: everything a host learns about a plug-in library before it
// instantiates it, optionally followed by one instance's current values.
#include <cstdio>
#include <string>

#include "host/qelhost.h"
#include "tool_common.h"

namespace {

void usage() {
  std::puts(
      "usage: qelhost-info [--instance] LIBRARY...\n"
      "  Prints the plug-in record, extended info, caps, every parameter (index, name,\n"
      "  type, default, range, usage, visibility, group, option elements or buffer size)\n"
      "  and the presets (the option elements of parameter 0).\n"
      "  --instance   also create an OpenGL context and an instance, and print each\n"
      "               parameter's current value and display text");
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Prints only what load() gathered, without instantiating: the record, one line per parameter
// followed by its elements, then the FFT parameter and the presets.
void printLibrary(const qelhost::Library& lib) {
  const qelhost::PluginRecord& r = lib.record();
  std::printf("library      %s\n", lib.path().c_str());
  std::printf("id           %s\n", quoted(r.id).c_str());
  std::printf("name         %s\n", quoted(r.name).c_str());
  std::printf("type         %s (%u)\n", qelhost::pluginTypeName(r.type), r.type);
  std::printf("API          %u.%u\n", r.apiMajor, r.apiMinor);
  // Version, description and about text exist only with extended info; otherwise a single "none"
  // line stands for all three.
  if (r.extendedInfo) {
    std::printf("version      %u.%u\n", r.versionMajor, r.versionMinor);
    std::printf("description  %s\n", r.description.c_str());
    std::printf("about        %s\n", r.about.c_str());
  } else {
    std::printf("extended     none\n");
  }
  // An empty short name prints as "(none)" rather than as a pair of empty quotes.
  std::printf("short name   %s\n", r.shortName.empty() ? "(none)" : quoted(r.shortName).c_str());
  std::printf("caps         set time %s, top-left textures %s, inputs min %u max %u\n",
              r.capSetTime ? "yes" : "no", r.capTopLeftTextures ? "yes" : "no", r.minInputs, r.maxInputs);
  if (r.hasThumbnail) {
    std::printf("thumbnail    %ux%u\n", r.thumbnailWidth, r.thumbnailHeight);
  } else {
    std::printf("thumbnail    none\n");
  }

  std::printf("parameters   %zu\n", lib.params().size());
  for (const qelhost::ParamInfo& p : lib.params()) {
    std::printf("  [%2u] %-18s %-10s (%3u)", p.index, quoted(p.name).c_str(), qelhost::paramTypeName(p.type),
                p.type);
    // Text parameters carry a string default and every other type a float default, which is
    // widened to double for %g.
    if (p.isText()) {
      std::printf("  default %s", quoted(p.defaultText).c_str());
    } else {
      std::printf("  default %g", double(p.defaultValue));
    }
    if (p.rangeKnown) {
      std::printf("  range %g..%g", double(p.min), double(p.max));
    } else {
      std::printf("  range (none)");
    }
    // Usage 0 is "standard" and FFT is named; every other value shows as "other".
    std::printf("  usage %s", p.usage == FF_USAGE_FFT ? "FFT" : p.usage == 0 ? "standard" : "other");
    std::printf("  %s", p.visible ? "visible" : "hidden");
    if (!p.group.empty()) std::printf("  group %s", quoted(p.group).c_str());
    // Buffer and option parameters both print numElements, under different labels.
    if (p.type == FF_TYPE_BUFFER) std::printf("  elements %u", p.numElements);
    if (p.isOption()) std::printf("  options %u", p.numElements);
    std::printf("\n");
    // One indented line per element, showing its position, name and value; for parameter 0 these
    // are the presets counted below.
    for (size_t e = 0; e < p.elements.size(); ++e) {
      std::printf("         %2zu %-24s = %g\n", e, quoted(p.elements[e].name).c_str(), double(p.elements[e].value));
    }
  }
  // A negative result means no FFT parameter, and the line is left out.
  int fft = lib.fftParam();
  if (fft >= 0) std::printf("FFT buffer   parameter %d\n", fft);
  auto presets = lib.presets();
  std::printf("presets      %zu\n", presets.size());
  for (size_t i = 0; i < presets.size(); ++i) {
    std::printf("  %2zu %s\n", i, presets[i].name.c_str());
  }
}

// Needs the current context that main creates for --instance. Reads each non-text parameter's
// value and display text from a 640x360 instance, then deinstantiates it. Returns false only when
// instantiation fails.
bool printInstance(qelhost::Library& lib) {
  std::unique_ptr<qelhost::Instance> inst = lib.instantiate(640, 360);
  if (!inst) {
    std::printf("instance     FAILED: %s\n", lib.error().c_str());
    return false;
  }
  std::printf("instance     640x360\n");
  for (const qelhost::ParamInfo& p : lib.params()) {
    if (p.isText()) continue;
    std::printf("  [%2u] %-18s value %-10g display %s\n", p.index, quoted(p.name).c_str(),
                double(inst->getParam(p.index)), quoted(inst->paramDisplay(p.index)).c_str());
  }
  inst->deinstantiate();
  return true;
}

}  // namespace

// Exits 2 on a usage error, 1 when any library fails to load or instantiate, and 0 otherwise;
// every library is still tried.
int main(int argc, char** argv) {
  qeltool::ArgReader args(argc, argv);
  bool withInstance = false;
  std::vector<std::string> libraries;
  while (!args.done()) {
    std::string a = args.next();
    if (a == "--instance") {
      withInstance = true;
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      usage();
      return 2;
    } else {
      libraries.push_back(a);
    }
  }
  if (libraries.empty()) {
    usage();
    return 2;
  }

  // Only instantiation needs a context, so one is created only with --instance and passed as
  // verbose so the renderer is printed.
  qelhost::GLContext context;
  if (withInstance && !qeltool::startContext(context, true)) return 1;

  int status = 0;
  for (size_t i = 0; i < libraries.size(); ++i) {
    if (i) std::printf("\n");
    // A fresh Library for each path keeps no state from the previous one.
    qelhost::Library lib;
    if (!lib.load(libraries[i])) {
      std::fprintf(stderr, "%s\n", lib.error().c_str());
      status = 1;
      // A load failure sets the exit status but moves on to the next library.
      continue;
    }
    printLibrary(lib);
    if (withInstance && !printInstance(lib)) status = 1;
  }
  return status;
}
