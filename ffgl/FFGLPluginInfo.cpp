/*
 * Builds the static plug-in record from its constructor arguments and publishes it through a
 * file-level pointer that Registered returns. The record must outlive any use of that pointer.
 */
#include "FFGLPluginInfo.h"

#include <cstring>

namespace {
const CFFGLPluginInfo* registeredInfo = nullptr;

// Copies text into a fixed field, zero-padded, without a terminator when full.
template <size_t N> void copyField(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (!text)
    return;
  size_t len = std::strlen(text);
  // Copies at most N bytes. Text shorter than N is followed by zeros, while text of N or more
  // bytes fills the field with no terminator.
  std::memcpy(field, text, len < N ? len : N);
}
} // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FPCREATEINSTANCEGL factoryMethod, const char* identifier,
                                 const char* displayName, uint32_t apiMajor, uint32_t apiMinor,
                                 uint32_t pluginMajor, uint32_t pluginMinor, uint32_t pluginType,
                                 const char* description, const char* about,
                                 uint32_t extendedDataSize, const void* extendedData,
                                 FPGETTHUMBNAIL thumbnail, FPGETSHORTNAME shortName)
    : factory(factoryMethod), thumbnailHook(thumbnail), shortNameHook(shortName) {
  info.APIMajorVersion = apiMajor;
  info.APIMinorVersion = apiMinor;
  copyField(info.PluginUniqueID, identifier);
  copyField(info.PluginName, displayName);
  info.PluginType = pluginType;
  extendedInfo.PluginMajorVersion = pluginMajor;
  extendedInfo.PluginMinorVersion = pluginMinor;
  extendedInfo.Description = description;
  extendedInfo.About = about;
  // With no data block the size is reported as 0, whatever size was passed.
  extendedInfo.FreeFrameExtendedDataSize = extendedData ? extendedDataSize : 0;
  extendedInfo.FreeFrameExtendedDataBlock = const_cast<void*>(extendedData);
  // The most recently constructed record replaces any earlier one.
  registeredInfo = this;
}

CFFGLPluginInfo::~CFFGLPluginInfo() {
  // Clears the pointer only if this record is still the registered one, so destroying an older
  // record leaves a newer one published.
  if (registeredInfo == this)
    registeredInfo = nullptr;
}

const CFFGLPluginInfo* CFFGLPluginInfo::Registered() { return registeredInfo; }
