#pragma once
// The packed 3D scene ("model" content): a glTF 2.0 binary file (.glb) whose root
// node named "default" is the model, with its materials and embedded textures.
// See docs/packed-scene-format.md.
//
// The file must be self-contained: references to other files or URLs are refused
// (buffers and pictures live in the binary chunk or in data: URIs).
#include <cstdint>
#include <span>
#include <string>

#include "engine/services/Model.h"

namespace arstage {

struct PackedSceneOptions : ModelLoadOptions {
  // The root node that is the model. Empty takes every root node of the scene
  // under one new root (for files made by other tools).
  std::string rootName = "default";
};

ModelLoadResult LoadPackedScene(const std::string& path, const PackedSceneOptions& options = {});
ModelLoadResult LoadPackedSceneBytes(std::span<const uint8_t> bytes, const PackedSceneOptions& options = {});

// Writes `model` as a packed scene (.glb) with nodes[0] as the root node named
// `rootName`; textures are embedded as PNG. Written to a temporary file and renamed.
bool WritePackedScene(const Model& model, const std::string& path, std::string* error,
                      const std::string& rootName = "default");

}  // namespace arstage
