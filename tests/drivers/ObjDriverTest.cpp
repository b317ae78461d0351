// The OBJ driver on real zip archives: unpacking, the folder checks, stale loads, and
// archives that must be refused whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DriverTestSupport.h"
#include "engine/services/ZipExtractor.h"
#include "platform/archive/ZipWriter.h"

using namespace arstage;
using namespace arstage::test;
namespace fs = std::filesystem;

namespace {

std::string PngBytes(int w, int h, uint32_t colour) {
  TempDir tmp("png");
  WritePng(tmp.File("p.png"), w, h, [colour](int, int) { return colour; });
  std::ifstream in(tmp.File("p.png"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ObjDriverTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    driver = rig.obj;
    archive = dir.File("content.zip");
    folder = dir.File("C001");
  }
  void WriteArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    auto bytes = Zip(entries);
    ASSERT_FALSE(bytes.empty());
    dir.Write("content.zip", bytes);
  }
  Outcome ShowAndWait(bool isLocal = false, Vector2 marker = {640, 480}) {
    Outcome o;
    driver->Show(Entity(Content("obj"), archive, marker, isLocal), o.Loaded(), o.Error());
    EXPECT_TRUE(Settle(o));
    return o;
  }
  TempDir dir{"obj"};
  ObjDriver* driver = nullptr;
  std::string archive, folder;
};

TEST_F(ObjDriverTest, AZippedModelIsUnpackedBesideTheArchiveAndShown) {
  WriteArchive({{"box.obj", BoxObj({1, 2, 0.5f})}, {"tex.png", PngBytes(4, 4, Rgba(0, 255, 0))}});
  Outcome o = ShowAndWait();
  ASSERT_TRUE(o.errors.empty()) << o.errors.front();
  EXPECT_TRUE(fs::exists(fs::path(folder) / "box.obj"));
  ExpectVec(o.values.localRotation, {180, 0, 90});
  ExpectVec(o.values.localScale, {2, 1, 1});
  ExpectVec(o.values.orientation, {0, 0, -90});
  EXPECT_NEAR(o.values.multiply, 300 * 1.2f, 1e-3);
  // The first renderer wears the scene's material with the archive's picture.
  auto* r = driver->m_Model->GetComponentInChildren<MeshRenderer>(true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->sharedMaterial, driver->m_DefaultMaterial);
  ASSERT_NE(driver->m_DefaultMaterial->mainTexture, nullptr);
  EXPECT_EQ(driver->m_DefaultMaterial->mainTexture->width, 4);
  EXPECT_EQ(driver->gameObject()->layer, ObjDriver::LAYER);
  EXPECT_EQ(driver->m_Model->layer, ObjDriver::LAYER);
  engine.RunFor(0.35);
  EXPECT_TRUE(driver->gameObject()->activeSelf());
}

TEST_F(ObjDriverTest, ACachedFolderIsReusedWithoutUnpacking) {
  WriteArchive({{"box.obj", BoxObj({1, 1, 1})}});
  ASSERT_TRUE(ShowAndWait().errors.empty());
  driver->Hide();
  // A file only the first unpacking could have left: it survives a showing of the cached file.
  dir.Write("C001/keep.txt", std::string("x"));
  Outcome again = ShowAndWait(true);
  EXPECT_TRUE(again.errors.empty());
  EXPECT_TRUE(fs::exists(fs::path(folder) / "keep.txt"));
  driver->Hide();
  // Not cached (the file was downloaded again): unpacked afresh.
  ASSERT_TRUE(ShowAndWait(false).errors.empty());
  EXPECT_FALSE(fs::exists(fs::path(folder) / "keep.txt"));
}

TEST_F(ObjDriverTest, TwoShowsInARowKeepOnlyTheSecond) {
  WriteArchive({{"box.obj", BoxObj({1, 2, 0.5f})}});
  ASSERT_TRUE(ShowAndWait().errors.empty());
  driver->Hide();
  engine.Tick();
  Debug::Clear();
  Outcome first, second;
  driver->Show(Entity(Content("obj"), archive, {640, 480}, true), first.Loaded(), first.Error());
  driver->Show(Entity(Content("obj"), archive, {0, 0}, true), second.Loaded(), second.Error());
  ASSERT_TRUE(Settle(second));
  ASSERT_TRUE(RunUntil([] { return Debug::Contains("[OBJ] Dispose obj before new load"); }, 10));
  engine.RunFor(0.5);
  EXPECT_FALSE(first.Done());
  EXPECT_EQ(second.loaded, 1);
  // One model only, the second's (markerless: no marker fit).
  EXPECT_EQ(driver->gameObject()->GetComponentsInChildren<MeshFilter>(true).size(), 1u);
  EXPECT_EQ(driver->transform()->childCount(), 1u);
}

TEST_F(ObjDriverTest, FolderChecks) {
  // Only in a subfolder: passes the first check, then the load finds nothing directly
  // inside, reports it and deletes the folder so the next showing unpacks again.
  WriteArchive({{"model/box.obj", BoxObj({1, 1, 1})}});
  Outcome nested = ShowAndWait();
  ASSERT_EQ(nested.errors.size(), 1u);
  EXPECT_EQ(nested.errors[0], "No Obj data found");
  EXPECT_FALSE(fs::exists(folder));
  driver->Hide();

  // A cached folder without any OBJ file is deleted and the archive unpacked again.
  WriteArchive({{"box.obj", BoxObj({1, 1, 1})}});
  dir.Write("C001/readme.md", std::string("stale"));
  EXPECT_FALSE(ObjDriver::HasObjFile(folder));
  Outcome redo = ShowAndWait(true);
  EXPECT_TRUE(redo.errors.empty());
  EXPECT_FALSE(fs::exists(fs::path(folder) / "readme.md"));
  driver->Hide();

  // Archives made on macOS carry resource forks named like the model: never the model.
  TempDir mac("mac");
  mac.Write("F/__MACOSX/._box.obj", std::string("\0\5\26\7", 4));
  mac.Write("F/._box.obj", std::string("\0\5\26\7", 4));
  mac.Write("F/__MACOSX/._tex.png", std::string("\0\5\26\7", 4));
  EXPECT_FALSE(ObjDriver::HasObjFile(mac.File("F")));
  EXPECT_TRUE(ObjDriver::ObjFiles(mac.File("F")).empty());
  EXPECT_TRUE(ObjDriver::ImageFiles(mac.File("F")).empty());

  // Upper-case PNG and a file without an extension are both picture candidates.
  TempDir pics("pics");
  pics.Write("F/a/SHOT.PNG", std::string("x"));
  pics.Write("F/LICENSE", std::string("x"));
  pics.Write("F/model.mtl", std::string("x"));
  auto images = ObjDriver::ImageFiles(pics.File("F"));
  EXPECT_EQ(images.size(), 2u);
}

TEST_F(ObjDriverTest, HostileArchivesAreRefusedWhole) {
  ZipWriter link;
  link.AddFile("box.obj", BoxObj({1, 1, 1}));
  link.AddSymlink("evil", "/etc");
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"climbs out", Zip({{"box.obj", BoxObj({1, 1, 1})}, {"../escaped.txt", "x"}})},
      {"absolute", Zip({{"box.obj", BoxObj({1, 1, 1})}, {"/tmp/arstage-absolute.txt", "x"}})},
      {"link", link.Finish()},
      // 30 MB of zeros squeezed into a few KB, and a crowd of entries: past the limits,
      // which the test lowers so the archives stay small.
      {"bomb", Zip({{"box.obj", BoxObj({1, 1, 1})}, {"zeros.bin", std::string(30u << 20, '\0')}})},
      {"crowd",
       [] {
         std::vector<std::pair<std::string, std::string>> many{{"box.obj", BoxObj({1, 1, 1})}};
         for (int i = 0; i < 50; ++i) many.push_back({"part" + std::to_string(i) + ".txt", "x"});
         return Zip(many);
       }()},
  };
  driver->m_MaxUnpackedBytes = 16u << 20;
  driver->m_MaxEntries = 40;
  for (auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(bytes.empty());
    dir.Write("content.zip", bytes);
    Debug::Clear();
    Outcome o = ShowAndWait();
    EXPECT_EQ(o.loaded, 0);
    ASSERT_EQ(o.errors.size(), 1u);
    // Nothing was written: no folder, nothing beside it.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(dir.Path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/arstage-absolute.txt"));
    EXPECT_TRUE(Debug::Contains("Zip file cannot be unpacked", LogLevel::Error));
    driver->Hide();
  }
}

TEST_F(ObjDriverTest, UnreadableFilesReachTheErrorCallback) {
  // No archive at all.
  Outcome missing = ShowAndWait();
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_TRUE(Debug::Contains("Zip file cannot be read", LogLevel::Error));
  driver->Hide();
  // Not a zip archive.
  dir.Write("content.zip", std::string("PK but no"));
  Outcome junk = ShowAndWait();
  EXPECT_EQ(junk.errors.size(), 1u);
  driver->Hide();
  // A picture that is not one: the model is not left half made.
  WriteArchive({{"box.obj", BoxObj({1, 1, 1})}, {"tex.png", "not a png"}});
  Outcome badTexture = ShowAndWait();
  EXPECT_EQ(badTexture.errors.size(), 1u);
  EXPECT_EQ(badTexture.loaded, 0);
  engine.Tick();
  EXPECT_EQ(driver->transform()->childCount(), 0u);
  driver->Hide();
  // An OBJ the loader cannot read.
  WriteArchive({{"box.obj", "f 1 2 3\n"}});
  Outcome badObj = ShowAndWait();
  ASSERT_EQ(badObj.errors.size(), 1u);
  EXPECT_EQ(badObj.errors[0], "Obj cannot be read");
  driver->Hide();
  // Past the driver's limits.
  WriteArchive({{"box.obj", BoxObj({1, 1, 1})}});
  driver->m_Limits.maxTriangles = 4;
  Outcome big = ShowAndWait();
  EXPECT_EQ(big.errors.size(), 1u);
}

TEST_F(ObjDriverTest, AContentCodeMustNameOneFolderBesideTheArchive) {
  WriteArchive({{"box.obj", BoxObj({1, 1, 1})}});
  for (const char* code : {"../outside", "..", "", "a/b", "a\\b"}) {
    SCOPED_TRACE(code);
    auto data = Content("obj");
    data->ContentCode = code;
    Outcome o;
    driver->Show(Entity(data, archive), o.Loaded(), o.Error());
    EXPECT_EQ(o.errors.size(), 1u);
    engine.RunFrames(3);
    EXPECT_EQ(o.loaded, 0);
  }
  EXPECT_TRUE(fs::exists(archive));
}

TEST_F(ObjDriverTest, HideDuringTheLoadStopsEverything) {
  WriteArchive({{"box.obj", BoxObj({1, 1, 1})}, {"tex.png", PngBytes(4, 4, Rgba(0, 0, 255))}});
  Outcome o;
  driver->Show(Entity(Content("obj"), archive), o.Loaded(), o.Error());
  driver->Hide();
  engine.RunFor(1);
  EXPECT_FALSE(o.Done());
  EXPECT_EQ(driver->transform()->childCount(), 0u);
  EXPECT_FALSE(driver->gameObject()->activeSelf());
}

}  // namespace

namespace {

fs::path Fixtures() { return fs::path(ARSTAGE_FIXTURES_DIR); }

TEST_F(ObjDriverTest, RealArchivesFromOutside) {
  if (!fs::exists(Fixtures() / "zip-slip") || !fs::exists(Fixtures() / "models"))
    GTEST_SKIP() << "the shared fixtures are absent (" << Fixtures() << ")";
  // Archives whose entries climb out of the folder, with either separator: refused whole.
  for (const char* name : {"zip-slip.zip", "zip-slip-win.zip"}) {
    SCOPED_TRACE(name);
    fs::copy_file(Fixtures() / "zip-slip" / name, archive, fs::copy_options::overwrite_existing);
    auto before = std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator());
    Outcome o = ShowAndWait();
    EXPECT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), before);
    driver->Hide();
  }
  // A model zipped on macOS: its OBJ files sit in a folder, beside resource forks. The folder
  // passes the first check, the load step finds no OBJ directly inside and says so.
  fs::copy_file(Fixtures() / "models" / "obj-spot" / "spot.zip", archive, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(ExtractZipFile(archive, folder).ok);
  EXPECT_TRUE(ObjDriver::HasObjFile(folder));
  auto images = ObjDriver::ImageFiles(folder);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(fs::path(images[0]).filename(), "spot_texture.png");
  Outcome spot = ShowAndWait(true);
  ASSERT_EQ(spot.errors.size(), 1u);
  EXPECT_EQ(spot.errors[0], "No Obj data found");
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
