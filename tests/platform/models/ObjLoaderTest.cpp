/*
 * Checks how OBJ text becomes an engine model: axes, winding, normals, materials, textures and
 * size limits. Most tests write small models into a scratch folder, load them and compare the
 * result's meshes, materials and warnings; others read larger models from the fixtures folder and
 * skip if it is absent. Broken geometry or an exceeded limit fails the load with an error, whereas
 * a material library or texture that cannot be found only adds a warning and the model still
 * loads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "ModelTestUtil.h"
#include "engine/Debug.h"
#include "engine/services/ObjLoader.h"

using namespace arstage;
using arstage::testing::FixtureModels;
using arstage::testing::TempFolder;

namespace {

// Matches a part of any warning, so the paths and names around it do not matter.
bool HasWarning(const ModelLoadResult& r, const std::string& part) {
  for (const auto& w : r.warnings)
    if (w.find(part) != std::string::npos) return true;
  return false;
}

TEST(ObjLoader, ConvertsToEngineSpaceKeepingTheFrontSide) {
  TempFolder dir("space");
  // One triangle facing +z in the file's right-handed space, corners anticlockwise.
  std::string obj = dir.Write("tri.obj",
                              "v 1 0 0\nv 0 1 0\nv 0 0 0\n"
                              "vt 1 0\nvt 0 1\nvt 0 0\n"
                              "f 1/1 2/2 3/3\n");
  // Mirroring one axis turns the handedness, and with it the side a triangle faces, so the loader
  // must also reverse the corners. Kept in file order, the mirrored triangle would face -z.
  ModelLoadResult r = LoadObjModel(obj);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.model.meshes.size(), 1u);
  const ModelMesh& m = r.model.meshes[0];
  ASSERT_EQ(m.positions.size(), 3u);
  EXPECT_EQ(m.positions[0], Vector3(-1, 0, 0)) << "x is mirrored";
  // v becomes 1 - v: the file's (1, 0) turns into (1, 1), and its (0, 1) into (0, 0).
  EXPECT_EQ(m.uvs[0], Vector2(1, 1)) << "v counts from the top";
  EXPECT_EQ(m.uvs[1], Vector2(0, 0));
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 2, 1})) << "corners reversed";
  // The face still faces +z (mirroring x leaves z alone), from the computed normals.
  for (const Vector3& n : m.normals) EXPECT_NEAR(n.z, 1.0f, 1e-6f);
  // The bounds are those of the mirrored positions: x runs from -1 to 0 and not from 0 to 1.
  EXPECT_EQ(r.model.bounds.Min(), Vector3(-1, 0, 0));
  EXPECT_EQ(r.model.bounds.Max(), Vector3(0, 1, 0));
  // The root node is named after the file, without its extension.
  EXPECT_EQ(r.model.nodes[0].name, "tri");
  ASSERT_EQ(r.model.nodes[0].children.size(), 1u);
}

// Back faces of single-sided materials are culled, so which side of a face is its front
// decides whether it is seen at all. A face's own normals name that side; only without
// normals does the file's winding (anticlockwise in front) decide.
TEST(ObjLoader, AFaceLooksTheWayItsNormalsPoint) {
  TempFolder dir("facing");
  // A flat quad in the x-z plane; its corners as seen from +y, anticlockwise or clockwise.
  const std::string quadFromAbove = "v -0.5 0 0.5\nv 0.5 0 0.5\nv 0.5 0 -0.5\nv -0.5 0 -0.5\n";
  // The same four corners in the opposite turning order, so by winding alone this quad looks down.
  const std::string quadFromBelow = "v -0.5 0 -0.5\nv 0.5 0 -0.5\nv 0.5 0 0.5\nv -0.5 0 0.5\n";
  struct Case {
    const char* what;
    std::string vertices;
    const char* normal;  // "" for none
    float front;         // the y of the side the faces look to
  } cases[] = {
      {"wound and lit upwards", quadFromAbove, "vn 0 1 0\n", 1},
      {"wound downwards, its normals up (as the demo quad)", quadFromBelow, "vn 0 1 0\n", 1},
      {"wound upwards, its normals down", quadFromAbove, "vn 0 -1 0\n", -1},
      {"no normals: the winding decides", quadFromAbove, "", 1},
      {"no normals, wound downwards", quadFromBelow, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool normals = std::string(c.normal).size() > 0;
    // With a normal, each corner refers to the single vn line as vertex//normal. Without one, the
    // face lists only vertices and the loader has to compute the normals.
    std::string obj = dir.Write("quad.obj", c.vertices + c.normal + (normals ? "f 1//1 2//1 3//1 4//1\n" : "f 1 2 3 4\n"));
    ModelLoadResult r = LoadObjModel(obj);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.model.meshes.size(), 1u);
    const ModelMesh& m = r.model.meshes[0];
    // The four-cornered face is split into two triangles, and both must look the same way.
    ASSERT_EQ(m.indices.size(), 6u);
    for (size_t f = 0; f < m.indices.size(); f += 3) {
      // Clockwise corners (p0, p1, p2) look along Cross(p1 - p0, p2 - p0) in the engine.
      Vector3 p0 = m.positions[m.indices[f]], p1 = m.positions[m.indices[f + 1]], p2 = m.positions[m.indices[f + 2]];
      Vector3 looks = Vector3::Cross(p1 - p0, p2 - p0);
      // The product is positive only if both signs agree: a face looking down has a negative y,
      // and times a front of -1 that passes.
      EXPECT_GT(looks.y * c.front, 0) << "face " << f / 3;
    }
    // Given or computed, the normals must point to the same side as the winding. Mirroring x does
    // not touch their y.
    for (const Vector3& n : m.normals) EXPECT_NEAR(n.y, c.front, 1e-6f);
  }
}

TEST(ObjLoader, FindsTexturesNamedWithWindowsPathsOnlyInsideTheFolder) {
  TempFolder dir("paths");
  auto png = FixtureModels() / "obj-spot" / "spot_texture.png";
  if (!std::filesystem::exists(png)) GTEST_SKIP() << "fixture absent: " << png;
  std::filesystem::create_directories(dir.Path() / "model" / "tex");
  // The image lies only in tex, so the bare name a.png cannot be found directly beside the model.
  std::filesystem::copy_file(png, dir.Path() / "model" / "tex" / "a.png");
  // It is a readable image, so a material left without a texture shows that the path was refused,
  // not that decoding failed.
  std::filesystem::copy_file(png, dir.Path() / "secret.png");  // outside the model's folder
  // The three faces share the same corners but each has its own material, which gives three
  // meshes. The library is itself named with a backslash, so finding any material shows that such
  // paths are converted.
  std::string obj = dir.Write("model/m.obj",
                              "mtllib .\\m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                              "usemtl win\nf 1/1 2/2 3/3\nusemtl escape\nf 1/1 3/3 2/2\nusemtl abs\nf 2/2 3/3 1/1\n");
  dir.Write("model/m.mtl",
            "newmtl win\nKd 1 0.5 0.25\nmap_Kd .\\tex\\a.png\n"
            "newmtl escape\nKd 1 1 1\nmap_Kd ..\\secret.png\n"
            "newmtl abs\nKd 1 1 1\nmap_Kd C:\\Users\\artist\\a.png\n");
  ModelLoadResult r = LoadObjModel(obj);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.model.materials.size(), 3u);
  const ModelMaterial& win = r.model.materials[0];
  EXPECT_EQ(win.name, "win");
  // The library sets no opacity, so alpha is 1.
  EXPECT_EQ(win.baseColor, Color(1, 0.5f, 0.25f, 1));
  ASSERT_GE(win.texture, 0);
  EXPECT_EQ(r.model.textures[win.texture].image.width, 1024);
  EXPECT_EQ(r.model.materials[1].texture, -1) << "..\\secret.png must not be read";
  EXPECT_TRUE(HasWarning(r, "outside the model's folder"));
  EXPECT_TRUE(HasWarning(r, "not found"));
  EXPECT_EQ(r.model.materials[2].texture, -1) << "no a.png directly in the folder";
  // The two refused paths add no entry, so texture indices refer only to images that were loaded.
  EXPECT_EQ(r.model.textures.size(), 1u);
  EXPECT_EQ(r.model.meshes.size(), 3u) << "one mesh per material";
}

TEST(ObjLoader, RefusesBrokenAndAbsurdFiles) {
  TempFolder dir("broken");
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  };
  // 1e999 is beyond the range of a double (about 1.8e308), so it cannot become a finite
  // coordinate. OBJ indices count from 1: past.obj asks for vertex 4 of 3, and uvpast.obj for
  // texture coordinate 2 of 1.
  for (const Case& c : {Case{"inf.obj", "v 1e999 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "finite"},
                        Case{"past.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "out of range"},
                        Case{"uvpast.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n", "out of range"},
                        Case{"none.obj", "v 0 0 0\n", "no faces"}, Case{"empty.obj", "", "no faces"}}) {
    SCOPED_TRACE(c.name);
    Debug::Clear();
    ModelLoadResult r = LoadObjModel(dir.Write(c.name, c.text));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
    EXPECT_TRUE(Debug::Contains("OBJ load failed", LogLevel::Error));
  }
  EXPECT_FALSE(LoadObjModel((dir.Path() / "missing.obj").string()).ok);

  ModelLoadOptions few;
  // The file has two faces, each a triangle, so it is over the limit by one.
  few.maxTriangles = 1;
  ModelLoadResult r = LoadObjModel(dir.Write("two.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 3 2\n"), few);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("more than the allowed"), std::string::npos) << r.error;
  // Back to the defaults first, so that the second refusal comes from the byte limit and not from
  // the triangle limit. It reuses two.obj, written just above.
  few = {};
  few.maxFileBytes = 10;
  EXPECT_FALSE(LoadObjModel(dir.Path() / "two.obj", few).ok);
}

TEST(ObjLoader, LoadsFromMemoryAsFromTheFile) {
  TempFolder dir("memory");
  dir.Write("model/m.mtl", "newmtl red\nKd 1 0 0\n");
  const std::string text = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nusemtl red\nf 1 2 3\nf 2 4 3\n";
  const std::string obj = dir.Write("model/m.obj", text);
  // Loaded from disk as the reference: each variant from memory must give the same positions and
  // indices, whether or not its materials are found.
  ModelLoadResult fromFile = LoadObjModel(obj);
  ASSERT_TRUE(fromFile.ok) << fromFile.error;
  struct Case {
    const char* what;
    std::string folder;
    size_t materials;
    bool warned;
  };
  // Bytes have no location of their own, so the folder argument decides where m.mtl is looked for.
  // The last row passes the parent folder, while the library lies in model/.
  for (const Case& c : {Case{"with the model's folder", (dir.Path() / "model").string(), 1, false},
                        Case{"without a folder", "", 0, true},
                        Case{"with a folder lacking the library", dir.Path().string(), 0, true}}) {
    SCOPED_TRACE(c.what);
    Debug::Clear();
    ModelLoadResult r = LoadObjModelBytes(text, "m", c.folder);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.model.name, "m");
    EXPECT_EQ(r.model.materials.size(), c.materials);
    EXPECT_EQ(HasWarning(r, "material library \"m.mtl\" not found"), c.warned);
    ASSERT_EQ(r.model.meshes.size(), fromFile.model.meshes.size());
    EXPECT_EQ(r.model.meshes[0].positions, fromFile.model.meshes[0].positions);
    EXPECT_EQ(r.model.meshes[0].indices, fromFile.model.meshes[0].indices);
    EXPECT_EQ(r.model.TriangleCount(), 2u);
  }
  // This test is not part of ObjFixtures, so it checks for the model itself; the cases above run
  // without any fixtures.
  if (std::filesystem::exists(FixtureModels() / "obj-spider")) {
    std::ifstream in(FixtureModels() / "obj-spider" / "spider.obj", std::ios::binary);
    std::string spider((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ModelLoadResult r = LoadObjModelBytes(spider, "spider", (FixtureModels() / "obj-spider").string());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.model.TriangleCount(), 1368u);
    EXPECT_EQ(r.model.textures.size(), 5u) << "textures beside it are found as for the file";
  }
}

TEST(ObjLoader, RefusesBrokenAndOversizedBytes) {
  Debug::Clear();
  EXPECT_FALSE(LoadObjModelBytes("", "empty").ok);
  // The message carries the name passed in, here "empty", followed by the reason.
  EXPECT_TRUE(Debug::Contains("OBJ load failed: empty: the model has no faces", LogLevel::Error));
  ModelLoadOptions small;
  small.maxFileBytes = 10;
  // The text is 32 bytes long, so the file size limit holds for models from memory too.
  ModelLoadResult r = LoadObjModelBytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "big", {}, small);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("larger than the allowed 10"), std::string::npos) << r.error;
  EXPECT_FALSE(LoadObjModelBytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "past").ok);
}

// Skipping in SetUp keeps the test body from running, so the tests below can rely on the fixtures
// folder being there.
class ObjFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(FixtureModels())) GTEST_SKIP() << "fixtures folder absent: " << FixtureModels();
  }
};

TEST_F(ObjFixtures, SpiderWithWindowsStyleTexturePaths) {
  ModelLoadResult r = LoadObjModel((FixtureModels() / "obj-spider" / "spider.obj").string());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.model.materials.size(), 5u);
  EXPECT_EQ(r.model.TriangleCount(), 1368u);
  int textured = 0;
  for (const auto& m : r.model.materials)
    if (m.texture >= 0) {
      // A material's texture is an index into the model's texture list, with -1 for none, so it is
      // tested before it is used.
      ++textured;
      EXPECT_FALSE(r.model.textures[m.texture].image.Empty());
    }
  EXPECT_EQ(textured, 5) << "every \".\\name.jpg\" was found";
  EXPECT_FALSE(HasWarning(r, "not found"));
  for (const auto& mesh : r.model.meshes)
    for (const auto& n : mesh.normals) ASSERT_NEAR(n.Magnitude(), 1.0f, 1e-4f);
}

TEST_F(ObjFixtures, SpotWithoutMaterials) {
  ModelLoadResult r = LoadObjModel((FixtureModels() / "obj-spot" / "spot_triangulated.obj").string());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.model.TriangleCount(), 5856u);
  EXPECT_TRUE(r.model.materials.empty());
  // Faces that name no material still form a mesh, marked with -1 in place of a material index.
  EXPECT_EQ(r.model.meshes[0].material, -1);
  EXPECT_GT(r.model.bounds.size.y, 0.5f);
}

TEST_F(ObjFixtures, EdgeCasesFromTheParsersOwnTests) {
  struct Case {
    const char* file;
    bool ok;
    const char* text;  // part of the error, or of a warning when ok
  };
  // Relative indices are negative and count back from the latest element, so they can reach before
  // the first one. Index 0 is invalid because OBJ counts from 1. The file with a space in its
  // texture name still loads, and only warns that the image is absent.
  for (const Case& c : {Case{"cube.obj", true, ""}, Case{"invalid-face-definition.obj", false, "no faces"},
                        Case{"invalid-relative-vertex-index.obj", false, "out of range"},
                        Case{"invalid-relative-texture-index.obj", false, "out of range"},
                        Case{"issue-140-zero-face-idx.obj", false, ""},
                        Case{"texture-filename-with-whitespace.obj", true, "not found"}}) {
    SCOPED_TRACE(c.file);
    ModelLoadResult r = LoadObjModel((FixtureModels() / "obj-edge" / c.file).string());
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (!c.ok) {
      EXPECT_NE(r.error.find(c.text), std::string::npos) << r.error;
    } else if (*c.text) {
      EXPECT_TRUE(HasWarning(r, c.text));
    }
  }
  // Six sides of two triangles each.
  EXPECT_EQ(LoadObjModel((FixtureModels() / "obj-edge" / "cube.obj").string()).model.TriangleCount(), 12u);
}

}  // namespace
