#include "host/library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace qelhost {

void* loadSharedLibrary(const std::string& path, std::string& error) {
  // A bare file name would make LoadLibrary search the system folders and the
  // PATH; hosts load the file they were given.
  const bool hasFolder = path.find_first_of("/\\:") != std::string::npos;
  const std::string file = hasFolder ? path : ".\\" + path;
  HMODULE module = LoadLibraryExA(file.c_str(), nullptr, 0);
  if (!module) {
    char code[32];
    std::snprintf(code, sizeof code, "Windows error %lu", static_cast<unsigned long>(GetLastError()));
    error = code;
  }
  return reinterpret_cast<void*>(module);
}

void* sharedLibrarySymbol(void* library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unloadSharedLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace qelhost
