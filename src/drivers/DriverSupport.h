#pragma once
// Small rules the drivers share.
#include <stdexcept>
#include <string>

#include "drivers/DriverEntity.h"
#include "engine/FileLoader.h"  // FileUrl: how local files are addressed
#include "server/ServerRecords.h"

namespace arstage {

// The content record of a showing; a showing without one fails like any other bad input.
inline const ContentData& RequireData(const DriverEntity& entity) {
  if (!entity.Data) throw std::runtime_error("The content record is missing");
  return *entity.Data;
}

template <class T>
const T& Require(const std::shared_ptr<T>& p, const char* what) {
  if (!p) throw std::runtime_error(std::string(what) + " is missing");
  return *p;
}

// Shader names of the materials the drivers and the scene renderer agree on.
namespace Shaders {
constexpr const char* VIDEO_REGULAR = "ARStage/Video";
constexpr const char* VIDEO_ALPHA = "ARStage/Video Alpha Packed";
constexpr const char* VIDEO_CHROMA_KEY = "ARStage/Video Chroma Key";
constexpr const char* IMAGE = "ARStage/Image";
constexpr const char* STANDARD = "Standard";
constexpr const char* UNLIT = "Unlit/Texture";
}  // namespace Shaders

}  // namespace arstage
