/*
 * Turns model files into engine meshes, materials and a node list, and later turns that list into
 * scene objects. PreparePackedScene keeps the node tree with its materials and textures, while
 * PrepareCombinedObj flattens the tree into one mesh without a material. Both return a
 * PreparedModel, which InstantiateModel walks from nodes[0]. Nodes, meshes, materials and textures
 * refer to each other by index, so the order of each list must survive the conversion.
 */
#include "drivers/ModelBridge.h"

#include <functional>

#include "drivers/DriverSupport.h"
#include "drivers/MediaBridge.h"
#include "engine/GameObject.h"
#include "engine/services/ObjLoader.h"
#include "engine/services/PackedScene.h"

namespace arstage {

namespace {

void ApplyLimits(const ModelLimits& limits, ModelLoadOptions& options) {
  options.maxTriangles = limits.maxTriangles;
  options.maxVertices = limits.maxVertices;
  options.image.maxSide = limits.maxTextureSide;
}

// The source stays whole, since several nodes may list the same mesh; each call makes a Mesh of
// its own.
std::shared_ptr<Mesh> ToMesh(const ModelMesh& m, const Matrix4x4* bake) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = m.name;
  std::vector<Vector3> positions = m.positions;
  mesh->normals = m.normals;
  if (bake) {
    for (Vector3& p : positions) p = bake->MultiplyPoint3x4(p);
    for (Vector3& n : mesh->normals) n = bake->MultiplyVector(n).Normalized();
  }
  mesh->SetVertices(std::move(positions));
  mesh->uv = m.uvs;
  mesh->triangles.assign(m.indices.begin(), m.indices.end());
  return mesh;
}

std::shared_ptr<Material> ToMaterial(const ModelMaterial& m, const std::vector<std::shared_ptr<Texture2D>>& textures) {
  auto mat = std::make_shared<Material>(m.unlit ? Shaders::UNLIT : Shaders::STANDARD, m.name);
  mat->color = m.baseColor;
  // A texture index outside the list, such as -1, leaves the material without a texture; so does a
  // slot whose picture was empty.
  if (m.texture >= 0 && m.texture < static_cast<int>(textures.size())) mat->mainTexture = textures[m.texture];
  mat->SetFloat("_Cull", m.doubleSided ? 0.0f : 2.0f);
  if (m.alphaMode == ModelAlphaMode::Blend) mat->SetFloat("_Mode", 3);
  if (m.alphaMode == ModelAlphaMode::Mask) mat->SetFloat("_Cutoff", m.alphaCutoff);
  return mat;
}

}  // namespace

std::shared_ptr<PreparedModel> PreparePackedScene(const std::string& path, const ModelLimits& limits,
                                                  std::string* error) {
  PackedSceneOptions options;
  ApplyLimits(limits, options);
  options.rootName = "default";
  ModelLoadResult r = LoadPackedScene(path, options);
  if (!r.ok) {
    if (error) *error = r.error;
    return nullptr;
  }
  Model& model = r.model;
  auto out = std::make_shared<PreparedModel>();
  out->name = model.name.empty() ? "default" : model.name;
  out->triangles = model.TriangleCount();
  std::vector<std::shared_ptr<Texture2D>> textures;
  for (ModelTexture& t : model.textures) {
    DecodedPicture p;
    p.width = t.image.width;
    p.height = t.image.height;
    p.rgba = std::move(t.image.rgba);
    // An empty picture still takes a slot as null, so later indices keep their place: if picture 0
    // is empty, a material naming texture 1 still gets the second one.
    textures.push_back(p.width > 0 && p.height > 0 ? MakeTexture(std::move(p), t.source) : nullptr);
  }
  for (const ModelMaterial& m : model.materials) out->materials.push_back(ToMaterial(m, textures));
  for (const ModelNode& n : model.nodes) {
    PreparedNode node;
    node.name = n.name;
    node.position = n.position;
    node.rotation = n.rotation;
    node.scale = n.scale;
    node.children = n.children;
    for (int mi : n.meshes)
      if (mi >= 0 && mi < static_cast<int>(model.meshes.size()))
        node.meshes.push_back({ToMesh(model.meshes[mi], nullptr), model.meshes[mi].material});
    out->nodes.push_back(std::move(node));
  }
  // A model without nodes still gets a root, which keeps nodes[0] valid for the line below and for
  // InstantiateModel.
  if (out->nodes.empty()) out->nodes.push_back(PreparedNode{"default", {}, {}, Vector3::One(), {}, {}});
  out->nodes[0].name = "default";
  return out;
}

std::shared_ptr<PreparedModel> PrepareCombinedObj(const std::string& path, const ModelLimits& limits,
                                                  std::string* error) {
  ModelLoadOptions options;
  ApplyLimits(limits, options);
  options.loadTextures = false;
  ModelLoadResult r = LoadObjModel(path, options);
  if (!r.ok) {
    if (error) *error = r.error;
    return nullptr;
  }
  const Model& model = r.model;
  // Every mesh moved into the root's space and joined into one.
  ModelMesh combined;
  std::vector<bool> seen(model.nodes.size(), false);
  std::function<void(int, const Matrix4x4&)> walk = [&](int index, const Matrix4x4& m) {
    if (seen[index]) return;  // a node listed twice would be joined twice
    seen[index] = true;
    const ModelNode& node = model.nodes[index];
    for (int mi : node.meshes) {
      if (mi < 0 || mi >= static_cast<int>(model.meshes.size())) continue;
      const ModelMesh& src = model.meshes[mi];
      // Indices in each source mesh count from its own first vertex, so they move up by the
      // vertices already joined: after a mesh of 4 vertices, index 2 becomes 6. base must be read
      // before this mesh's vertices are added.
      uint32_t base = static_cast<uint32_t>(combined.positions.size());
      for (size_t i = 0; i < src.positions.size(); ++i) {
        combined.positions.push_back(m.MultiplyPoint3x4(src.positions[i]));
        // Missing normals and uvs are filled in, so that all three lists stay the same length and
        // one index fits them all.
        combined.normals.push_back(i < src.normals.size() ? m.MultiplyVector(src.normals[i]).Normalized()
                                                          : Vector3::Up());
        combined.uvs.push_back(i < src.uvs.size() ? src.uvs[i] : Vector2{});
      }
      for (uint32_t idx : src.indices) combined.indices.push_back(base + idx);
    }
    for (int c : node.children)
      if (c > 0 && c < static_cast<int>(model.nodes.size())) walk(c, m * model.nodes[c].LocalMatrix());
  };
  // The walk starts with the identity, so the root's own transform is left out and the vertices
  // end up in the root's space. Nodes that cannot be reached from node 0 are not joined.
  if (!model.nodes.empty()) walk(0, Matrix4x4::Identity());
  auto out = std::make_shared<PreparedModel>();
  out->name = model.name.empty() ? "obj" : model.name;
  out->triangles = combined.TriangleCount();
  PreparedNode root;
  root.name = out->name;
  // Without vertices the root stays but holds no mesh. The material index -1 makes
  // InstantiateModel give the mesh a new STANDARD material.
  if (!combined.positions.empty()) {
    combined.name = out->name;
    root.meshes.push_back({ToMesh(combined, nullptr), -1});
  }
  out->nodes.push_back(std::move(root));
  return out;
}

GameObject* InstantiateModel(const PreparedModel& model, Transform* parent) {
  if (model.nodes.empty()) return nullptr;
  std::vector<bool> seen(model.nodes.size(), false);
  std::function<GameObject*(int, Transform*, bool)> make = [&](int index, Transform* under,
                                                               bool isRoot) -> GameObject* {
    // Each node is made once, under the first parent that reaches it; this also ends the recursion
    // when children form a loop.
    if (seen[index]) return nullptr;
    seen[index] = true;
    const PreparedNode& node = model.nodes[index];
    GameObject* g = GameObject::Create(node.name, under);
    // The root keeps the pose it is created with, leaving its placement to the caller.
    if (!isRoot) {
      g->transform()->localPosition = node.position;
      g->transform()->localRotation = node.rotation;
      g->transform()->localScale = node.scale;
    }
    auto attach = [&](GameObject* holder, const PreparedMesh& pm) {
      holder->AddComponent<MeshFilter>()->mesh = pm.mesh;
      auto* r = holder->AddComponent<MeshRenderer>();
      if (pm.material >= 0 && pm.material < static_cast<int>(model.materials.size()))
        r->sharedMaterial = model.materials[pm.material];
      else
        r->sharedMaterial = std::make_shared<Material>(Shaders::STANDARD, "Default");
    };
    // A single mesh sits on the node itself; several get a child object each, so every MeshFilter
    // is paired with its own renderer.
    if (node.meshes.size() == 1) {
      attach(g, node.meshes[0]);
    } else {
      for (const PreparedMesh& pm : node.meshes)
        attach(GameObject::Create(pm.mesh ? pm.mesh->name : "mesh", g->transform()), pm);
    }
    for (int c : node.children)
      if (c > 0 && c < static_cast<int>(model.nodes.size())) make(c, g->transform(), false);
    return g;
  };
  return make(0, parent, true);
}

}  // namespace arstage
