// The library's one static plug-in record: what the host reads before it
// creates anything, and the factory the kit uses to make instances.
#pragma once

#include "FFGL.h"

class CFFGLPlugin;

using FPCREATEINSTANCEGL = FFResult (*)(CFFGLPlugin** outInstance);
// Optional hooks: a thumbnail provider and a short-name provider.
using FPGETTHUMBNAIL = FFResult (*)(GetThumbnailStruct* query);
using FPGETSHORTNAME = const char* (*)();

class CFFGLPluginInfo {
public:
  CFFGLPluginInfo(FPCREATEINSTANCEGL factory, const char* identifier, const char* displayName,
                  uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor,
                  uint32_t pluginType, const char* description, const char* about,
                  uint32_t extendedDataSize = 0, const void* extendedData = nullptr,
                  FPGETTHUMBNAIL thumbnailHook = nullptr, FPGETSHORTNAME shortNameHook = nullptr);
  ~CFFGLPluginInfo();

  CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
  CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;

  const PluginInfoStruct* GetPluginInfo() const { return &info; }
  const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extendedInfo; }
  FPCREATEINSTANCEGL GetFactoryMethod() const { return factory; }
  FPGETTHUMBNAIL GetThumbnailHook() const { return thumbnailHook; }
  FPGETSHORTNAME GetShortNameHook() const { return shortNameHook; }

  // The record this library registered at load, or null when there is none.
  static const CFFGLPluginInfo* Registered();

private:
  PluginInfoStruct info{};
  PluginExtendedInfoStruct extendedInfo{};
  FPCREATEINSTANCEGL factory;
  FPGETTHUMBNAIL thumbnailHook;
  FPGETSHORTNAME shortNameHook;
};
