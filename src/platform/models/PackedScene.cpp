/*
 * Turns the bytes of a binary glTF file into an engine Model, with limits on file size, vertices
 * and triangles. Both public entry points end in Load, which parses the bytes with tinygltf and
 * hands the parsed file to a Converter; pictures are decoded during the parse, through a callback.
 * Converter walks the node tree from the scene's roots and pulls in meshes, then their materials,
 * then textures, only as nodes refer to them, mirroring x on the way. Hard errors return an empty
 * model with a message, while smaller losses such as a bad picture are collected as warnings.
 */
#include "engine/services/PackedScene.h"

#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "engine/Debug.h"

namespace arstage {

namespace {

// Passed through tinygltf as a raw pointer. It points at the caller's options and at the warnings
// list inside the result, so both must stay in place until parsing is over.
struct LoadContext {
  const PackedSceneOptions* options = nullptr;
  std::vector<std::string>* warnings = nullptr;
};

// Pictures go through our own loader so that its size guard applies.
bool LoadImage(tinygltf::Image* image, const int index, std::string* /*err*/, std::string* /*warn*/, int, int,
               const unsigned char* bytes, int size, void* user) {
  auto* ctx = static_cast<LoadContext*>(user);
  // Returning true without pixels lets the parse go on; TextureOf later finds no usable size and
  // gives the material texture index -1.
  if (!ctx->options->loadTextures) return true;
  // A negative size is clamped to 0, because the cast would otherwise turn it into an enormous
  // span length.
  ImageLoadResult r =
      LoadImageBytes(std::span<const uint8_t>(bytes, static_cast<size_t>(std::max(size, 0))), ctx->options->image);
  if (!r.ok) {
    // A bad picture costs the texture, not the model.
    ctx->warnings->push_back("image " + std::to_string(index) + ": " + r.error);
    // The zero size is the mark of failure that TextureOf tests, and returning false here would
    // make tinygltf treat the picture as a load error.
    image->width = image->height = 0;
    image->image.clear();
    return true;
  }
  image->width = r.image.width;
  image->height = r.image.height;
  // TextureOf accepts only 4 components of 8 bits, so these two values must match the RGBA layout
  // that is moved in below.
  image->component = 4;
  image->bits = 8;
  image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  image->image = std::move(r.image.rgba);
  return true;
}

// Every path is reported as missing, so looking up an external URI finds no file on disk.
bool NoFileExists(const std::string&, void*) { return false; }
std::string KeepPath(const std::string& p, void*) { return p; }
// The reason is appended, not assigned, so that messages tinygltf has already gathered in the same
// string survive.
bool RefuseRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
  if (err) *err += "external file \"" + path + "\" refused: a packed scene must be self-contained\n";
  return false;
}
bool RefuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing refused\n";
  return false;
}

// Holds references only, so the parsed file, the options and the result must outlive it. The
// caches and totals are never reset, which makes one object good for one Run. A method that fails
// has already put its message in the result, and its callers just pass the failure up.
class Converter {
 public:
  Converter(const tinygltf::Model& g, const PackedSceneOptions& o, ModelLoadResult& r) : g_(g), o_(o), r_(r) {}

  bool Run() {
    // A required extension means the file cannot be shown properly without it, so an unknown one
    // ends the load. Extensions that are merely used are not looked at here.
    for (const std::string& ext : g_.extensionsRequired)
      if (ext != "KHR_materials_unlit" && ext != "KHR_texture_transform")
        return Error("the file requires the unsupported extension " + ext);

    std::vector<int> roots;
    if (!g_.scenes.empty()) {
      // An absent or out-of-range default scene falls back to scene 0, which exists because the
      // list is not empty.
      int s = g_.defaultScene >= 0 && g_.defaultScene < static_cast<int>(g_.scenes.size()) ? g_.defaultScene : 0;
      roots = g_.scenes[s].nodes;
    } else {
      // Without scenes, the roots are the nodes that are nobody's child. If node 0 has child 1 and
      // node 2 stands alone, the roots are 0 and 2. If each node is some node's child, the list
      // stays empty and is reported below.
      std::set<int> children;
      for (const auto& n : g_.nodes) children.insert(n.children.begin(), n.children.end());
      for (int i = 0; i < static_cast<int>(g_.nodes.size()); ++i)
        if (!children.count(i)) roots.push_back(i);
    }
    // AddNode indexes the node list without a check of its own, so root indices are tested here
    // and child indices in its loop.
    for (int i : roots)
      if (i < 0 || i >= static_cast<int>(g_.nodes.size())) return Error("scene names a node that does not exist");

    Model& m = r_.model;
    // With a root name, only that root's subtree is converted, and the first match wins if several
    // roots share the name. AddNode stores a node before its children, so the chosen root becomes
    // model node 0.
    if (!o_.rootName.empty()) {
      int found = -1;
      for (int i : roots)
        if (g_.nodes[i].name == o_.rootName) {
          found = i;
          break;
        }
      if (found < 0) return Error("no root node named \"" + o_.rootName + "\"");
      m.name = o_.rootName;
      if (AddNode(found, 0) < 0) return false;
    } else {
      if (roots.empty()) return Error("the scene has no nodes");
      // The made-up parent takes index 0 before any AddNode call, so here too node 0 is the top of
      // the tree, even if the scene has a single root.
      ModelNode top;
      top.name = "scene";
      m.nodes.push_back(top);
      m.name = "scene";
      for (int i : roots) {
        int child = AddNode(i, 0);
        if (child < 0) return false;
        m.nodes[0].children.push_back(child);
      }
    }
    // Tested after the walk, since a mesh may have lost its points, lines or incomplete triangles
    // by then. Bounds are computed last because they need the finished nodes and meshes.
    if (m.TriangleCount() == 0) return Error("the model has no triangles");
    ComputeModelBounds(m);
    return true;
  }

 private:
  // Returns false so that bool methods can return the call directly. Methods with another result
  // type use the comma operator, as in "return Error(...), -1", to store the message and still
  // return their own failure value.
  bool Error(const std::string& e) {
    r_.error = e;
    return false;
  }

  // Engine space from glTF's right-handed space: mirror x.
  static Vector3 P(const double* v) {
    return {static_cast<float>(-v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
  }

  // Converts one glTF node and its subtree depth first, and returns the node's index in the model
  // or -1 on failure. The two index spaces differ: a glTF node reached through two parents is
  // converted twice and gets two model indices.
  int AddNode(int gi, int depth) {
    // Limits the recursion, and so the stack used, even for a long chain of nodes without a loop.
    if (depth > 256) return Error("the node tree is too deep (or loops)"), -1;
    if (onPath_.count(gi)) return Error("the node tree loops"), -1;
    onPath_.insert(gi);
    const tinygltf::Node& gn = g_.nodes[gi];
    ModelNode node;
    node.name = gn.name;
    // A full matrix takes precedence over separate translation, rotation and scale. Fields of any
    // other length are ignored and leave the node's defaults.
    if (gn.matrix.size() == 16) {
      if (!DecomposeMatrix(gn.matrix, node)) return -1;
    } else {
      if (gn.translation.size() == 3) node.position = P(gn.translation.data());
      // Mirroring x keeps the quaternion's x and w and negates y and z: a turn about the x axis
      // looks the same in the mirror, while turns about y and z run the other way. Scale has no
      // direction, so it is copied unchanged.
      if (gn.rotation.size() == 4)
        node.rotation = Quaternion(static_cast<float>(gn.rotation[0]), static_cast<float>(-gn.rotation[1]),
                                   static_cast<float>(-gn.rotation[2]), static_cast<float>(gn.rotation[3]))
                            .Normalized();
      if (gn.scale.size() == 3)
        node.scale = {static_cast<float>(gn.scale[0]), static_cast<float>(gn.scale[1]),
                      static_cast<float>(gn.scale[2])};
    }
    // Large doubles can become infinite when narrowed to float, so the test is made on the
    // converted values.
    if (!Finite(node.position) || !Finite(node.scale) || !std::isfinite(node.rotation.w))
      return Error("node \"" + gn.name + "\" has a transform that is not finite"), -1;
    if (gn.mesh >= 0) {
      if (gn.mesh >= static_cast<int>(g_.meshes.size())) return Error("node names a mesh that does not exist"), -1;
      auto meshes = MeshesOf(gn.mesh);
      if (!meshes) return -1;
      node.meshes = *meshes;
    }
    // The index is taken before the recursion, because the children append their own nodes to the
    // same vector.
    int index = static_cast<int>(r_.model.nodes.size());
    r_.model.nodes.push_back(node);
    for (int c : gn.children) {
      if (c < 0 || c >= static_cast<int>(g_.nodes.size())) return Error("node names a child that does not exist"), -1;
      int child = AddNode(c, depth + 1);
      if (child < 0) return -1;
      // Looked up by index each time: the recursive call may have reallocated the vector, which
      // would leave a kept reference dangling.
      r_.model.nodes[index].children.push_back(child);
    }
    // Only nodes on the current path count as a loop. Taking this one off again allows a later
    // sibling branch to refer to it.
    onPath_.erase(gi);
    return index;
  }

  static bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

  bool DecomposeMatrix(const std::vector<double>& a, ModelNode& node) {
    // Mirror: M' = S M S with S = diag(-1, 1, 1); element (row, col) flips sign when
    // exactly one of row and col is 0.
    Matrix4x4 m;
    // glTF stores matrices by column, hence col * 4 + row. Translation x is at row 0, column 3, so
    // it changes sign, while element (0, 0) and the y and z translations keep theirs.
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) {
        double v = a[col * 4 + row];
        if ((row == 0) != (col == 0)) v = -v;
        m.At(row, col) = static_cast<float>(v);
      }
    node.position = {m.At(0, 3), m.At(1, 3), m.At(2, 3)};
    Vector3 cx{m.At(0, 0), m.At(1, 0), m.At(2, 0)}, cy{m.At(0, 1), m.At(1, 1), m.At(2, 1)},
        cz{m.At(0, 2), m.At(1, 2), m.At(2, 2)};
    // The length of each column is the scale along that axis; dividing it out later leaves a pure
    // rotation, provided the columns are perpendicular.
    Vector3 s{cx.Magnitude(), cy.Magnitude(), cz.Magnitude()};
    // A negative determinant means the matrix itself mirrors, which no quaternion can express, so
    // the flip goes into the x scale. Columns (-2,0,0), (0,3,0), (0,0,1) give scale (-2, 3, 1),
    // and the division then yields the identity rotation.
    if (Vector3::Dot(Vector3::Cross(cx, cy), cz) < 0) s.x = -s.x;
    // Written as a negated "greater than" so that NaN also lands here and skips the division; the
    // finite check in AddNode then rejects it.
    if (!(std::fabs(s.x) > 1e-12f && s.y > 1e-12f && s.z > 1e-12f)) {
      node.scale = s;
      return true;  // degenerate scale: keep identity rotation
    }
    cx = cx / s.x, cy = cy / s.y, cz = cz / s.z;
    // Rotation matrix columns -> quaternion.
    float m00 = cx.x, m11 = cy.y, m22 = cz.z;
    float tr = m00 + m11 + m22;
    Quaternion q;
    // Each branch divides by a component known to be large, which avoids dividing by almost zero.
    // The identity has trace 3, so k = 4 and w = 1. A half turn about x has diagonal (1, -1, -1)
    // and trace -1, so the next branch runs with k = 4, x = 1 and w = 0.
    if (tr > 0) {
      float k = std::sqrt(tr + 1.0f) * 2;
      q = {(cy.z - cz.y) / k, (cz.x - cx.z) / k, (cx.y - cy.x) / k, 0.25f * k};
    } else if (m00 > m11 && m00 > m22) {
      float k = std::sqrt(1.0f + m00 - m11 - m22) * 2;
      q = {0.25f * k, (cy.x + cx.y) / k, (cz.x + cx.z) / k, (cy.z - cz.y) / k};
    } else if (m11 > m22) {
      float k = std::sqrt(1.0f + m11 - m00 - m22) * 2;
      q = {(cy.x + cx.y) / k, 0.25f * k, (cz.y + cy.z) / k, (cz.x - cx.z) / k};
    } else {
      float k = std::sqrt(1.0f + m22 - m00 - m11) * 2;
      q = {(cz.x + cx.z) / k, (cz.y + cy.z) / k, 0.25f * k, (cx.y - cy.x) / k};
    }
    node.rotation = q.Normalized();
    node.scale = s;
    return true;
  }

  // Reads `accessor` as `comps` floats per element (normalized integers scaled to [0,1]).
  bool ReadFloats(int accessorIndex, int comps, std::vector<float>& out, const char* what) {
    if (accessorIndex < 0 || accessorIndex >= static_cast<int>(g_.accessors.size()))
      return Error(std::string(what) + ": accessor does not exist");
    const tinygltf::Accessor& acc = g_.accessors[accessorIndex];
    if (acc.sparse.isSparse) return Error(std::string(what) + ": sparse accessors are not supported");
    // The component count must match exactly, since the loop below steps through the bytes using
    // comps.
    if (tinygltf::GetNumComponentsInType(static_cast<uint32_t>(acc.type)) != comps)
      return Error(std::string(what) + ": unexpected element type");
    const uint8_t* base = nullptr;
    size_t stride = 0;
    int compSize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(acc.componentType));
    if (compSize <= 0) return Error(std::string(what) + ": unknown component type");
    // View must succeed before the resize and the loop: it bounds the element count and checks the
    // bytes that are read.
    if (!View(acc, static_cast<size_t>(compSize) * comps, base, stride, what)) return false;
    out.resize(acc.count * comps);
    for (size_t i = 0; i < acc.count; ++i) {
      const uint8_t* e = base + i * stride;
      for (int c = 0; c < comps; ++c) {
        const uint8_t* p = e + c * compSize;
        float v;
        switch (acc.componentType) {
          case TINYGLTF_COMPONENT_TYPE_FLOAT:
            // Copied bytewise because file data need not be aligned for a float.
            std::memcpy(&v, p, 4);
            break;
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            v = acc.normalized ? *p / 255.0f : *p;
            break;
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t s;
            std::memcpy(&s, p, 2);
            v = acc.normalized ? s / 65535.0f : s;
            break;
          }
          case TINYGLTF_COMPONENT_TYPE_BYTE:
            // Signed values have one more step below zero than above: -128 / 127 is about -1.008,
            // so the result is clamped to -1.
            v = acc.normalized ? std::max(*reinterpret_cast<const int8_t*>(p) / 127.0f, -1.0f)
                               : *reinterpret_cast<const int8_t*>(p);
            break;
          case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t s;
            std::memcpy(&s, p, 2);
            v = acc.normalized ? std::max(s / 32767.0f, -1.0f) : s;
            break;
          }
          default:
            return Error(std::string(what) + ": unsupported component type");
        }
        out[i * comps + c] = v;
      }
    }
    return true;
  }

  // Widens 1, 2 or 4 byte indices to 32 bits. Whether they fit the vertex list is not known here;
  // MeshesOf checks that afterwards.
  bool ReadIndices(int accessorIndex, std::vector<uint32_t>& out) {
    if (accessorIndex < 0 || accessorIndex >= static_cast<int>(g_.accessors.size()))
      return Error("indices: accessor does not exist");
    const tinygltf::Accessor& acc = g_.accessors[accessorIndex];
    if (acc.sparse.isSparse) return Error("indices: sparse accessors are not supported");
    if (acc.type != TINYGLTF_TYPE_SCALAR) return Error("indices: not scalars");
    int compSize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(acc.componentType));
    if (compSize != 1 && compSize != 2 && compSize != 4) return Error("indices: unsupported component type");
    const uint8_t* base = nullptr;
    size_t stride = 0;
    if (!View(acc, static_cast<size_t>(compSize), base, stride, "indices")) return false;
    out.resize(acc.count);
    for (size_t i = 0; i < acc.count; ++i) {
      const uint8_t* p = base + i * stride;
      uint32_t v = 0;
      if (compSize == 1)
        v = *p;
      else if (compSize == 2) {
        uint16_t s;
        std::memcpy(&s, p, 2);
        v = s;
      } else
        std::memcpy(&v, p, 4);
      out[i] = v;
    }
    return true;
  }

  // Where an accessor's elements start, with every byte checked to lie in its buffer.
  bool View(const tinygltf::Accessor& acc, size_t elemSize, const uint8_t*& base, size_t& stride, const char* what) {
    // Vertex and index accessors share this coarse bound, which is why it is three times the
    // vertex limit: with a limit of 1000, up to 3003 elements pass. The exact vertex and triangle
    // limits are applied in MeshesOf.
    if (acc.count > o_.maxVertices * 3 + 3) return Error(std::string(what) + ": absurd element count");
    if (acc.bufferView < 0 || acc.bufferView >= static_cast<int>(g_.bufferViews.size()))
      return Error(std::string(what) + ": accessor without data");
    const tinygltf::BufferView& bv = g_.bufferViews[acc.bufferView];
    if (bv.buffer < 0 || bv.buffer >= static_cast<int>(g_.buffers.size()))
      return Error(std::string(what) + ": buffer does not exist");
    const auto& data = g_.buffers[bv.buffer].data;
    // A byte stride of 0 means the elements are tightly packed.
    stride = bv.byteStride ? bv.byteStride : elemSize;
    if (stride < elemSize) return Error(std::string(what) + ": stride shorter than an element");
    uint64_t start = static_cast<uint64_t>(bv.byteOffset) + acc.byteOffset;
    // The last element needs no padding after it. Three 12-byte elements with stride 16 need 16 *
    // 2 + 12 = 44 bytes, not 48.
    uint64_t need = acc.count == 0 ? 0 : static_cast<uint64_t>(stride) * (acc.count - 1) + elemSize;
    // The accessor has to fit its view as well as the buffer, because a view can itself claim more
    // bytes than the buffer holds.
    if (acc.byteOffset + need > bv.byteLength || start + need > data.size())
      return Error(std::string(what) + ": accessor reaches past its buffer");
    base = data.data() + start;
    return true;
  }

  // Converts each triangle primitive of a glTF mesh to a model mesh of its own and returns their
  // indices. An empty list is a valid result when the primitives were skipped; nullopt means
  // failure.
  std::optional<std::vector<int>> MeshesOf(int gm) {
    // Nodes that share a glTF mesh share the converted meshes, and its vertices and triangles
    // count once towards the limits.
    if (auto it = meshCache_.find(gm); it != meshCache_.end()) return it->second;
    std::vector<int> out;
    const tinygltf::Mesh& mesh = g_.meshes[gm];
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
      const tinygltf::Primitive& prim = mesh.primitives[p];
      // glTF treats a primitive without a mode as a triangle list.
      int mode = prim.mode < 0 ? TINYGLTF_MODE_TRIANGLES : prim.mode;
      if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
          mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        r_.warnings.push_back("mesh \"" + mesh.name + "\": points and lines are skipped");
        continue;
      }
      auto pos = prim.attributes.find("POSITION");
      if (pos == prim.attributes.end()) {
        r_.warnings.push_back("mesh \"" + mesh.name + "\": a primitive without positions is skipped");
        continue;
      }
      ModelMesh out1;
      // The suffix is the primitive's position in the file, so skipped primitives leave gaps in
      // the numbering.
      out1.name = mesh.primitives.size() > 1 ? mesh.name + "_" + std::to_string(p) : mesh.name;
      std::vector<float> f;
      if (!ReadFloats(pos->second, 3, f, "POSITION")) return std::nullopt;
      size_t n = f.size() / 3;
      // The total runs over the whole file, so many small meshes cannot slip past the limit
      // together.
      vertices_ += n;
      if (vertices_ > o_.maxVertices)
        return Error(std::to_string(vertices_) + " vertices is more than the allowed " +
                     std::to_string(o_.maxVertices)),
               std::nullopt;
      out1.positions.resize(n);
      for (size_t i = 0; i < n; ++i) out1.positions[i] = {-f[i * 3], f[i * 3 + 1], f[i * 3 + 2]};
      if (auto it = prim.attributes.find("NORMAL"); it != prim.attributes.end()) {
        if (!ReadFloats(it->second, 3, f, "NORMAL")) return std::nullopt;
        if (f.size() / 3 != n) return Error("NORMAL count differs from POSITION count"), std::nullopt;
        out1.normals.resize(n);
        for (size_t i = 0; i < n; ++i) out1.normals[i] = {-f[i * 3], f[i * 3 + 1], f[i * 3 + 2]};
      } else {
        // Keeps the normals as long as the positions even when the file has none. Missing texture
        // coordinates, by contrast, leave an empty list.
        out1.normals.assign(n, Vector3{});
      }
      if (auto it = prim.attributes.find("TEXCOORD_0"); it != prim.attributes.end()) {
        if (!ReadFloats(it->second, 2, f, "TEXCOORD_0")) return std::nullopt;
        if (f.size() / 2 != n) return Error("TEXCOORD_0 count differs from POSITION count"), std::nullopt;
        out1.uvs.resize(n);
        for (size_t i = 0; i < n; ++i) out1.uvs[i] = {f[i * 2], f[i * 2 + 1]};  // glTF: origin top-left already
      }
      std::vector<uint32_t> idx;
      // Without indices the vertices are used in order, so the code below can treat both forms
      // alike.
      if (prim.indices >= 0) {
        if (!ReadIndices(prim.indices, idx)) return std::nullopt;
      } else {
        idx.resize(n);
        for (size_t i = 0; i < n; ++i) idx[i] = static_cast<uint32_t>(i);
      }
      // Checked before triangles are built, so that the stored indices can be used on the vertex
      // arrays. With n = 0 any index fails.
      for (uint32_t v : idx)
        if (v >= n) return Error("mesh \"" + mesh.name + "\": index past the vertex list"), std::nullopt;
      std::vector<uint32_t> tris;
      if (mode == TINYGLTF_MODE_TRIANGLES) {
        // One or two indices left over at the end form no triangle and are dropped.
        for (size_t i = 0; i + 2 < idx.size(); i += 3) tris.insert(tris.end(), {idx[i], idx[i + 1], idx[i + 2]});
      } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // Every second triangle of a strip is wound the other way, so its first two corners are
        // swapped: 0, 1, 2, 3 gives (0,1,2) and (2,1,3).
        for (size_t i = 0; i + 2 < idx.size(); ++i)
          if (i % 2 == 0)
            tris.insert(tris.end(), {idx[i], idx[i + 1], idx[i + 2]});
          else
            tris.insert(tris.end(), {idx[i + 1], idx[i], idx[i + 2]});
      } else {
        // All triangles of a fan share the first index: 0, 1, 2, 3 gives (0,1,2) and (0,2,3).
        for (size_t i = 1; i + 1 < idx.size(); ++i) tris.insert(tris.end(), {idx[0], idx[i], idx[i + 1]});
      }
      // Mirrored on x: reverse each triangle to keep its front side.
      for (size_t i = 0; i + 2 < tris.size(); i += 3) std::swap(tris[i + 1], tris[i + 2]);
      triangles_ += tris.size() / 3;
      if (triangles_ > o_.maxTriangles)
        return Error(std::to_string(triangles_) + " triangles is more than the allowed " +
                     std::to_string(o_.maxTriangles)),
               std::nullopt;
      out1.indices = std::move(tris);
      // -1 is the valid value for "no material", so MaterialOf signals failure with -2.
      out1.material = prim.material >= 0 ? MaterialOf(prim.material) : -1;
      if (prim.material >= 0 && out1.material == -2) return std::nullopt;
      std::string error;
      if (!FinishMesh(out1, &error)) return Error(error), std::nullopt;
      out.push_back(static_cast<int>(r_.model.meshes.size()));
      r_.model.meshes.push_back(std::move(out1));
    }
    meshCache_[gm] = out;
    return out;
  }

  // Returns the model's material index, converting each glTF material on first use. Unused
  // materials never reach the model, so the two numberings can differ.
  int MaterialOf(int gmat) {
    if (gmat >= static_cast<int>(g_.materials.size()))
      return Error("primitive names a material that does not exist"), -2;
    if (auto it = materialCache_.find(gmat); it != materialCache_.end()) return it->second;
    const tinygltf::Material& gm = g_.materials[gmat];
    ModelMaterial m;
    m.name = gm.name;
    const auto& f = gm.pbrMetallicRoughness.baseColorFactor;
    if (f.size() == 4) m.baseColor = Color(float(f[0]), float(f[1]), float(f[2]), float(f[3]));
    m.doubleSided = gm.doubleSided;
    m.unlit = gm.extensions.count("KHR_materials_unlit") > 0;
    if (gm.alphaMode == "BLEND")
      m.alphaMode = ModelAlphaMode::Blend;
    else if (gm.alphaMode == "MASK")
      m.alphaMode = ModelAlphaMode::Mask;
    m.alphaCutoff = static_cast<float>(gm.alphaCutoff);
    int tex = gm.pbrMetallicRoughness.baseColorTexture.index;
    // A bad texture or image index is tolerated and leaves the material without that texture,
    // unlike a bad material index, which fails the load.
    if (tex >= 0 && tex < static_cast<int>(g_.textures.size())) {
      int source = g_.textures[tex].source;
      if (source >= 0 && source < static_cast<int>(g_.images.size())) m.texture = TextureOf(source);
    }
    int index = static_cast<int>(r_.model.materials.size());
    r_.model.materials.push_back(std::move(m));
    materialCache_[gmat] = index;
    return index;
  }

  // Cached by image, not by glTF texture, so textures that share a picture share one model
  // texture. The result -1 is cached as well.
  int TextureOf(int image) {
    if (auto it = textureCache_.find(image); it != textureCache_.end()) return it->second;
    const tinygltf::Image& gi = g_.images[image];
    int index = -1;
    // Turns away pictures that LoadImage skipped or could not decode, and ensures the pixel array
    // really holds width * height * 4 bytes.
    if (gi.width > 0 && gi.height > 0 && gi.component == 4 && gi.bits == 8 &&
        gi.image.size() == static_cast<size_t>(gi.width) * gi.height * 4) {
      ModelTexture t;
      t.source = "image " + std::to_string(image) + (gi.name.empty() ? "" : " \"" + gi.name + "\"");
      t.image.width = gi.width;
      t.image.height = gi.height;
      t.image.rgba = gi.image;
      index = static_cast<int>(r_.model.textures.size());
      r_.model.textures.push_back(std::move(t));
    }
    textureCache_[image] = index;
    return index;
  }

  const tinygltf::Model& g_;
  const PackedSceneOptions& o_;
  ModelLoadResult& r_;
  // The glTF nodes from the current root down to the node being converted.
  std::set<int> onPath_;
  std::map<int, std::vector<int>> meshCache_;
  std::map<int, int> materialCache_, textureCache_;
  uint64_t vertices_ = 0, triangles_ = 0;
};

// Drops a half-built model so that callers never get a partial one, but keeps the warnings
// gathered so far.
ModelLoadResult Fail(ModelLoadResult r, const std::string& what, const std::string& error) {
  r.ok = false;
  r.error = error;
  r.model = Model();
  Debug::LogError("Packed scene load failed: " + what + ": " + error);
  return r;
}

ModelLoadResult Load(std::span<const uint8_t> bytes, const PackedSceneOptions& options, const std::string& what) {
  ModelLoadResult result;
  // 12 bytes is the length of the binary glTF header, which starts with these four characters. The
  // length is tested first, so memcmp has enough to read.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "glTF", 4) != 0)
    return Fail(std::move(result), what, "not a glTF binary file");
  // The second limit is there because tinygltf takes the length as an unsigned int, and a larger
  // size would be cut short by the cast below.
  if (bytes.size() > options.maxFileBytes || bytes.size() > std::numeric_limits<unsigned int>::max())
    return Fail(std::move(result), what,
                "file is larger than the allowed " + std::to_string(options.maxFileBytes) + " bytes");
  tinygltf::TinyGLTF loader;
  LoadContext ctx{&options, &result.warnings};
  loader.SetImageLoader(&LoadImage, &ctx);
  tinygltf::FsCallbacks fs{&NoFileExists, &KeepPath, &RefuseRead, &RefuseWrite, nullptr};
  loader.SetFsCallbacks(fs);
  tinygltf::Model g;
  std::string err, warn;
  bool ok = loader.LoadBinaryFromMemory(&g, &err, &warn, bytes.data(), static_cast<unsigned int>(bytes.size()), "");
  if (!warn.empty()) result.warnings.push_back(warn);
  if (!ok) return Fail(std::move(result), what, err.empty() ? "cannot parse the glTF file" : err);
  Converter c(g, options, result);
  if (!c.Run()) {
    // Copied first, because the move empties result, and a reference to result.error would then no
    // longer hold the message.
    std::string error = result.error;
    return Fail(std::move(result), what, error);
  }
  for (const auto& w : result.warnings) Debug::LogWarning("Packed scene " + what + ": " + w);
  result.ok = true;
  return result;
}

}  // namespace

ModelLoadResult LoadPackedSceneBytes(std::span<const uint8_t> bytes, const PackedSceneOptions& options) {
  return Load(bytes, options, "(memory)");
}

// Checks the size before reading, so an oversized file is never brought into memory; Load repeats
// the test on the bytes actually read.
ModelLoadResult LoadPackedScene(const std::string& path, const PackedSceneOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Fail({}, path, "no such file");
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return Fail({}, path, "cannot read the file size");
  if (size > options.maxFileBytes)
    return Fail({}, path, "file is larger than the allowed " + std::to_string(options.maxFileBytes) + " bytes");
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail({}, path, "cannot read the file");
  return Load(bytes, options, path);
}

}  // namespace arstage
