// Media for the driver tests, made by the tests themselves.
#include <cstdlib>
#include <fstream>

#include <stb/stb_image_write.h>

#include "DriverTestSupport.h"
#include "engine/services/PackedScene.h"
#include "platform/archive/ZipWriter.h"

namespace arstage::test {

// Makes input files for the driver tests: raw bytes, media from ffmpeg, PNG pictures, OBJ text,
// packed scenes and zip archives. The makers that can fail return false, so a test has to check
// them before using the file. Both box makers share one corner order, the four at y = 0 first and
// then the four above them. OBJ faces count those corners from 1, while the scene's indices count
// from 0.
void TempDir::Write(const std::string& name, const std::string& bytes) const {
  auto p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  // Binary mode keeps the bytes unchanged. The temporary stream closes at the end of the
  // statement, so the file is complete on return.
  std::ofstream(p, std::ios::binary) << bytes;
}

void TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  Write(name, std::string(bytes.begin(), bytes.end()));
}

bool HaveFfmpeg() {
  // The static makes the process start once, on the first call; later calls reuse the answer.
  static const bool have = std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
  return have;
}

bool MakeWithFfmpeg(const std::string& out, const std::string& args) {
  // The shell splits args into separate options, while out is quoted as one word and so must hold
  // no single quote.
  std::string cmd = "ffmpeg -nostdin -hide_banner -v error -y " + args + " '" + out + "' 2>&1";
  return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
}

bool WritePng(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& pixel) {
  // Widening before the multiplication keeps the size from overflowing int.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = pixel(x, y);
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      // Red is in the lowest byte, as Rgba packs it: 0xFF0000FF becomes 255, 0, 0, 255, opaque
      // red.
      p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF, p[3] = (c >> 24) & 0xFF;
    }
  return stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4) != 0;
}

std::string BoxObj(Vector3 s, const std::string& mtl) {
  std::string o;
  if (!mtl.empty()) o += "mtllib " + mtl + "\n";
  // Only x and z are halved: size (2, 3, 4) spans -1 to 1, 0 to 3 and -2 to 2.
  float x = s.x / 2, z = s.z / 2, y = s.y;
  auto v = [&](float a, float b, float c) {
    o += "v " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
  };
  v(-x, 0, -z), v(x, 0, -z), v(x, 0, z), v(-x, 0, z), v(-x, y, -z), v(x, y, -z), v(x, y, z), v(-x, y, z);
  o += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
  if (!mtl.empty()) o += "usemtl box\n";
  // Six four-cornered faces, each entry being position/texture coordinate.
  o += "f 1/1 2/2 3/3 4/4\nf 8/1 7/2 6/3 5/4\nf 1/1 5/2 6/3 2/4\nf 2/1 6/2 7/3 3/4\nf 3/1 7/2 8/3 4/4\nf 4/1 8/2 5/3 "
       "1/4\n";
  return o;
}

bool WriteBoxScene(const std::string& path, Vector3 s, const std::string& rootName, bool textured, std::string* error) {
  Model model;
  model.name = rootName;
  ModelMesh mesh;
  mesh.name = "box";
  float x = s.x / 2, z = s.z / 2, y = s.y;
  mesh.positions = {{-x, 0, -z}, {x, 0, -z}, {x, 0, z}, {-x, 0, z}, {-x, y, -z}, {x, y, -z}, {x, y, z}, {-x, y, z}};
  mesh.normals.assign(8, Vector3{});
  // For the same corners, v is one minus the value in the OBJ list.
  mesh.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // Twelve triangles, two for each face.
  mesh.indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                  1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  mesh.material = 0;
  // The model receives a copy of the mesh, so it must be finished before it is added.
  if (!FinishMesh(mesh, error)) return false;
  model.meshes.push_back(mesh);
  ModelMaterial mat;
  mat.name = "BoxMaterial";
  mat.baseColor = Color(1, 1, 1, 1);
  if (textured) {
    ModelTexture tex;
    tex.source = "checker";
    tex.image.width = tex.image.height = 4;
    tex.image.rgba.assign(4 * 4 * 4, 255);
    // Clears green in odd pixels; with a width of 4 this gives alternating white and magenta
    // columns.
    for (int i = 0; i < 16; ++i) tex.image.rgba[i * 4 + 1] = (i % 2) ? 0 : 255;
    model.textures.push_back(tex);
    mat.texture = 0;
  }
  model.materials.push_back(mat);
  ModelNode root;
  root.name = rootName;
  root.meshes = {0};
  model.nodes.push_back(root);
  ComputeModelBounds(model);
  return WritePackedScene(model, path, error, rootName);
}

std::vector<uint8_t> Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  ZipWriter w;
  for (auto& [name, bytes] : entries) {
    // The empty check comes first because back() needs at least one character. A name ending in a
    // slash becomes a directory and its bytes are ignored.
    if (!name.empty() && name.back() == '/')
      w.AddDirectory(name);
    else
      w.AddFile(name, bytes);
  }
  return w.Finish();
}

}  // namespace arstage::test
