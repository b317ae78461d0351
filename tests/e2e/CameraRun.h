#pragma once
// What the end-to-end camera tests share: the camera pictures and captured views as RGB
// pictures, the marker's outline in them (a convex quad), how much of the view differs
// from the camera picture inside or outside it, the truth of a demo clip, and the build
// settings that point the player at a reference server on loopback.
#include <stb_image.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "refserver/TestServer.h"

namespace arstage::testing::camera {

namespace fs = std::filesystem;
using Quad = std::array<std::array<double, 2>, 4>;

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  bool Load(const fs::path& p) {
    int n = 0;
    unsigned char* data = stbi_load(p.string().c_str(), &w, &h, &n, 3);
    if (!data) return false;
    rgb.assign(data, data + static_cast<size_t>(w) * h * 3);
    stbi_image_free(data);
    return true;
  }
};

inline bool Inside(const Quad& q, double x, double y) {
  // The quad is convex: the same side of every edge.
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const auto& a = q[i];
    const auto& b = q[(i + 1) % 4];
    double c = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    int s = c > 0 ? 1 : c < 0 ? -1 : 0;
    if (s == 0) continue;
    if (sign == 0)
      sign = s;
    else if (s != sign)
      return false;
  }
  return true;
}

// The quad pulled towards its centre, so edges that the content may not quite reach
// (fitting keeps the picture's proportions) are left out.
inline Quad Shrunk(const Quad& q, double keep) {
  double cx = 0, cy = 0;
  for (auto& p : q) cx += p[0] / 4, cy += p[1] / 4;
  Quad out = q;
  for (auto& p : out) p = {cx + (p[0] - cx) * keep, cy + (p[1] - cy) * keep};
  return out;
}

// Share of the pixels inside (or outside) the quad where the view differs from the camera
// picture.
inline double Changed(const Picture& view, const Picture& camera, const Quad& q, bool inside) {
  long counted = 0, changed = 0;
  for (int y = 0; y < view.h; ++y)
    for (int x = 0; x < view.w; ++x) {
      if (Inside(q, x, y) != inside) continue;
      ++counted;
      const uint8_t* a = &view.rgb[(static_cast<size_t>(y) * view.w + x) * 3];
      const uint8_t* b = &camera.rgb[(static_cast<size_t>(y) * camera.w + x) * 3];
      int d = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
      if (d > 60) ++changed;
    }
  return counted ? static_cast<double>(changed) / counted : 0;
}
inline double ChangedInside(const Picture& view, const Picture& camera, const Quad& q) {
  return Changed(view, camera, q, true);
}
inline double ChangedOutside(const Picture& view, const Picture& camera, const Quad& q) {
  return Changed(view, camera, q, false);
}

inline double Area(const Quad& q) {
  double twice = 0;
  for (int i = 0; i < 4; ++i) twice += q[i][0] * q[(i + 1) % 4][1] - q[(i + 1) % 4][0] * q[i][1];
  return std::abs(twice) / 2;
}

inline long PixelsInView(const Picture& view, const Quad& q) {
  long n = 0;
  for (int y = 0; y < view.h; ++y)
    for (int x = 0; x < view.w; ++x) n += Inside(q, x, y);
  return n;
}

inline int Shell(const std::string& cmd) {
  int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// The outline of the shown image in each frame of a clip's truth file (frames without one
// are left out).
inline std::map<int, Quad> ReadTruth(const fs::path& path) {
  std::map<int, Quad> truth;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    if (j["shown"].empty()) continue;
    Quad q;
    for (int k = 0; k < 4; ++k) q[k] = {j["shown"][0]["corners"][k][0], j["shown"][0]["corners"][k][1]};
    truth[j["frame"].get<int>()] = q;
  }
  return truth;
}

// Build settings for the player against `base`, over plain HTTP on loopback. `cms` (by
// default the server's) is the address QR codes are told by: the demo's printed codes
// carry the settings file's development one.
inline void WriteSettings(const fs::path& file, const std::string& base, const std::string& cms = "") {
  nlohmann::json env = {
      {"api_base", base}, {"cms_base", cms.empty() ? base + "cms/" : cms}, {"site_base", base + "site/"}};
  nlohmann::json s = {{"production", env},
                      {"development", env},
                      {"api_key", kApiKey},
                      {"qr_cipher_key", "arstage-dev-key!"},
                      {"qr_cipher_iv", "3141592653589793"},
                      {"plain_http_loopback", true}};
  std::ofstream(file) << s.dump(2);
}

}  // namespace arstage::testing::camera
