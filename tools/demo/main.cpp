// arstage-demo-media: the demo's pictures and camera clip.
//   arstage-demo-media markers OUT_DIR NAME...
//       one distinct, feature-rich 640x480 PNG per name (OUT_DIR/NAME.png); each name gets
//       a picture of its own structure (rectangles, discs, triangles, strokes, cells,
//       contour bands, stars, a maze, weave patches...) from a seed of its own.
//   arstage-demo-media clip --out FILE.mp4|--frames-dir DIR [--truth FILE.jsonl]
//                     [--visible N] [--gap N] [--lead N] [--fps N] [--first-in-view] IMAGE...
//       a 640x480 camera clip over a background that is none of the markers, in which
//       each IMAGE comes into view in turn along a known pose path (slides in, tilts
//       and turns, slides out), with --gap frames of background between them. With
//       --first-in-view the first IMAGE is already in view, held, in the first frame
//       (as when the phone is pointed at it before the camera screen opens). --truth
//       writes each frame's corners of the shown image (JSON lines).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Version.h"
#include "engine/services/ImageLoader.h"
#include "platform/render/PngWriter.h"
#include "platform/render/VideoRecorder.h"

namespace fs = std::filesystem;

namespace {

// Size of each drawn picture and of the clip's frames. Images loaded for a clip carry their own
// width and height, so code that reads them must not use these two.
constexpr int kW = 640, kH = 480;
constexpr double kPi = 3.14159265358979323846;

// A small deterministic generator, the same on every platform.
struct Rng {
  // This must not be zero: shifts and xors of zero give zero again, so the generator would stick
  // there. The added constant in the constructor keeps seed 0 away from that state.
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  double Uniform(double a = 0, double b = 1) {
    // The shift keeps 53 bits, as many as a double holds exactly, and the divisor is 2^53, so the
    // fraction is at least 0 and below 1. With a = 20 and b = 160, a fraction of one half gives
    // 90.
    return a + (b - a) * static_cast<double>(Next() >> 11) / 9007199254740992.0;
  }
  // Both ends can come up, hence the + 1: Int(-30, 30) takes the remainder by 61. It needs b >= a,
  // as b = a - 1 would divide by zero.
  int Int(int a, int b) { return a + static_cast<int>(Next() % static_cast<uint64_t>(b - a + 1)); }
};

struct Rgb {
  uint8_t r, g, b;
};

struct Picture {
  int w = kW, h = kH;
  // Rows from the top, four bytes a pixel, starting as opaque white. The buffer is sized from the
  // constants and not from w and h, so changing those alone would let Set index past its end.
  std::vector<uint8_t> rgba = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4, 255);
  void Set(int x, int y, Rgb c) {
    // Pixels off the picture are dropped, so shapes may hang over the edge without their callers
    // checking.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
  }
  void Fill(Rgb c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, c);
  }
};

Rgb Colour(Rng& r) {
  // Saturated and dark/light mixes, so neighbouring shapes differ in grey level too.
  static const Rgb palette[] = {{230, 57, 70},  {29, 53, 87},   {69, 123, 157},  {241, 196, 15},  {39, 174, 96},
                                {142, 68, 173}, {230, 126, 34}, {20, 20, 20},    {236, 240, 241}, {22, 160, 133},
                                {192, 57, 43},  {52, 73, 94},   {255, 105, 180}, {128, 128, 0},   {0, 0, 139}};
  Rgb c = palette[r.Int(0, static_cast<int>(std::size(palette)) - 1)];
  // One shift for the three channels makes the colour lighter or darker and roughly keeps its hue.
  // {230, 57, 70} with d = 30 becomes {255, 87, 100}, the red being clamped from 260.
  int d = r.Int(-30, 30);
  auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  return {clamp(c.r + d), clamp(c.g + d), clamp(c.b + d)};
}

struct P2 {
  double x, y;
};

// Convex or not, filled by the even-odd rule over scanlines.
void FillPolygon(Picture& pic, const std::vector<P2>& pts, Rgb c) {
  // With no points these bounds stay crossed, the row loop never starts, and the remainder by
  // pts.size() is not reached.
  double minY = 1e9, maxY = -1e9;
  for (auto& p : pts) minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  for (int y = std::max(0, static_cast<int>(std::floor(minY)));
       y <= std::min(pic.h - 1, static_cast<int>(std::ceil(maxY))); ++y) {
    // Rows are sampled at the middle of the pixel, matching the half pixel used for x below.
    const double sy = y + 0.5;
    std::vector<double> xs;
    for (size_t i = 0; i < pts.size(); ++i) {
      P2 a = pts[i], b = pts[(i + 1) % pts.size()];
      // One end of the edge counts and the other doesn't, so a vertex lying exactly on the
      // scanline isn't counted twice where two edges pass through it. A horizontal edge fails both
      // tests, which also keeps b.y - a.y from being zero in the division.
      if ((a.y <= sy && b.y > sy) || (b.y <= sy && a.y > sy))
        xs.push_back(a.x + (sy - a.y) / (b.y - a.y) * (b.x - a.x));
    }
    // Sorted crossings pair up as enter and leave; the stretch between two pairs is outside the
    // shape.
    std::sort(xs.begin(), xs.end());
    // A pixel is filled when its centre, x + 0.5, lies between the two crossings. For crossings at
    // 2.2 and 5.9 the bounds are ceil(1.7) = 2 and floor(5.4) = 5. The i + 1 form avoids an
    // unsigned underflow when xs is empty.
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
      for (int x = std::max(0, static_cast<int>(std::ceil(xs[i] - 0.5)));
           x <= std::min(pic.w - 1, static_cast<int>(std::floor(xs[i + 1] - 0.5))); ++x)
        pic.Set(x, y, c);
  }
}

// Corners of a rectangle centred on (cx, cy), turned by angle in radians; as y points down, a
// positive angle looks clockwise. Rect(100, 50, 40, 20, 0) gives (80, 40), (120, 40), (120, 60),
// (80, 60).
std::vector<P2> Rect(double cx, double cy, double w, double h, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  std::vector<P2> out;
  // The corners must follow one another round the edge, since FillPolygon and Outline join each
  // point to the next; another order would give a bow tie.
  for (auto [dx, dy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
    out.push_back({cx + c * dx * w / 2 - s * dy * h / 2, cy + s * dx * w / 2 + c * dy * h / 2});
  return out;
}

// Tests each pixel centre in the bounding box against two radii: inner = 0 gives a solid disc, a
// larger inner a ring. The box is a pixel wider on each side so that rounding to int cuts nothing
// off.
void Disc(Picture& pic, double cx, double cy, double r, double inner, Rgb c) {
  for (int y = std::max(0, int(cy - r - 1)); y <= std::min(pic.h - 1, int(cy + r + 1)); ++y)
    for (int x = std::max(0, int(cx - r - 1)); x <= std::min(pic.w - 1, int(cx + r + 1)); ++x) {
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d <= r && d >= inner) pic.Set(x, y, c);
    }
}

// A line is a rectangle as long as the segment, turned to its direction, so its ends are square
// and stop at a and b. A segment of almost no length has no useful direction and draws nothing.
void Line(Picture& pic, P2 a, P2 b, double width, Rgb c) {
  double len = std::hypot(b.x - a.x, b.y - a.y);
  if (len < 1e-6) return;
  FillPolygon(pic, Rect((a.x + b.x) / 2, (a.y + b.y) / 2, len, width, std::atan2(b.y - a.y, b.x - a.x)), c);
}

// Smooth value noise in [0, 1].
double Noise(const std::vector<double>& grid, int gw, double x, double y) {
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  double fx = x - x0, fy = y - y0;
  // The double remainder brings negative indices into range as well: for gw = 8, -1 becomes 7. The
  // grid thus repeats in both directions and x and y may be of either sign.
  auto at = [&](int i, int j) { return grid[static_cast<size_t>(((j % gw) + gw) % gw * gw + ((i % gw) + gw) % gw)]; };
  // This curve is flat at 0 and 1, so the slope does not jump from one grid cell to the next and
  // no grid lines show. For t = 0.25 it gives 0.15625.
  auto sm = [](double t) { return t * t * (3 - 2 * t); };
  double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sm(fx);
  double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sm(fx);
  return a + (b - a) * sm(fy);
}

// Adds four layers of Noise, each twice as fine and half as strong as the one before. The finer
// layers run past the grid's edge and rely on its wrapping.
double Fractal(const std::vector<double>& grid, int gw, double x, double y) {
  double v = 0, amp = 0.5, f = 1;
  for (int o = 0; o < 4; ++o, amp *= 0.5, f *= 2) v += amp * Noise(grid, gw, x * f, y * f);
  // The weights 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375, so dividing by that brings the
  // result back to the range 0 to 1. Changing the number of layers means changing this divisor.
  return v / 0.9375;
}

// Closes the shape by joining the last point to the first. The stroke straddles the edge, so it
// must be drawn after the fill or the fill would cover its inner half.
void Outline(Picture& pic, const std::vector<P2>& pts, Rgb c) {
  for (size_t i = 0; i < pts.size(); ++i) Line(pic, pts[i], pts[(i + 1) % pts.size()], 3, c);
}

// One family per structure; the seed makes each picture of a family its own.
void Draw(Picture& pic, int family, Rng& r) {
  const Rgb ink{15, 15, 25};
  pic.Fill({245, 240, 228});
  // Families repeat after ten: the eleventh name gets rectangles again, though from its own seed.
  switch (family % 10) {
    case 0:  // overlapping turned rectangles with dark outlines
      for (int i = 0; i < 70; ++i) {
        auto poly = Rect(r.Uniform(0, kW), r.Uniform(0, kH), r.Uniform(20, 160), r.Uniform(15, 120), r.Uniform(0, kPi));
        FillPolygon(pic, poly, Colour(r));
        // Outlining each rectangle before the next is filled lets later ones cover earlier
        // outlines, so they look stacked.
        Outline(pic, poly, ink);
      }
      break;
    case 1:  // discs and rings
      pic.Fill({30, 40, 60});
      for (int i = 0; i < 90; ++i) {
        double rad = r.Uniform(8, 70);
        Disc(pic, r.Uniform(0, kW), r.Uniform(0, kH), rad, r.Uniform(0, 1) < 0.4 ? rad * r.Uniform(0.4, 0.8) : 0,
             Colour(r));
      }
      break;
    case 2:  // triangles
      for (int i = 0; i < 120; ++i) {
        // Centres may lie up to 20 pixels outside, so the picture's borders get covered too.
        P2 c{r.Uniform(-20, kW + 20), r.Uniform(-20, kH + 20)};
        double s = r.Uniform(20, 110);
        std::vector<P2> t;
        for (int k = 0; k < 3; ++k) t.push_back({c.x + r.Uniform(-s, s), c.y + r.Uniform(-s, s)});
        FillPolygon(pic, t, Colour(r));
      }
      break;
    case 3:  // strokes: thick polylines
      pic.Fill({250, 250, 250});
      for (int i = 0; i < 45; ++i) {
        P2 p{r.Uniform(0, kW), r.Uniform(0, kH)};
        Rgb c = Colour(r);
        double w = r.Uniform(4, 18);
        for (int k = 0; k < 5; ++k) {
          P2 q{p.x + r.Uniform(-120, 120), p.y + r.Uniform(-120, 120)};
          Line(pic, p, q, w, c);
          // The next segment starts where this one ended, which makes five segments one polyline.
          // It may wander off the picture, where it is clipped.
          p = q;
        }
      }
      break;
    case 4: {  // cells (Voronoi) with dark borders
      std::vector<P2> seeds;
      std::vector<Rgb> colours;
      for (int i = 0; i < 70; ++i) seeds.push_back({r.Uniform(0, kW), r.Uniform(0, kH)}), colours.push_back(Colour(r));
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          // Squared distances to the nearest and second nearest seed; the roots are taken only
          // once per pixel, after the search.
          double best = 1e18, second = 1e18;
          int bi = 0;
          for (size_t i = 0; i < seeds.size(); ++i) {
            double d = (x - seeds[i].x) * (x - seeds[i].x) + (y - seeds[i].y) * (y - seeds[i].y);
            if (d < best)
              second = best, best = d, bi = static_cast<int>(i);
            else if (d < second)
              second = d;
          }
          // Near the boundary between two cells both distances are almost equal. On the line
          // joining two seeds the difference grows by two for each pixel walked, so a limit of 2.5
          // makes a border about 2.5 pixels wide there, and wider where the seeds are seen at a
          // slant.
          pic.Set(x, y, std::sqrt(second) - std::sqrt(best) < 2.5 ? ink : colours[bi]);
        }
      break;
    }
    case 5: {  // contour bands of fractal noise
      const int gw = 16;
      std::vector<double> grid(gw * gw);
      for (auto& g : grid) g = r.Uniform();
      std::vector<Rgb> bands;
      for (int i = 0; i < 9; ++i) bands.push_back(Colour(r));
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          // The noise is stretched to nine bands, with 90 pixels to a grid cell.
          double v = Fractal(grid, gw, x / 90.0, y / 90.0) * 9;
          double frac = v - std::floor(v);
          // The whole part of v picks the band and a small fraction marks its lower edge: 3.05
          // gives ink, 3.5 gives bands[3]. The clamp keeps the index within the nine colours.
          pic.Set(x, y, frac < 0.08 ? ink : bands[std::clamp(static_cast<int>(v), 0, 8)]);
        }
      break;
    }
    case 6:  // stars
      pic.Fill({18, 24, 48});
      for (int i = 0; i < 60; ++i) {
        P2 c{r.Uniform(0, kW), r.Uniform(0, kH)};
        int points = r.Int(4, 8);
        double ro = r.Uniform(18, 60), ri = ro * r.Uniform(0.35, 0.6), a0 = r.Uniform(0, kPi);
        std::vector<P2> star;
        // Outer and inner corners alternate, so a star of 5 points has 10 vertices, 36 degrees
        // apart.
        for (int k = 0; k < points * 2; ++k) {
          double rad = k % 2 ? ri : ro, a = a0 + k * kPi / points;
          star.push_back({c.x + rad * std::cos(a), c.y + rad * std::sin(a)});
        }
        FillPolygon(pic, star, Colour(r));
      }
      break;
    case 7: {  // a maze of walls with coloured rooms
      const int cell = 40;
      // Cells of 40 pixels make 16 columns and 12 rows. Each cell draws only its top and left
      // walls, so a shared wall is decided once. The cells above and to the left are already
      // filled by then, so no later fill hides half a wall.
      for (int gy = 0; gy < kH / cell; ++gy)
        for (int gx = 0; gx < kW / cell; ++gx) {
          if (r.Uniform() < 0.45)
            FillPolygon(pic, Rect(gx * cell + cell / 2.0, gy * cell + cell / 2.0, cell, cell, 0), Colour(r));
          if (r.Uniform() < 0.6)
            Line(pic, {double(gx * cell), double(gy * cell)}, {double(gx * cell + cell), double(gy * cell)}, 6, ink);
          if (r.Uniform() < 0.6)
            Line(pic, {double(gx * cell), double(gy * cell)}, {double(gx * cell), double(gy * cell + cell)}, 6, ink);
        }
      break;
    }
    case 8:  // weave: patches of turned stripes
      for (int i = 0; i < 40; ++i) {
        P2 c{r.Uniform(0, kW), r.Uniform(0, kH)};
        double a = r.Uniform(0, kPi), size = r.Uniform(50, 140), step = r.Uniform(8, 18);
        Rgb c1 = Colour(r), c2 = Colour(r);
        FillPolygon(pic, Rect(c.x, c.y, size, size, a), c1);
        // Stripes are one step wide and start two steps apart along the direction a, leaving equal
        // bands of c1 between them. The added step / 2 is there because Rect takes a centre and o
        // is the stripe's edge.
        for (double o = -size / 2; o < size / 2; o += step * 2)
          FillPolygon(pic, Rect(c.x + std::cos(a) * (o + step / 2), c.y + std::sin(a) * (o + step / 2), step, size, a),
                      c2);
        Outline(pic, Rect(c.x, c.y, size, size, a), ink);
      }
      break;
    case 9:  // a mix: rectangles, discs and strokes on noise
    default: {
      const int gw = 8;
      std::vector<double> grid(gw * gw);
      for (auto& g : grid) g = r.Uniform();
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          // Noise from 0 to 1 gives v from 120 to 220, so the casts to a byte below can't
          // overflow. A v of 200 becomes {200, 160, 55}.
          auto v = static_cast<uint8_t>(120 + 100 * Fractal(grid, gw, x / 120.0, y / 120.0));
          pic.Set(x, y, {v, static_cast<uint8_t>(v * 0.8), static_cast<uint8_t>(255 - v)});
        }
      for (int i = 0; i < 30; ++i)
        FillPolygon(pic,
                    Rect(r.Uniform(0, kW), r.Uniform(0, kH), r.Uniform(20, 90), r.Uniform(20, 90), r.Uniform(0, kPi)),
                    Colour(r));
      for (int i = 0; i < 30; ++i) Disc(pic, r.Uniform(0, kW), r.Uniform(0, kH), r.Uniform(8, 40), 0, Colour(r));
      for (int i = 0; i < 30; ++i)
        Line(pic, {r.Uniform(0, kW), r.Uniform(0, kH)}, {r.Uniform(0, kW), r.Uniform(0, kH)}, r.Uniform(3, 9),
             Colour(r));
      break;
    }
  }
}

// Turns a name into a seed by mixing in one byte at a time; the product wraps at 64 bits by design
// of unsigned arithmetic. Reading the characters as unsigned gives bytes above 127 the same value
// whether char is signed or not.
uint64_t Hash(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A name's place in the list chooses the family and its text chooses the seed, so reordering the
// names changes their pictures. The first failed write ends the run and leaves the pictures
// written before it.
int Markers(const std::string& outDir, const std::vector<std::string>& names) {
  std::error_code ec;
  // The error code form doesn't throw on a filesystem error; the run is stopped by the check on
  // each Write below.
  fs::create_directories(outDir, ec);
  for (size_t i = 0; i < names.size(); ++i) {
    Picture pic;
    Rng r(Hash(names[i]));
    Draw(pic, static_cast<int>(i), r);
    std::string error;
    const std::string path = (fs::path(outDir) / (names[i] + ".png")).string();
    if (!arstage::PngWriter::Write(path, pic.rgba.data(), pic.w, pic.h, &error)) {
      std::fprintf(stderr, "arstage-demo-media: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}

// ---- The clip ----------------------------------------------------------

struct Mat3 {
  double m[9];
  P2 Apply(double x, double y) const {
    double w = m[6] * x + m[7] * y + m[8];
    return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
  }
};

// Divides the adjugate by the determinant, which must not be zero. The array c is already
// transposed, which is why the determinant pairs the first row of m with c[0], c[3] and c[6].
Mat3 Inverse(const Mat3& a) {
  const double* m = a.m;
  double c[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                 m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                 m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  double det = m[0] * c[0] + m[1] * c[3] + m[2] * c[6];
  Mat3 out;
  for (int i = 0; i < 9; ++i) out.m[i] = c[i] / det;
  return out;
}

// The picture's plane seen by a pinhole camera (60 degree horizontal field of view): the
// picture's width spans `width` units, its centre at (tx, ty, tz) in camera axes (x right,
// y down, z forward), turned by tilt (about x), pan (about y) and roll (about z).
Mat3 PlaneHomography(int pw, int ph, double width, double tx, double ty, double tz, double tilt, double pan,
                     double roll) {
  // The focal length in pixels is 320 / tan(30 degrees), about 554. An unturned picture of width 1
  // at a distance of 1.25 is then about 554 / 1.25 = 443 pixels wide in the frame. The centre is
  // 319.5, 239.5 because pixel centres sit at whole numbers.
  const double f = (kW * 0.5) / std::tan(30 * kPi / 180), cx = (kW - 1) * 0.5, cy = (kH - 1) * 0.5;
  auto rot = [](double a, int axis) {
    std::array<double, 9> r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double c = std::cos(a), s = std::sin(a);
    if (axis == 0) r = {1, 0, 0, 0, c, -s, 0, s, c};
    if (axis == 1) r = {c, 0, s, 0, 1, 0, -s, 0, c};
    if (axis == 2) r = {c, -s, 0, s, c, 0, 0, 0, 1};
    return r;
  };
  auto mul = [](const std::array<double, 9>& a, const std::array<double, 9>& b) {
    std::array<double, 9> o{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) o[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return o;
  };
  // Read from right to left: the picture is rolled in its own plane first, then tilted, then
  // panned. Another order gives a different pose for the same angles.
  auto R = mul(mul(rot(pan, 1), rot(tilt, 0)), rot(roll, 2));
  const double s = width / pw;  // units per picture pixel
  // Picture pixel (u, v) -> plane point (s (u - pw/2), s (v - ph/2), 0) -> camera.
  double A[9] = {R[0] * s, R[1] * s, tx - R[0] * s * pw / 2 - R[1] * s * ph / 2,
                 R[3] * s, R[4] * s, ty - R[3] * s * pw / 2 - R[4] * s * ph / 2,
                 R[6] * s, R[7] * s, tz - R[6] * s * pw / 2 - R[7] * s * ph / 2};
  // Applies the camera to A, giving the map from picture pixels to frame pixels. The last row is
  // the depth, by which Mat3::Apply divides. The third column of R has no part in this, since
  // points of the picture have no depth of their own.
  Mat3 H;
  for (int j = 0; j < 3; ++j) {
    H.m[0 * 3 + j] = f * A[0 * 3 + j] + cx * A[2 * 3 + j];
    H.m[1 * 3 + j] = f * A[1 * 3 + j] + cy * A[2 * 3 + j];
    H.m[2 * 3 + j] = A[2 * 3 + j];
  }
  return H;
}

void Background(Picture& bg) {
  // A soft, blotchy table top: low contrast and no sharp corners, unlike every marker.
  Rng r(7);
  const int gw = 8;
  std::vector<double> grid(gw * gw);
  for (auto& g : grid) g = r.Uniform();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      double v = Fractal(grid, gw, x / 160.0, y / 160.0);
      // The grey level runs from 95 to 145, so the shifts of +25 and -20 below stay within a byte.
      auto g = static_cast<uint8_t>(95 + 50 * v);
      bg.Set(x, y, {static_cast<uint8_t>(g + 25), g, static_cast<uint8_t>(g - 20)});
    }
}

// Goes over the frame's pixels and looks each one up in the picture through the inverse map.
// Drawing the other way, from picture to frame, would leave holes where the picture is enlarged. A
// null marker gives background alone, and H is then not used.
void Compose(const Picture& bg, const arstage::PixelImage* marker, const Mat3& H, std::vector<uint8_t>& out) {
  // Starting from a fresh copy wipes the previous frame's picture from the reused buffer.
  out = bg.rgba;
  if (!marker) return;
  const Mat3 inv = Inverse(H);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      P2 p = inv.Apply(x, y);  // OpenCV's convention: pixel centres at integers
      // Beyond this test p is not negative, so the casts below round down, and x0 and y0 are valid
      // pixels. On the last column or row, the min keeps the neighbour inside.
      if (p.x < 0 || p.y < 0 || p.x > marker->width - 1 || p.y > marker->height - 1) continue;
      int x0 = static_cast<int>(p.x), y0 = static_cast<int>(p.y);
      int x1 = std::min(x0 + 1, marker->width - 1), y1 = std::min(y0 + 1, marker->height - 1);
      double fx = p.x - x0, fy = p.y - y0;
      uint8_t* o = &out[(static_cast<size_t>(y) * kW + x) * 4];
      // Only the three colours are written; alpha keeps the background's 255 and the picture's own
      // alpha is ignored.
      for (int c = 0; c < 3; ++c) {
        auto px = [&](int xx, int yy) { return marker->rgba[(static_cast<size_t>(yy) * marker->width + xx) * 4 + c]; };
        double v =
            (px(x0, y0) * (1 - fx) + px(x1, y0) * fx) * (1 - fy) + (px(x0, y1) * (1 - fx) + px(x1, y1) * fx) * fy;
        // A little shading, as paper under a lamp.
        o[c] = static_cast<uint8_t>(std::clamp(v * 0.92 + 8, 0.0, 255.0));
      }
    }
}

// The images are all loaded before any output is opened, so an unreadable one ends the run before
// a file is begun. One emit call then makes one frame for the video, the PNG folder and the truth
// file.
int Clip(const std::string& out, const std::string& framesDir, const std::string& truthPath, int visible, int gap,
         int lead, int fps, bool firstInView, const std::vector<std::string>& images) {
  std::vector<arstage::PixelImage> markers;
  std::vector<std::string> names;
  for (const std::string& path : images) {
    auto r = arstage::LoadImageFile(path);
    if (!r.ok) {
      std::fprintf(stderr, "arstage-demo-media: cannot read %s: %s\n", path.c_str(), r.error.c_str());
      return 1;
    }
    markers.push_back(std::move(r.image));
    // The name without folder or extension labels the image in the truth file: pics/a.png becomes
    // a.
    names.push_back(fs::path(path).stem().string());
  }
  arstage::VideoRecorder recorder;
  std::string error;
  if (!out.empty() && !recorder.Open(out, kW, kH, fps, &error)) {
    std::fprintf(stderr, "arstage-demo-media: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  if (!framesDir.empty()) fs::create_directories(framesDir, ec);
  std::ofstream truth;
  if (!truthPath.empty()) truth.open(truthPath);
  Picture bg;
  Background(bg);
  std::vector<uint8_t> frame;
  int index = 0;
  // Returns false on the first failed write, before the frame's truth line and before index moves
  // on. The single index keeps the PNG names and truth lines numbered alike, from 0.
  auto emit = [&](const arstage::PixelImage* m, const std::string& name, const Mat3& H) {
    Compose(bg, m, H, frame);
    if (recorder.IsOpen() && !recorder.AddFrame(frame.data(), &error)) return false;
    if (!framesDir.empty()) {
      char file[32];
      std::snprintf(file, sizeof file, "%06d.png", index);
      if (!arstage::PngWriter::Write((fs::path(framesDir) / file).string(), frame.data(), kW, kH, &error)) return false;
    }
    if (truth.is_open()) {
      truth << "{\"frame\": " << index << ", \"shown\": [";
      if (m) {
        // Centres of the corner pixels, in the order top left, top right, bottom right, bottom
        // left of the picture itself. They are the same limits Compose draws to. During a slide
        // they can lie outside the frame.
        P2 c[4] = {H.Apply(0, 0), H.Apply(m->width - 1, 0), H.Apply(m->width - 1, m->height - 1),
                   H.Apply(0, m->height - 1)};
        truth << "{\"name\": \"" << name << "\", \"corners\": [";
        for (int k = 0; k < 4; ++k) truth << (k ? ", " : "") << "[" << c[k].x << ", " << c[k].y << "]";
        truth << "]}";
      }
      truth << "]}\n";
    }
    ++index;
    return true;
  };
  // Only a placeholder for background frames: all zeros, it has no inverse, and it is passed only
  // with a null image.
  Mat3 none{};
  bool ok = true;
  for (int i = 0; i < lead && ok; ++i) ok = emit(nullptr, "", none);
  for (size_t k = 0; k < markers.size() && ok; ++k) {
    const auto& m = markers[k];
    for (int i = 0; i < visible && ok; ++i) {
      // In over the first fifth, held while it tilts and turns, out over the last fifth.
      // One already in view starts where the others are first held.
      const double from = k == 0 && firstInView ? 0.2 : 0;
      // Time within one image's showing, reaching 1 on its last frame. Starting from 0.2 skips the
      // slide in. A single frame has no span to divide by and uses the middle, 0.5.
      double t = visible > 1 ? from + (1 - from) * static_cast<double>(i) / (visible - 1) : 0.5;
      // Runs from 1 to 0, stays at 0, then runs to -1, so the picture comes in from the right and
      // leaves to the left. At either end z is 1.45 and the view reaches about 0.84 to each side,
      // while an unturned picture 1.6 away has its nearer edge at 1.1, out of view.
      double slide = t < 0.2 ? (0.2 - t) / 0.2 : t > 0.8 ? -(t - 0.8) / 0.2 : 0;
      double wave = std::sin(t * 2 * kPi);
      // Tilt swings between -26 and 10 degrees and pan within 14 either way. Adding k shifts the
      // phase, so successive images turn differently.
      double tilt = (18 * wave - 8) * kPi / 180, pan = 14 * std::sin(t * 3 * kPi + k) * kPi / 180;
      double roll = (6 * std::cos(t * 2 * kPi + k)) * kPi / 180;
      // The distance goes from 1.45 at the ends to 1.05 at t = 0.5, where the picture looks
      // largest.
      double z = 1.25 + 0.2 * std::cos(t * 2 * kPi);
      Mat3 H = PlaneHomography(m.width, m.height, 1.0, slide * 1.6, 0.05 * wave, z, tilt, pan, roll);
      ok = emit(&m, names[k], H);
    }
    for (int i = 0; i < gap && ok; ++i) ok = emit(nullptr, "", none);
  }
  // Closing can fail too, so its result counts towards the exit status. It is skipped after an
  // earlier error, which keeps that error's message.
  if (ok && recorder.IsOpen()) ok = recorder.Close(&error);
  if (!ok) {
    std::fprintf(stderr, "arstage-demo-media: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "arstage-demo-media: %d frames of %zu markers\n", index, markers.size());
  return 0;
}

int Run(int argc, char** argv) {
  CLI::App app{"The demo's marker pictures and camera clip"};
  app.set_version_flag("--version", arstage::VersionLine("arstage-demo-media"), "print the version and exit");
  // Exactly one subcommand must be given, so when markers was not parsed, the code after the parse
  // can take it to be clip.
  app.require_subcommand(1);
  auto* markers = app.add_subcommand("markers", "write one distinct picture per name");
  // The options are bound to these variables by reference, so they must live until the parse is
  // done, and their initial values are the defaults.
  std::string outDir;
  std::vector<std::string> names;
  markers->add_option("out_dir", outDir, "folder for NAME.png")->required();
  markers->add_option("names", names, "marker names")->required();
  auto* clip = app.add_subcommand("clip", "compose a camera clip showing each image in turn");
  std::string out, framesDir, truth;
  int visible = 150, gap = 90, lead = 30, fps = 30;
  bool firstInView = false;
  std::vector<std::string> images;
  clip->add_option("--out", out, "video file to write (MP4)");
  clip->add_option("--frames-dir", framesDir, "also (or instead) write the frames as PNG files here");
  clip->add_option("--truth", truth, "write each frame's corners of the shown image (JSON lines)");
  // At least one frame is required here, while the gap and lead may be zero.
  clip->add_option("--visible", visible, "frames each image is in view (default 150)")->check(CLI::PositiveNumber);
  clip->add_option("--gap", gap, "frames of background after each image (default 90)")->check(CLI::NonNegativeNumber);
  clip->add_option("--lead", lead, "frames of background before the first image (default 30)")
      ->check(CLI::NonNegativeNumber);
  clip->add_option("--fps", fps, "frame rate of the video (default 30)")->check(CLI::PositiveNumber);
  clip->add_flag("--first-in-view", firstInView,
                 "the first image is already in view (held, not sliding in) in the clip's first frame");
  clip->add_option("images", images, "marker pictures, in the order they come into view")->required();
  // On a parse error, and for help or version, this macro prints the text and returns from Run
  // with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);
  if (markers->parsed()) return Markers(outDir, names);
  // Either output is enough, which a required() on one option couldn't express. A truth file alone
  // doesn't count.
  if (out.empty() && framesDir.empty()) {
    std::fprintf(stderr, "arstage-demo-media: clip needs --out or --frames-dir\n");
    return 1;
  }
  return Clip(out, framesDir, truth, visible, gap, lead, fps, firstInView, images);
}

}  // namespace

int main(int argc, char** argv) {
  // Turns exceptions, such as a failed allocation or a filesystem error, into a message and exit
  // status 1.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arstage-demo-media: %s\n", e.what());
  }
  return 1;
}
