#pragma once
// Wavefront OBJ models with their MTL materials and texture pictures.
//
// Material and texture files are looked up only inside the model's own folder
// (an MTL written on Windows names ".\tex.jpg": backslashes count as separators).
// A name that is absolute or climbs out of the folder is tried by its bare file
// name in the folder instead, so a model never reads files elsewhere. A missing
// MTL or texture is a warning; the model still loads with a plain material.
// Face indexes are checked against the vertex lists (the parser accepts indexes
// that point past them).
#include <string>
#include <string_view>

#include "engine/services/Model.h"

namespace arstage {

ModelLoadResult LoadObjModel(const std::string& objPath, const ModelLoadOptions& options = {});
// The same from the bytes of an OBJ file already in memory. `name` is the model's name
// (and its label in messages); material and texture files are looked up in `folder` as
// above, and with no folder none is read (each one named is a warning, as if missing).
ModelLoadResult LoadObjModelBytes(std::string_view bytes, const std::string& name, const std::string& folder = {},
                                  const ModelLoadOptions& options = {});

}  // namespace arstage
