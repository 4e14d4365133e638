#include "host/library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <vector>

namespace qelhost {
namespace {

// The system's text for a Windows error with its number, as dlerror() gives
// the reason on Linux: "Module not found. (Windows error 126)".
std::string windowsErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = length && text ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  char number[32];
  std::snprintf(number, sizeof number, "Windows error %lu", static_cast<unsigned long>(code));
  return message.empty() ? number : message + " (" + number + ")";
}

}  // namespace

void* loadSharedLibrary(const std::string& path, std::string& error) {
  // LoadLibrary searches the application's folder, the system folders and
  // the PATH for any name that is not a full path, even for ".\name"; hosts
  // load the file they were given, so it goes by its full path. The DLL's own
  // dependencies are then looked for beside it first.
  std::vector<char> full(MAX_PATH);
  DWORD length = GetFullPathNameA(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  if (length >= full.size()) {  // the buffer was too small; length is the size needed
    full.resize(length);
    length = GetFullPathNameA(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) {
    error = windowsErrorText(length == 0 ? GetLastError() : DWORD(ERROR_FILENAME_EXCED_RANGE));
    return nullptr;
  }
  HMODULE module = LoadLibraryExA(full.data(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) error = windowsErrorText(GetLastError());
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
