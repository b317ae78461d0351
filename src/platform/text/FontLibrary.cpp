/*
 * Finds and opens a regular and an optional bold font, shapes text into positioned glyphs with
 * HarfBuzz and renders single glyphs to coverage bitmaps with FreeType. Both libraries open the
 * same face of the same file, so the glyph ids that Shape returns can be passed to Rasterize with
 * the same style. Shaping results are in fractions of the em and independent of pixel size, which
 * matters in Rasterize alone. Shape and Rasterize change shared state (the buffer, the run cache,
 * the faces' current size) without a lock, so calls must not overlap.
 */
#include "platform/text/FontLibrary.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <unordered_map>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/InstallPaths.h"
#include "engine/Services.h"

namespace arstage {

namespace {

// Owns its three handles until CloseFace. The metrics are em fractions, so a caller multiplies
// them by its text size.
struct Face {
  FT_Face ft = nullptr;
  hb_face_t* hbFace = nullptr;
  hb_font_t* hbFont = nullptr;
  float upem = 1000;
  bool embolden = false;
  IFontService::Metrics metrics;
  std::string file;
  int index = 0;
  std::string family;
};

// The Japanese face of a collection (its family name ends in "JP"), else the first.
int JapaneseFaceIndex(FT_Library lib, const std::string& file) {
  FT_Face probe = nullptr;
  // Index -1 opens no particular face; it just lets FreeType report how many the file holds.
  if (FT_New_Face(lib, file.c_str(), -1, &probe) != 0) return 0;
  long count = probe->num_faces;
  FT_Done_Face(probe);
  for (long i = 0; i < count; ++i) {
    FT_Face f = nullptr;
    if (FT_New_Face(lib, file.c_str(), i, &f) != 0) continue;
    // Copied before FT_Done_Face, since the name's memory belongs to the face.
    std::string family = f->family_name ? f->family_name : "";
    FT_Done_Face(f);
    if (family.size() >= 2 && family.compare(family.size() - 2, 2, "JP") == 0) return static_cast<int>(i);
  }
  return 0;
}

bool OpenFace(FT_Library lib, const std::string& file, Face& out, std::string* error) {
  int index = JapaneseFaceIndex(lib, file);
  if (FT_New_Face(lib, file.c_str(), index, &out.ft) != 0) {
    if (error) *error = "cannot open font " + file;
    return false;
  }
  out.file = file;
  out.index = index;
  out.family = out.ft->family_name ? out.ft->family_name : "";
  // Fonts without an outline em report 0 here; 1000 keeps the divisions below valid.
  out.upem = out.ft->units_per_EM > 0 ? out.ft->units_per_EM : 1000;
  hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
  out.hbFace = hb_face_create(blob, static_cast<unsigned>(index));
  // The face keeps its own reference to the file data, so this gives up just the local one.
  hb_blob_destroy(blob);
  out.hbFont = hb_font_create(out.hbFace);
  hb_ot_font_set_funcs(out.hbFont);
  // Positions in font units: divided by the em size they are em fractions.
  hb_font_set_scale(out.hbFont, static_cast<int>(out.upem), static_cast<int>(out.upem));
  // Ascender and descender of the glyph box (the typographic ones), and the distance
  // between baselines the font asks for.
  float asc = out.ft->ascender, desc = out.ft->descender;
  // FreeType marks a missing OS/2 table with version 0xFFFF; the general ascender and descender
  // then stay in use.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(out.ft, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    asc = os2->sTypoAscender;
    desc = os2->sTypoDescender;
  }
  out.metrics.ascender = asc / out.upem;
  out.metrics.descender = desc / out.upem;
  // The descender is normally negative, so asc - desc is the full box height: with 1000 units per
  // em, 880 and -120 give a line height of 1.0 when the font states none.
  out.metrics.lineHeight = (out.ft->height > 0 ? out.ft->height : (asc - desc)) / out.upem;
  return true;
}

// Resetting to an empty Face makes a second call harmless, and a face that was never opened can be
// passed too.
void CloseFace(Face& f) {
  if (f.hbFont) hb_font_destroy(f.hbFont);
  if (f.hbFace) hb_face_destroy(f.hbFace);
  if (f.ft) FT_Done_Face(f.ft);
  f = Face{};
}

}  // namespace

struct FontLibrary::Impl {
  FT_Library lib = nullptr;
  Face regular, bold;
  bool hasBold = false;
  hb_buffer_t* buffer = nullptr;
  hb_language_t japanese = hb_language_from_string("ja", -1);
  // Pixel size last set on the regular and the bold face, 0 for none yet; it must change together
  // with FT_Set_Pixel_Sizes.
  int sizeOf[2] = {0, 0};

  // Shaped runs, most recent first; the same captions are shaped again every frame a
  // layout is rebuilt, so a small cache saves most of the work.
  struct Key {
    std::string text;
    int style;
    bool operator==(const Key& o) const { return style == o.style && text == o.text; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<std::string>()(k.text) * 31 + static_cast<size_t>(k.style); }
  };
  using Entry = std::pair<Key, std::vector<Glyph>>;
  // The list holds the runs and the index points into it. List iterators stay valid while entries
  // move, so a run can be brought to the front without touching the index. Both must always hold
  // the same keys.
  std::list<Entry> lru;
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index;
  static constexpr size_t kCacheEntries = 2048;

  // Bold falls back to the regular face when there is no bold file; Rasterize then thickens the
  // outline itself.
  Face& FaceOf(FontStyle s) { return s == FontStyle::Bold && hasBold ? bold : regular; }

  // Faces must be closed before the FreeType library that made them.
  ~Impl() {
    if (buffer) hb_buffer_destroy(buffer);
    CloseFace(regular);
    CloseFace(bold);
    if (lib) FT_Done_FreeType(lib);
  }
};

FontLibrary::FontLibrary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontLibrary::~FontLibrary() = default;

// In order of preference: the folder from the environment, the installed share folder, then the
// usual system folders.
std::vector<std::string> FontLibrary::SearchFolders() {
  std::vector<std::string> out;
  if (const char* env = std::getenv("ARSTAGE_FONT_DIR"); env && *env) out.push_back(env);
  if (std::string share = install::ShareDir(); !share.empty()) out.push_back(share + "/fonts");
  out.push_back("/usr/share/fonts/opentype/noto");
  out.push_back("/usr/share/fonts/noto-cjk");
  out.push_back("/usr/share/fonts/truetype/noto");
  out.push_back("/usr/local/share/fonts");
  return out;
}

// The first regular font that opens wins. Its bold partner must lie in the same folder with the
// same extension; without one the library still loads. A file that fails to open doesn't stop the
// search.
std::shared_ptr<FontLibrary> FontLibrary::Load(std::string* error) {
  for (const std::string& folder : SearchFolders()) {
    for (const char* ext : {".ttc", ".otf", ".ttf"}) {
      std::filesystem::path regular = std::filesystem::path(folder) / (std::string("NotoSansCJK-Regular") + ext);
      std::filesystem::path bold = std::filesystem::path(folder) / (std::string("NotoSansCJK-Bold") + ext);
      std::error_code ec;
      if (!std::filesystem::is_regular_file(regular, ec)) continue;
      auto lib = LoadFiles(regular.string(), std::filesystem::is_regular_file(bold, ec) ? bold.string() : "", error);
      if (lib) return lib;
    }
  }
  // A message left by a font that was found but didn't open is more useful than the general one,
  // so it is kept.
  if (error && error->empty()) {
    std::string where;
    for (auto& f : SearchFolders()) where += (where.empty() ? "" : ", ") + f;
    *error = "no Noto Sans CJK font (NotoSansCJK-Regular.ttc) in " + where + " (Debian package fonts-noto-cjk)";
  }
  return nullptr;
}

std::shared_ptr<FontLibrary> FontLibrary::LoadFiles(const std::string& regular, const std::string& bold,
                                                    std::string* error) {
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->lib) != 0) {
    if (error) *error = "FreeType does not start";
    return nullptr;
  }
  if (!OpenFace(impl->lib, regular, impl->regular, error)) return nullptr;
  // A bold file that fails to open isn't fatal, but its message stays in *error, so success is
  // told by the returned pointer and not by an empty error.
  if (!bold.empty() && OpenFace(impl->lib, bold, impl->bold, error)) impl->hasBold = true;
  impl->buffer = hb_buffer_create();
  return std::shared_ptr<FontLibrary>(new FontLibrary(std::move(impl)));
}

std::string FontLibrary::Describe() const {
  std::string s = impl_->regular.family + " (" + impl_->regular.file + ")";
  if (impl_->hasBold) s += ", bold " + impl_->bold.file;
  return s;
}

IFontService::Metrics FontLibrary::GetMetrics(FontStyle style) { return impl_->FaceOf(style).metrics; }

// Replaces out with the glyphs of one run, from the cache if the same text and style were shaped
// before. Empty text gives no glyphs and isn't cached.
void FontLibrary::Shape(std::string_view utf8, FontStyle style, std::vector<Glyph>& out) {
  out.clear();
  if (utf8.empty()) return;
  Impl& m = *impl_;
  Impl::Key key{std::string(utf8), static_cast<int>(style)};
  if (auto it = m.index.find(key); it != m.index.end()) {
    m.lru.splice(m.lru.begin(), m.lru, it->second);
    out = it->second->second;
    return;
  }
  Face& f = m.FaceOf(style);
  hb_buffer_t* b = m.buffer;
  hb_buffer_reset(b);
  hb_buffer_add_utf8(b, utf8.data(), static_cast<int>(utf8.size()), 0, static_cast<int>(utf8.size()));
  // Fills in the script from the text; it also guesses direction and language, so the fixed values
  // have to be set after it.
  hb_buffer_guess_segment_properties(b);
  // Screens are laid out left to right; shared CJK characters take their Japanese forms.
  hb_buffer_set_direction(b, HB_DIRECTION_LTR);
  hb_buffer_set_language(b, m.japanese);
  hb_shape(f.hbFont, b, nullptr, 0);
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
  out.resize(n);
  const float inv = 1.0f / f.upem;
  for (unsigned i = 0; i < n; ++i) {
    out[i].id = info[i].codepoint;
    // The byte offset in the UTF-8 text where the glyph's characters start: "aあb" gives 0, 1 and 4
    // when nothing is merged.
    out[i].cluster = info[i].cluster;
    out[i].advance = static_cast<float>(pos[i].x_advance) * inv;
    out[i].dx = static_cast<float>(pos[i].x_offset) * inv;
    out[i].dy = static_cast<float>(pos[i].y_offset) * inv;
  }
  m.lru.emplace_front(std::move(key), out);
  // The key was moved into the list entry above, so it is read back from there.
  m.index[m.lru.front().first] = m.lru.begin();
  if (m.lru.size() > Impl::kCacheEntries) {
    // Erased from the index first, because the key used for the lookup lives in the list entry
    // that pop_back destroys.
    m.index.erase(m.lru.back().first);
    m.lru.pop_back();
  }
}

// Renders one glyph to 8-bit coverage, rows packed without padding. False leaves out without
// pixels and covers blank glyphs such as the space as well as errors, so a caller can't tell the
// two apart.
bool FontLibrary::Rasterize(uint32_t glyph, FontStyle style, int pixelSize, Bitmap& out) {
  out = Bitmap{};
  if (pixelSize <= 0 || pixelSize > 1024) return false;
  Impl& m = *impl_;
  Face& f = m.FaceOf(style);
  // Compares the face and not the style: bold text drawn with the regular face shares slot 0, as
  // the size is set on that one face.
  int slot = &f == &m.bold ? 1 : 0;
  if (m.sizeOf[slot] != pixelSize) {
    if (FT_Set_Pixel_Sizes(f.ft, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
    m.sizeOf[slot] = pixelSize;
  }
  if (FT_Load_Glyph(f.ft, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) return false;
  FT_GlyphSlot g = f.ft->glyph;
  // Done before rendering, while the glyph is still an outline. At 64 pixels the strength is 192
  // units, or 3 pixels.
  if (style == FontStyle::Bold && !m.hasBold && g->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_Outline_Embolden(&g->outline, pixelSize * 3);  // 26.6 units: about 1/20 em
  if (FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = g->bitmap;
  if (bm.width == 0 || bm.rows == 0) return false;
  out.width = static_cast<int>(bm.width);
  out.height = static_cast<int>(bm.rows);
  out.left = g->bitmap_left;
  out.top = g->bitmap_top;
  out.coverage.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    // FreeType's rows may be padded, so the source steps by pitch while the copy steps by width.
    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    std::memcpy(&out.coverage[static_cast<size_t>(y) * out.width], row, static_cast<size_t>(out.width));
  }
  return true;
}

// Gives the current engine the shared font library. Without an engine it returns before loading,
// so the single attempt isn't used up. A failed load is remembered: later calls log the same error
// and return false without searching the folders again.
bool InstallFontService() {
  Engine* e = Engine::Current();
  if (!e) return false;
  // One library for the process: the files are large and every engine reads the same.
  static std::shared_ptr<FontLibrary> shared;
  static std::string error;
  static bool tried = false;
  if (!tried) {
    tried = true;
    shared = FontLibrary::Load(&error);
  }
  auto fonts = shared;
  if (!fonts) {
    Debug::LogError("Fonts: " + error + "; texts are measured roughly and not drawn");
    return false;
  }
  e->services().Set<IFontService>(fonts);
  return true;
}

}  // namespace arstage
