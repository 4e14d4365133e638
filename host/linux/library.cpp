#include "host/library.h"

#include <dlfcn.h>

namespace qelhost {

void* loadSharedLibrary(const std::string& path, std::string& error) {
  // A bare file name would make dlopen search the library path; hosts load the
  // file they were given.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = why ? why : "unknown reason";
  }
  return handle;
}

void* sharedLibrarySymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void unloadSharedLibrary(void* library) {
  if (library) dlclose(library);
}

}  // namespace qelhost
