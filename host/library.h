// Loading a plug-in library and finding its entry points: dlopen on Linux,
// LoadLibrary on Windows. Each platform has its own source file.
#pragma once

#include <string>

namespace qelhost {

// Loads the file at path (never searched for on a library path). Returns null
// and explains why in error on failure.
void* loadSharedLibrary(const std::string& path, std::string& error);
// The address of an exported symbol, or null.
void* sharedLibrarySymbol(void* library, const char* name);
void unloadSharedLibrary(void* library);

}  // namespace qelhost
