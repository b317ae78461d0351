/*
 * Checks that packed scenes (glTF binaries) survive being written and read, and that unusable
 * input is refused with a telling error. Models come from three sources: one built in memory and
 * written to a temporary folder, GLB bytes put together by hand from JSON text, and fixture files
 * on disk. Each load returns a ModelLoadResult, so a test looks at ok first and only then at the
 * model, or else at the error text. The fixture tests change the load options, since the default
 * ones ask for a root node named "default".
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ModelTestUtil.h"
#include "engine/Debug.h"
#include "engine/services/PackedScene.h"

using namespace arstage;
using arstage::testing::FixtureModels;
using arstage::testing::TempFolder;

namespace {

// A glTF binary with the given JSON chunk and binary chunk.
std::vector<uint8_t> Glb(std::string json, std::vector<uint8_t> bin = {}) {
  while (json.size() % 4) json += ' ';
  while (bin.size() % 4) bin.push_back(0);
  std::vector<uint8_t> out;
  // Writes the low byte first whatever the host's byte order, as the GLB format requires.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The total covers the 12-byte file header plus, for each chunk, an 8-byte header and its padded
  // data. A 27-byte JSON text is padded to 28, so without binary data the file is 12 + 8 + 28 = 48
  // bytes.
  uint32_t total =
      12 + 8 + static_cast<uint32_t>(json.size()) + (bin.empty() ? 0 : 8 + static_cast<uint32_t>(bin.size()));
  out.insert(out.end(), {'g', 'l', 'T', 'F'});
  u32(2);
  u32(total);
  u32(static_cast<uint32_t>(json.size()));
  out.insert(out.end(), {'J', 'S', 'O', 'N'});
  out.insert(out.end(), json.begin(), json.end());
  // With no binary data the chunk is left out altogether, not written with length 0.
  if (!bin.empty()) {
    u32(static_cast<uint32_t>(bin.size()));
    out.insert(out.end(), {'B', 'I', 'N', 0});
    out.insert(out.end(), bin.begin(), bin.end());
  }
  return out;
}

// A small model: "default" with one child that holds a textured quad.
Model QuadModel() {
  Model m;
  m.name = "default";
  ModelTexture tex;
  tex.source = "checker";
  tex.image.width = 2;
  tex.image.height = 2;
  // Four RGBA pixels, 16 bytes in all. The last has alpha 128, so the round trip also shows that
  // partial transparency is kept exactly.
  tex.image.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  m.textures.push_back(tex);
  ModelMaterial mat;
  mat.name = "paint";
  mat.baseColor = Color(0.5f, 0.25f, 1, 1);
  // An index into m.textures, just as mesh.material below indexes m.materials and child.meshes
  // indexes m.meshes.
  mat.texture = 0;
  mat.doubleSided = true;
  m.materials.push_back(mat);
  ModelMesh mesh;
  mesh.name = "quad";
  mesh.positions = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  mesh.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  mesh.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // The winding agrees with the +y normals: for 0, 3, 2 the edges from corner 0 are (0, 0, 2) and
  // (2, 0, 2), whose cross product is (0, 4, 0).
  mesh.indices = {0, 3, 2, 0, 2, 1};
  mesh.material = 0;
  std::string error;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so can't be used
  // in a function that returns a Model.
  EXPECT_TRUE(FinishMesh(mesh, &error)) << error;
  m.meshes.push_back(mesh);
  ModelNode root;
  root.name = "default";
  root.children = {1};
  ModelNode child;
  child.name = "body";
  child.position = {1, 2, 3};
  child.rotation = Quaternion::Euler(10, 20, 30);
  child.scale = {2, 2, 2};
  child.meshes = {0};
  // The order matters: root.children holds the index 1, which must be the body node.
  m.nodes = {root, child};
  // Comes last, once meshes and nodes are in place; the round trip compares these bounds with the
  // loaded ones.
  ComputeModelBounds(m);
  return m;
}

TEST(PackedScene, WrittenScenesLoadBackUnchanged) {
  TempFolder dir("roundtrip");
  Model original = QuadModel();
  std::string path = (dir.Path() / "scene.glb").string();
  std::string error;
  ASSERT_TRUE(WritePackedScene(original, path, &error)) << error;

  ModelLoadResult r = LoadPackedScene(path);
  ASSERT_TRUE(r.ok) << r.error;
  const Model& m = r.model;
  EXPECT_EQ(m.name, "default");
  ASSERT_EQ(m.nodes.size(), 2u);
  EXPECT_EQ(m.nodes[0].name, "default");
  EXPECT_EQ(m.nodes[0].children, std::vector<int>{1});
  const ModelNode& body = m.nodes[1];
  EXPECT_EQ(body.name, "body");
  EXPECT_EQ(body.position, Vector3(1, 2, 3));
  // Compared as the angle between the two rotations, so small rounding in the stored quaternion
  // does not fail the test.
  EXPECT_NEAR(Quaternion::Angle(body.rotation, original.nodes[1].rotation), 0, 0.01f);
  EXPECT_EQ(body.scale, Vector3(2, 2, 2));
  ASSERT_EQ(m.meshes.size(), 1u);
  EXPECT_EQ(m.meshes[0].positions, original.meshes[0].positions);
  EXPECT_EQ(m.meshes[0].indices, original.meshes[0].indices);
  EXPECT_EQ(m.meshes[0].uvs, original.meshes[0].uvs);
  ASSERT_EQ(m.materials.size(), 1u);
  EXPECT_EQ(m.materials[0].baseColor, original.materials[0].baseColor);
  EXPECT_TRUE(m.materials[0].doubleSided);
  ASSERT_EQ(m.textures.size(), 1u);
  EXPECT_EQ(m.textures[0].image.rgba, original.textures[0].image.rgba);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(m.bounds.center[k], original.bounds.center[k], 1e-4f);
    EXPECT_NEAR(m.bounds.size[k], original.bounds.size[k], 1e-4f);
  }
  // Without the "default" root the file is not our model.
  PackedSceneOptions other;
  // The file still holds its "default" root; only the name asked for has changed, so the same file
  // that just loaded must now be refused.
  other.rootName = "model";
  r = LoadPackedScene(path, other);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("no root node named \"model\""), std::string::npos) << r.error;
}

// The matrix is stored column by column, so its last four numbers hold the translation. Engine
// space mirrors x, which turns (1, 2, 3) into (-1, 2, 3). The primitive has neither indices nor
// normals, and must load all the same.
TEST(PackedScene, ReadsNodeMatricesIntoEngineSpace) {
  // A node given as a matrix: translation (1, 2, 3) and 90 degrees about +y, in glTF space.
  std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
    "nodes":[{"name":"default","matrix":[0,0,-1,0, 0,1,0,0, 1,0,0,0, 1,2,3,1],"mesh":0}],
    "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
    "buffers":[{"byteLength":36}],"bufferViews":[{"buffer":0,"byteLength":36}],
    "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}]})";
  // Three vertices of three 4-byte floats make 36 bytes, the length given for both the buffer and
  // its view.
  std::vector<uint8_t> bin(36);
  float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::memcpy(bin.data(), v, 36);
  ModelLoadResult r = LoadPackedSceneBytes(Glb(json, bin));
  ASSERT_TRUE(r.ok) << r.error;
  const ModelNode& n = r.model.nodes[0];
  EXPECT_NEAR(n.position.x, -1, 1e-6f);
  EXPECT_NEAR(n.position.y, 2, 1e-6f);
  EXPECT_NEAR(n.position.z, 3, 1e-6f);
  // glTF's +90 degrees about y (x turns toward -z) becomes -90 in the mirrored space:
  // the mirrored +x axis (-1, 0, 0) still ends up on the mirrored -z axis.
  Vector3 turned = n.rotation * Vector3(-1, 0, 0);
  EXPECT_NEAR(turned.z, -1, 1e-5f);
  EXPECT_NEAR(n.scale.x, 1, 1e-5f);
}

// Runs a table of unusable inputs through the byte loader. Each must fail, log an error and leave
// no meshes behind, and the error text must contain the case's why.
TEST(PackedScene, RefusesHostileAndBrokenFiles) {
  // Shared tail of the JSON for the cases whose mesh data is in order. It leaves the outer object
  // open, so each user appends the closing brace.
  const std::string mesh = R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
    "bufferViews":[{"buffer":0,"byteLength":36}],
    "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}])";
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    const char* why;
  };
  std::vector<uint8_t> bin(36, 0);
  // ExternalBuffer names a file by uri and carries no binary chunk. In Loop, node 1 lists itself
  // as a child. AccessorPastBuffer asks for 300 vertices of 12 bytes, 3600 bytes from a buffer of
  // 36, so it spells out its own accessor and can't use the shared tail.
  std::vector<Case> cases = {
      {"ExternalBuffer",
       Glb(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"default","mesh":0}],
            "buffers":[{"byteLength":36,"uri":"../../../etc/hostname"}],)" +
           mesh + "}"),
       "etc/hostname"},
      {"Loop",
       Glb(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"default","children":[1]},{"children":[1],"mesh":0}],
            "buffers":[{"byteLength":36}],)" +
               mesh + "}",
           bin),
       "loops"},
      {"AccessorPastBuffer",
       Glb(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"default","mesh":0}],
            "buffers":[{"byteLength":36}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
            "bufferViews":[{"buffer":0,"byteLength":36}],
            "accessors":[{"bufferView":0,"componentType":5126,"count":300,"type":"VEC3"}]})",
           bin),
       "past its buffer"},
      {"NoDefault",
       Glb(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"other","mesh":0}],
            "buffers":[{"byteLength":36}],)" +
               mesh + "}",
           bin),
       "no root node named \"default\""},
      {"NotGlb", std::vector<uint8_t>(100, 'x'), "not a glTF binary"},
      {"Empty", {}, "not a glTF binary"},
  };
  std::vector<uint8_t> cut = Glb(R"({"asset":{"version":"2.0"}})");
  // The whole file would be 48 bytes; 18 keeps the 12-byte header and only 6 of the 8 bytes of the
  // JSON chunk's header.
  cut.resize(18);
  cases.push_back({"Cut", cut, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Emptied for each case, so the error found below can't be left over from an earlier one.
    Debug::Clear();
    ModelLoadResult r = LoadPackedSceneBytes(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
    EXPECT_TRUE(Debug::Contains("Packed scene load failed", LogLevel::Error));
    EXPECT_TRUE(r.model.meshes.empty());
  }
}

class GltfFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FixtureModels() / "gltf";
    // Skipping in SetUp keeps the test body from running. Only the folder is checked, not the
    // single files in it.
    if (!std::filesystem::exists(dir_)) GTEST_SKIP() << "fixtures folder absent: " << dir_;
    any_.rootName = "";
  }
  std::filesystem::path dir_;
  PackedSceneOptions any_;  // files made by other tools have no "default" root
};

TEST_F(GltfFixtures, LoadsTexturedFilesFromOtherTools) {
  ModelLoadResult box = LoadPackedScene((dir_ / "BoxTextured.glb").string(), any_);
  ASSERT_TRUE(box.ok) << box.error;
  EXPECT_EQ(box.model.TriangleCount(), 12u);
  ASSERT_EQ(box.model.textures.size(), 1u);
  EXPECT_EQ(box.model.textures[0].image.width, 211);
  // at() throws when the mesh's material index is out of range, which fails the test where []
  // would read outside the vector.
  EXPECT_EQ(box.model.materials.at(box.model.meshes[0].material).texture, 0);
  EXPECT_FALSE(LoadPackedScene((dir_ / "BoxTextured.glb").string()).ok) << "no \"default\" root node";

  ModelLoadResult duck = LoadPackedScene((dir_ / "Duck.glb").string(), any_);
  ASSERT_TRUE(duck.ok) << duck.error;
  EXPECT_EQ(duck.model.VertexCount(), 2399u);
  ASSERT_EQ(duck.model.textures.size(), 1u);
  EXPECT_EQ(duck.model.textures[0].image.width, 512);
  EXPECT_GT(duck.model.bounds.size.x, 0);
}

// Two kinds of bad number are treated differently: unusable normals are replaced by ones of unit
// length and the model loads, while infinite values make the whole load fail.
TEST_F(GltfFixtures, BadNumbersAreMendedOrRefused) {
  ModelLoadResult bad = LoadPackedScene((dir_ / "BoxBadNormals.glb").string(), any_);
  ASSERT_TRUE(bad.ok) << bad.error;
  for (const auto& mesh : bad.model.meshes)
    for (const auto& n : mesh.normals) ASSERT_NEAR(n.Magnitude(), 1.0f, 1e-4f);
  ModelLoadResult inf = LoadPackedScene((dir_ / "BoxWithInfinites.glb").string(), any_);
  EXPECT_FALSE(inf.ok);
  EXPECT_NE(inf.error.find("finite"), std::string::npos) << inf.error;
}

// The two limits act differently: too many triangles refuse the model, while a texture that is too
// large is dropped with a warning and the geometry still loads.
TEST_F(GltfFixtures, SmallLimitsRefuseBigModels) {
  any_.maxTriangles = 100;
  ModelLoadResult duck = LoadPackedScene((dir_ / "Duck.glb").string(), any_);
  EXPECT_FALSE(duck.ok);
  EXPECT_NE(duck.error.find("more than the allowed"), std::string::npos) << duck.error;
  // Lifts the triangle limit so that only the image limit is tested; this also resets the root
  // name, which has to be set again.
  any_ = {};
  any_.rootName = "";
  any_.image.maxSide = 256;  // the duck's texture is 512 px: the model loads without it
  duck = LoadPackedScene((dir_ / "Duck.glb").string(), any_);
  ASSERT_TRUE(duck.ok) << duck.error;
  EXPECT_TRUE(duck.model.textures.empty());
  EXPECT_FALSE(duck.warnings.empty());
}

}  // namespace
