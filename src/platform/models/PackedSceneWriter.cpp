// Writes a Model as a glTF 2.0 binary: the reverse of the loader's conversion
// (x mirrored back to glTF's right-handed space, triangles reversed back).
#include <stb_image_write.h>
#include <tiny_gltf.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/services/PackedScene.h"

namespace arstage {

namespace {

// Packs pictures, vertices and indices into the single buffer that a binary glTF file carries, and
// returns the index of each view or accessor it adds. The glTF model is only referenced and must
// outlive the builder.
class Builder {
 public:
  explicit Builder(tinygltf::Model& g) : g_(g) {
    g_.buffers.resize(1);
    g_.asset.version = "2.0";
    g_.asset.generator = "ARStage Player";
  }

  int AddView(const void* data, size_t bytes, int target) {
    // Pads to a multiple of 4 first, as glTF wants accessor data aligned to its component size.
    // After a 10-byte PNG, for example, the next view starts at 12. The offset must therefore be
    // taken after the padding and before the insert.
    auto& buf = g_.buffers[0].data;
    while (buf.size() % 4) buf.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = buf.size();
    v.byteLength = bytes;
    v.target = target;
    const auto* p = static_cast<const uint8_t*>(data);
    buf.insert(buf.end(), p, p + bytes);
    g_.bufferViews.push_back(v);
    return static_cast<int>(g_.bufferViews.size() - 1);
  }

  // Gives each accessor a tightly packed view of its own, so its offset is 0 and no stride is set.
  // The data must hold count * comps components: 10 positions of 3 floats take 120 bytes.
  int AddAccessor(const void* data, size_t count, int type, int comps, int componentType, int target,
                  std::vector<double> min = {}, std::vector<double> max = {}) {
    size_t compSize =
        componentType == TINYGLTF_COMPONENT_TYPE_FLOAT || componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT ? 4 : 2;
    tinygltf::Accessor a;
    a.bufferView = AddView(data, count * comps * compSize, target);
    a.byteOffset = 0;
    a.componentType = componentType;
    a.count = count;
    a.type = type;
    a.minValues = std::move(min);
    a.maxValues = std::move(max);
    g_.accessors.push_back(a);
    return static_cast<int>(g_.accessors.size() - 1);
  }

 private:
  tinygltf::Model& g_;
};

// Receives encoded PNG bytes from stb_image_write. It appends, so output delivered in several
// pieces would still be joined in order.
void PngToVector(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

bool WritePackedScene(const Model& model, const std::string& path, std::string* error, const std::string& rootName) {
  auto fail = [&](const std::string& e) {
    if (error) *error = e;
    return false;
  };
  if (model.nodes.empty()) return fail("the model has no nodes");
  tinygltf::Model g;
  Builder b(g);

  // Writes exactly one image and one texture per model texture, in order, so the texture indices
  // in the materials stay valid unchanged. Materials and nodes keep their order below for the same
  // reason.
  for (const ModelTexture& t : model.textures) {
    std::vector<uint8_t> png;
    if (t.image.Empty() || !stbi_write_png_to_func(&PngToVector, &png, t.image.width, t.image.height, 4,
                                                   t.image.rgba.data(), t.image.width * 4))
      return fail("cannot encode texture " + t.source);
    tinygltf::Image img;
    // An image stored in a buffer view has no file name to tell its format, so the type must be
    // stated.
    img.mimeType = "image/png";
    img.bufferView = b.AddView(png.data(), png.size(), 0);
    g.images.push_back(img);
    tinygltf::Texture tex;
    tex.source = static_cast<int>(g.images.size() - 1);
    g.textures.push_back(tex);
  }
  for (const ModelMaterial& m : model.materials) {
    tinygltf::Material gm;
    gm.name = m.name;
    gm.pbrMetallicRoughness.baseColorFactor = {m.baseColor.r, m.baseColor.g, m.baseColor.b, m.baseColor.a};
    // glTF assumes fully metallic when the factor is absent, so 0 is set explicitly to keep
    // surfaces from looking like metal in other viewers.
    gm.pbrMetallicRoughness.metallicFactor = 0;
    gm.pbrMetallicRoughness.roughnessFactor = 1;
    if (m.texture >= 0) gm.pbrMetallicRoughness.baseColorTexture.index = m.texture;
    gm.doubleSided = m.doubleSided;
    gm.alphaMode = m.alphaMode == ModelAlphaMode::Blend  ? "BLEND"
                   : m.alphaMode == ModelAlphaMode::Mask ? "MASK"
                                                         : "OPAQUE";
    gm.alphaCutoff = m.alphaCutoff;
    g.materials.push_back(gm);
  }

  for (const ModelNode& n : model.nodes) {
    tinygltf::Node gn;
    gn.name = n.name;
    // The same mirror as in the loader. Applying it twice restores the original, so position x and
    // rotation y and z simply change sign again.
    gn.translation = {-n.position.x, n.position.y, n.position.z};
    gn.rotation = {n.rotation.x, -n.rotation.y, -n.rotation.z, n.rotation.w};
    gn.scale = {n.scale.x, n.scale.y, n.scale.z};
    gn.children = n.children;
    // A glTF node can name only one mesh, so the node's meshes become primitives of one new mesh.
    // A model mesh used by several nodes is written once for each of them.
    if (!n.meshes.empty()) {
      tinygltf::Mesh gm;
      gm.name = n.name;
      for (int mi : n.meshes) {
        if (mi < 0 || mi >= static_cast<int>(model.meshes.size())) return fail("node names a mesh that does not exist");
        const ModelMesh& mesh = model.meshes[mi];
        std::vector<float> pos, nor, uv;
        // Starts inverted so that the first vertex replaces both corners. The bounds are taken
        // from the mirrored positions, since glTF requires a POSITION accessor to state the range
        // of the stored values.
        Vector3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
          Vector3 p{-mesh.positions[i].x, mesh.positions[i].y, mesh.positions[i].z};
          pos.insert(pos.end(), {p.x, p.y, p.z});
          mn = Vector3::Min(mn, p);
          mx = Vector3::Max(mx, p);
          // Missing normals and texture coordinates are filled in, so the three attributes have
          // equal counts, which the loader insists on.
          Vector3 nn = i < mesh.normals.size() ? mesh.normals[i] : Vector3::Up();
          nor.insert(nor.end(), {-nn.x, nn.y, nn.z});
          Vector2 t = i < mesh.uvs.size() ? mesh.uvs[i] : Vector2{};
          uv.insert(uv.end(), {t.x, t.y});
        }
        // Swapped on a copy, as the model is const. The loader's (0,2,1) becomes (0,1,2) again.
        std::vector<uint32_t> idx = mesh.indices;
        for (size_t i = 0; i + 2 < idx.size(); i += 3) std::swap(idx[i + 1], idx[i + 2]);
        tinygltf::Primitive prim;
        size_t n3 = mesh.positions.size();
        prim.attributes["POSITION"] =
            b.AddAccessor(pos.data(), n3, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_COMPONENT_TYPE_FLOAT,
                          TINYGLTF_TARGET_ARRAY_BUFFER, {mn.x, mn.y, mn.z}, {mx.x, mx.y, mx.z});
        prim.attributes["NORMAL"] = b.AddAccessor(nor.data(), n3, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                  TINYGLTF_TARGET_ARRAY_BUFFER);
        prim.attributes["TEXCOORD_0"] = b.AddAccessor(uv.data(), n3, TINYGLTF_TYPE_VEC2, 2,
                                                      TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER);
        prim.indices = b.AddAccessor(idx.data(), idx.size(), TINYGLTF_TYPE_SCALAR, 1,
                                     TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        prim.material = mesh.material;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        gm.primitives.push_back(prim);
      }
      g.meshes.push_back(gm);
      gn.mesh = static_cast<int>(g.meshes.size() - 1);
    }
    g.nodes.push_back(gn);
  }
  // Node 0 is taken as the top of the tree and is the scene's only root. Its own name is replaced
  // by rootName, so a load that asks for that name finds it. The check for an empty model at the
  // top makes this access valid.
  g.nodes[0].name = rootName;
  tinygltf::Scene scene;
  scene.nodes = {0};
  g.scenes.push_back(scene);
  g.defaultScene = 0;

  std::ostringstream out;
  tinygltf::TinyGLTF writer;
  // The last two arguments turn pretty printing off and binary output on.
  if (!writer.WriteGltfSceneToStream(&g, out, false, true)) return fail("cannot serialise the scene");
  const std::string bytes = out.str();

  std::filesystem::path target(path);
  // Written beside the target first, so a failed write leaves an existing file untouched. The same
  // directory keeps the rename on one file system, and the random suffix makes a clash between two
  // writers unlikely.
  std::filesystem::path temp = target;
  temp += ".tmp-" + std::to_string(std::random_device{}());
  {
    // The inner scope closes the stream before the rename, since Windows does not normally let an
    // open file be renamed.
    std::ofstream f(temp, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes buffered bytes out before the test, so that a full disk shows up here and not
    // unnoticed in the destructor.
    f.flush();
    if (!f) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return fail("cannot write " + temp.string());
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return fail("cannot move the file into place: " + ec.message());
  }
  return true;
}

}  // namespace arstage
