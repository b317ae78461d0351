/*
 * Builds a Model from OBJ text. Both public loaders check the byte count against the options and
 * pass the text to LoadObjText, which parses it with tinyobj, checks sizes and indices, loads
 * materials and textures, and then builds one node per shape with a mesh for each material it
 * uses. The index check has to stay ahead of the mesh building, which reads the attribute arrays
 * without checks of its own. Errors that end the load go through Fail, while a missing material
 * library or texture becomes a warning in the result.
 */
#include "engine/services/ObjLoader.h"

#include <tiny_obj_loader.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "engine/Debug.h"

namespace fs = std::filesystem;

namespace arstage {

namespace {

// A file named inside `folder`, or an empty path when no such file exists there (or
// there is no folder: a model from memory reads no other file).
fs::path ResolveInside(const fs::path& folder, std::string name, std::string* note) {
  if (folder.empty()) return {};
  for (char& c : name)
    if (c == '\\') c = '/';
  while (!name.empty() && (name.back() == ' ' || name.back() == '\r' || name.back() == '\t')) name.pop_back();
  if (name.empty()) return {};
  // Normalising is done on the text of the path: "tex/../a.png" becomes "a.png", while "../a.png"
  // keeps its leading "..", which the next test looks for.
  fs::path rel = fs::path(name).lexically_normal();
  // The colon test catches drive names such as "C:/tex/a.png", which is a relative path by POSIX
  // rules.
  bool inside = !rel.is_absolute() && !(name.size() > 1 && name[1] == ':') && !rel.empty() && *rel.begin() != "..";
  std::error_code ec;
  if (inside) {
    fs::path p = folder / rel;
    if (fs::is_regular_file(p, ec)) return p;
  } else if (note) {
    *note = "\"" + name + "\" lies outside the model's folder; looking for its file name there";
  }
  // Also reached when the name lies inside the folder but no file is there: "maps/wood.png" is
  // then tried as "wood.png" directly in the folder.
  fs::path bare = folder / fs::path(name).filename();
  if (!fs::path(name).filename().empty() && fs::is_regular_file(bare, ec)) return bare;
  return {};
}

// Lets tinyobj read material libraries through ResolveInside instead of opening the named path
// itself. A library that is not found or cannot be opened is added to the caller's warnings and
// reported to the parser as false.
class FolderMaterialReader : public tinyobj::MaterialReader {
 public:
  FolderMaterialReader(fs::path folder, std::vector<std::string>& warnings)
      : folder_(std::move(folder)), warnings_(warnings) {}
  bool operator()(const std::string& matId, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* matMap, std::string* warn, std::string* err) override {
    std::string note;
    fs::path p = ResolveInside(folder_, matId, &note);
    if (!note.empty()) warnings_.push_back(note);
    if (p.empty()) {
      warnings_.push_back("material library \"" + matId + "\" not found");
      return false;
    }
    std::ifstream in(p);
    if (!in) {
      warnings_.push_back("cannot read material library " + p.string());
      return false;
    }
    tinyobj::LoadMtl(matMap, materials, &in, warn, err);
    return true;
  }

 private:
  fs::path folder_;
  // Refers to the warnings of the caller's result, so the reader must not be used once that result
  // has been moved away.
  std::vector<std::string>& warnings_;
};

// Whether a face of the file, corners c in its own (anticlockwise-front) order, has
// normals that together point to its back. Faces without normals keep their winding.
bool FacesAgainstItsNormals(const ModelMesh& mesh, const uint32_t c[3]) {
  // The three normals are summed, so one odd corner normal is outvoted by the other two. A zero
  // sum, from absent normals or ones that cancel out, gives no direction and leaves the winding
  // alone.
  Vector3 given{};
  for (int k = 0; k < 3; ++k) given = given + mesh.normals[c[k]];
  if (given == Vector3{}) return false;
  const Vector3& a = mesh.positions[c[0]];
  const Vector3& b = mesh.positions[c[1]];
  const Vector3& d = mesh.positions[c[2]];
  // Stored as (a, d, b), the face looks along Cross(d - a, b - a) (see FinishMesh).
  Vector3 wound = Vector3::Cross(d - a, b - a);
  // Example, already mirrored: a (0,0,0), b (-1,0,0), d (0,1,0) give wound (0,0,1). Normals
  // summing to (0,0,3) give 3, so the winding stays; a sum of (0,0,-3) gives -3 and the face is
  // turned.
  return Vector3::Dot(wound, given) < 0;
}

// Takes the result by value and hands it back, so warnings gathered so far reach the caller. The
// model in it may be half built, so ok has to be tested first. These warnings are not logged here,
// as that happens at the end of a successful load.
ModelLoadResult Fail(ModelLoadResult r, const std::string& path, const std::string& error) {
  r.ok = false;
  r.error = error;
  Debug::LogError("OBJ load failed: " + path + ": " + error);
  return r;
}

// Parses the text of an OBJ file. `label` names it in messages (its path, when it has
// one); `folder` is where its material and texture files may be, none when empty.
ModelLoadResult LoadObjText(std::string text, const std::string& label, const std::string& modelName,
                            const fs::path& folder, const ModelLoadOptions& options) {
  ModelLoadResult result;
  // The parser drops backslashes from "mtllib" names; Windows exporters write
  // "mtllib .\model.mtl", so they become separators first.
  for (size_t at = 0; (at = text.find("mtllib", at)) != std::string::npos; at += 6) {
    // The word counts as a statement just at the start of a line, so an object called "old_mtllib"
    // keeps its text. The loop below stops at either line-end character and leaves the following
    // lines as they are.
    if (at != 0 && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
    for (size_t i = at; i < text.size() && text[i] != '\n' && text[i] != '\r'; ++i)
      if (text[i] == '\\') text[i] = '/';
  }
  std::istringstream in(std::move(text));

  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  FolderMaterialReader reader(folder, result.warnings);
  // The last two arguments ask for triangulated faces and for no fallback vertex colours. The mesh
  // building relies on the first.
  bool parsed = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, &reader, true, false);
  if (!parsed) return Fail(std::move(result), label, err.empty() ? "cannot parse the OBJ file" : err);
  // Split so that each message becomes a warning of its own. They follow the ones the material
  // reader added during the parse.
  if (!warn.empty()) {
    std::istringstream lines(warn);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) result.warnings.push_back(line);
  }

  // The attribute arrays are flat floats, three per position or normal and two per texture
  // coordinate. The counts are signed so that comparing them with an index of -1 works as
  // expected.
  const int64_t vertexCount = static_cast<int64_t>(attrib.vertices.size() / 3);
  const int64_t normalCount = static_cast<int64_t>(attrib.normals.size() / 3);
  const int64_t uvCount = static_cast<int64_t>(attrib.texcoords.size() / 2);

  // Check sizes and every index before building anything.
  uint64_t faces = 0;
  for (const auto& shape : shapes) {
    for (unsigned char fv : shape.mesh.num_face_vertices)
      if (fv != 3) return Fail(std::move(result), label, "a face is not a triangle after triangulation");
    faces += shape.mesh.num_face_vertices.size();
    // Face f is later read from indices f * 3 to f * 3 + 2, which holds just when there are three
    // indices per face.
    if (shape.mesh.indices.size() != shape.mesh.num_face_vertices.size() * 3)
      return Fail(std::move(result), label, "face list is inconsistent");
    for (const tinyobj::index_t& idx : shape.mesh.indices) {
      // A position is required, while -1 means that a corner has no normal or texture coordinate.
      // With 8 vertices, 0 to 7 pass and 8 fails; in a file without normals, -1 is the one normal
      // index accepted.
      if (idx.vertex_index < 0 || idx.vertex_index >= vertexCount || idx.normal_index < -1 ||
          idx.normal_index >= normalCount || idx.texcoord_index < -1 || idx.texcoord_index >= uvCount)
        return Fail(std::move(result), label,
                    "face index out of range in \"" + shape.name + "\" (" + std::to_string(vertexCount) +
                        " vertices, " + std::to_string(uvCount) + " texture coordinates, " +
                        std::to_string(normalCount) + " normals)");
    }
  }
  // Also reached by files that hold only points or lines, since those add nothing to the face
  // count.
  if (faces == 0) return Fail(std::move(result), label, "the model has no faces");
  if (faces > options.maxTriangles)
    return Fail(std::move(result), label,
                std::to_string(faces) + " faces is more than the allowed " + std::to_string(options.maxTriangles));
  if (static_cast<uint64_t>(vertexCount) > options.maxVertices)
    return Fail(
        std::move(result), label,
        std::to_string(vertexCount) + " vertices is more than the allowed " + std::to_string(options.maxVertices));

  Model& model = result.model;
  model.name = modelName;

  // Materials and their textures (one picture each, shared when named twice).
  std::map<std::string, int> textureByPath;
  for (const auto& m : materials) {
    ModelMaterial mat;
    mat.name = m.name;
    // The dissolve value becomes alpha: 0.5 gives a half-transparent colour and switches the
    // material to blending, while 1 leaves the default alpha mode.
    mat.baseColor = Color(m.diffuse[0], m.diffuse[1], m.diffuse[2], m.dissolve);
    if (mat.baseColor.a < 1) mat.alphaMode = ModelAlphaMode::Blend;
    if (!m.diffuse_texname.empty() && options.loadTextures) {
      std::string note;
      fs::path tex = ResolveInside(folder, m.diffuse_texname, &note);
      if (!note.empty()) result.warnings.push_back(note);
      if (tex.empty()) {
        result.warnings.push_back("texture \"" + m.diffuse_texname + "\" of material \"" + m.name + "\" not found");
      } else if (auto it = textureByPath.find(tex.string()); it != textureByPath.end()) {
        mat.texture = it->second;
      } else {
        ImageLoadResult img = LoadImageFile(tex.string(), options.image);
        if (!img.ok) {
          result.warnings.push_back("texture of material \"" + m.name + "\": " + img.error);
        } else {
          // The size before the push is the index the new texture gets. On a failed load the
          // material keeps its default texture value.
          mat.texture = static_cast<int>(model.textures.size());
          textureByPath[tex.string()] = mat.texture;
          model.textures.push_back({tex.string(), std::move(img.image)});
        }
      }
    }
    // Added even when its texture failed: the faces refer to materials by position in the parser's
    // list, and skipping one would shift all those after it.
    model.materials.push_back(std::move(mat));
  }

  ModelNode root;
  root.name = model.name;
  // The root goes in first and stays node 0; the shapes below are attached to it by that index.
  model.nodes.push_back(root);
  for (size_t s = 0; s < shapes.size(); ++s) {
    const auto& shape = shapes[s];
    if (shape.mesh.indices.empty()) continue;
    // One mesh per material used by the shape.
    std::map<int, std::vector<size_t>> facesByMaterial;
    for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
      int mat = f < shape.mesh.material_ids.size() ? shape.mesh.material_ids[f] : -1;
      // A face with no material id, or one beyond the list, is grouped under -1, which stands for
      // no material.
      if (mat < 0 || mat >= static_cast<int>(model.materials.size())) mat = -1;
      facesByMaterial[mat].push_back(f);
    }
    ModelNode node;
    node.name = shape.name.empty() ? "shape" + std::to_string(s) : shape.name;
    for (auto& [mat, faceList] : facesByMaterial) {
      ModelMesh mesh;
      // The suffix is the material index plus one, so faces without a material get "_0" and
      // material 0 gets "_1". A shape with a single group keeps the plain node name.
      mesh.name = node.name + (facesByMaterial.size() > 1 ? "_" + std::to_string(mat + 1) : "");
      mesh.material = mat;
      // OBJ corners index position, texture coordinate and normal separately, but a mesh vertex
      // has one index for all three. Each distinct triple becomes a vertex: a cube with 8
      // positions and one normal per side ends up with 24.
      std::map<std::tuple<int, int, int>, uint32_t> unique;
      bool hasNormals = true;
      for (size_t f : faceList) {
        uint32_t corner[3];
        for (int k = 0; k < 3; ++k) {
          const tinyobj::index_t& idx = shape.mesh.indices[f * 3 + k];
          auto key = std::make_tuple(idx.vertex_index, idx.texcoord_index, idx.normal_index);
          // The offered index is used just when the triple is new. Positions, normals and uvs must
          // each grow by one entry in that case, or later indices would no longer match across the
          // arrays.
          auto [it, added] = unique.try_emplace(key, static_cast<uint32_t>(mesh.positions.size()));
          if (added) {
            const float* v = &attrib.vertices[static_cast<size_t>(idx.vertex_index) * 3];
            mesh.positions.push_back({-v[0], v[1], v[2]});
            if (idx.normal_index >= 0) {
              const float* n = &attrib.normals[static_cast<size_t>(idx.normal_index) * 3];
              mesh.normals.push_back({-n[0], n[1], n[2]});
            } else {
              mesh.normals.push_back({});
              hasNormals = false;
            }
            if (idx.texcoord_index >= 0) {
              const float* t = &attrib.texcoords[static_cast<size_t>(idx.texcoord_index) * 2];
              // OBJ counts v from the bottom of the picture and the engine from the top, so 0.25
              // becomes 0.75.
              mesh.uvs.push_back({t[0], 1.0f - t[1]});
            } else {
              mesh.uvs.push_back({});
            }
          }
          corner[k] = it->second;
        }
        // Mirrored on x: reverse the corners to keep the front side in front. A face whose
        // own normals point against its winding is turned round: the normals say which way
        // the publisher's face looks (exporters are loose about winding, and back faces of
        // single-sided materials are culled).
        if (FacesAgainstItsNormals(mesh, corner))
          mesh.indices.insert(mesh.indices.end(), {corner[0], corner[1], corner[2]});
        else
          mesh.indices.insert(mesh.indices.end(), {corner[0], corner[2], corner[1]});
      }
      // Has to wait until the face loop is done, because the winding test there still uses the
      // normals the file did give.
      if (!hasNormals && !mesh.normals.empty())
        for (auto& n : mesh.normals) n = {};  // mixed or absent normals: recompute all from the faces
      std::string error;
      if (!FinishMesh(mesh, &error)) return Fail(std::move(result), label, error);
      node.meshes.push_back(static_cast<int>(model.meshes.size()));
      model.meshes.push_back(std::move(mesh));
    }
    // The node's index is taken just before it is pushed, so the first shape kept becomes node 1.
    model.nodes[0].children.push_back(static_cast<int>(model.nodes.size()));
    model.nodes.push_back(std::move(node));
  }
  ComputeModelBounds(model);
  for (const auto& w : result.warnings) Debug::LogWarning("OBJ " + label + ": " + w);
  result.ok = true;
  return result;
}

}  // namespace

// Loads a model from disk, with its own folder as the place for materials and textures and its
// file name without extension as the model name: "models/chair.obj" gives "chair". The size is
// checked before reading, so a file over the limit is refused without being brought into memory.
ModelLoadResult LoadObjModel(const std::string& objPath, const ModelLoadOptions& options) {
  ModelLoadResult result;
  std::error_code ec;
  if (!fs::is_regular_file(objPath, ec)) return Fail(std::move(result), objPath, "no such file");
  auto size = fs::file_size(objPath, ec);
  if (ec) return Fail(std::move(result), objPath, "cannot read the file size");
  if (size > options.maxFileBytes)
    return Fail(std::move(result), objPath,
                "file of " + std::to_string(size) + " bytes is larger than the allowed " +
                    std::to_string(options.maxFileBytes));
  std::ifstream file(objPath, std::ios::binary);
  if (!file) return Fail(std::move(result), objPath, "cannot open the file");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  fs::path folder = fs::path(objPath).parent_path();
  // A bare "chair.obj" has no parent path. An empty folder would tell ResolveInside to find
  // nothing, so the current directory is named explicitly.
  if (folder.empty()) folder = ".";
  return LoadObjText(std::move(text), objPath, fs::path(objPath).stem().string(), folder, options);
}

// Loads a model already in memory; the name serves both as the model's name and as the label in
// messages. With an empty folder the geometry still loads, and material libraries it names are
// reported as not found.
ModelLoadResult LoadObjModelBytes(std::string_view bytes, const std::string& name, const std::string& folder,
                                  const ModelLoadOptions& options) {
  if (bytes.size() > options.maxFileBytes)
    return Fail(ModelLoadResult{}, name,
                "model of " + std::to_string(bytes.size()) + " bytes is larger than the allowed " +
                    std::to_string(options.maxFileBytes));
  return LoadObjText(std::string(bytes), name, name, folder, options);
}

}  // namespace arstage
