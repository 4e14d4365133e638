// qelhost-compare: compares two renders, or two folders of renders file by
// file, channel by channel, and says whether they agree within a tolerance.
// Used to hold one build of a plug-in against another (Linux and Windows).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/image.h"
#include "tool_common.h"

namespace {

void usage() {
  std::puts(
      "usage: qelhost-compare [options] A B\n"
      "  A and B are PNG files, or folders whose PNG files (searched recursively) are\n"
      "  compared with the file of the same relative path in the other folder.\n"
      "  --tolerance N       largest channel difference (0..255) that counts as equal (default 1)\n"
      "  --max-beyond N      pixels per picture allowed beyond the tolerance (default 0)\n"
      "  --quiet             print only disagreements");
}

struct Options {
  int tolerance = 1;
  int maxBeyond = 0;
  bool quiet = false;
};

// Compares one pair; prints a line and returns whether they agree.
bool comparePair(const std::string& a, const std::string& b, const std::string& label, const Options& o) {
  // Both reads share one error string. When the first read fails, the second is skipped.
  qelhost::Image ia, ib;
  std::string error;
  if (!qelhost::readPng(a, ia, &error) || !qelhost::readPng(b, ib, &error)) {
    std::printf("FAIL %s: %s\n", label.c_str(), error.c_str());
    return false;
  }
  if (ia.width != ib.width || ia.height != ib.height) {
    std::printf("FAIL %s: %ux%u against %ux%u\n", label.c_str(), ia.width, ia.height, ib.width, ib.height);
    return false;
  }
  int largest = 0;
  long differing = 0, beyond = 0;
  // A pixel's difference is its largest channel difference: (10, 20, 30, 255) against (12, 20, 29,
  // 255) gives 2. At the default tolerance of 1, that pixel counts as differing and as beyond.
  for (size_t i = 0; i < ia.rgba.size(); i += 4) {
    int pixelLargest = 0;
    for (size_t c = 0; c < 4; ++c) pixelLargest = std::max(pixelLargest, std::abs(int(ia.rgba[i + c]) - int(ib.rgba[i + c])));
    largest = std::max(largest, pixelLargest);
    differing += pixelLargest > 0;
    beyond += pixelLargest > o.tolerance;
  }
  // Only pixels beyond the tolerance decide the result; smaller differences are merely counted.
  const bool agree = beyond <= o.maxBeyond;
  // --quiet hides only agreeing pairs; disagreements always print.
  if (!agree || !o.quiet) {
    std::printf("%s %s: largest difference %d, %ld of %zu pixels differ, %ld beyond %d\n", agree ? "ok  " : "FAIL",
                label.c_str(), largest, differing, ia.rgba.size() / 4, beyond, o.tolerance);
  }
  return agree;
}

// Relative paths with '/' separators make names from the two folders comparable. They are sorted
// for the binary searches in main. The ".png" match is case-sensitive.
std::vector<std::string> pngFilesUnder(const std::filesystem::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".png")
      files.push_back(std::filesystem::relative(entry.path(), dir).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  qeltool::ArgReader args(argc, argv);
  Options o;
  std::vector<std::string> paths;
  while (!args.done() && !args.failed()) {
    std::string a = args.next();
    if (a == "--tolerance") {
      if (!qeltool::parseInt(args.value(a), o.tolerance, 0, 255)) args.fail("bad --tolerance");
    } else if (a == "--max-beyond") {
      if (!qeltool::parseInt(args.value(a), o.maxBeyond, 0, 1 << 30)) args.fail("bad --max-beyond");
    } else if (a == "--quiet") o.quiet = true;
    else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (a.rfind("--", 0) == 0) args.fail("unknown option " + a);
    else paths.push_back(a);
  }
  if (args.failed() || paths.size() != 2) {
    if (args.failed()) std::fprintf(stderr, "%s\n", args.failure().c_str());
    usage();
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path a = paths[0], b = paths[1];
  // Unless both are folders, A and B are compared as single files, labelled with A's path.
  if (!fs::is_directory(a) || !fs::is_directory(b)) return comparePair(a.string(), b.string(), a.string(), o) ? 0 : 1;

  const std::vector<std::string> inA = pngFilesUnder(a), inB = pngFilesUnder(b);
  int failures = 0;
  for (const std::string& name : inA) {
    // The binary search works because pngFilesUnder returns sorted lists.
    if (!std::binary_search(inB.begin(), inB.end(), name)) {
      std::printf("FAIL %s: only in %s\n", name.c_str(), a.string().c_str());
      ++failures;
      continue;
    }
    failures += !comparePair((a / name).string(), (b / name).string(), name, o);
  }
  // Files found only in B count as failures too; files in both were already compared above.
  for (const std::string& name : inB) {
    if (!std::binary_search(inA.begin(), inA.end(), name)) {
      std::printf("FAIL %s: only in %s\n", name.c_str(), b.string().c_str());
      ++failures;
    }
  }
  // An empty A fails even when B is empty as well.
  if (inA.empty()) {
    std::printf("FAIL no PNG files in %s\n", a.string().c_str());
    ++failures;
  }
  // The count covers every file in A, including those missing from B.
  std::printf("%zu picture(s) compared, %d disagreement(s)\n", inA.size(), failures);
  return failures ? 1 : 0;
}
