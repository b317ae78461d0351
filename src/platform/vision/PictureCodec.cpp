/*
 * Turns PNG, JPEG, BMP and WebP bytes into 8-bit matrices, and matrices back into PNG or JPEG.
 * DecodePicture chooses the decoder by the leading bytes, not by a file name; ReadPicture and
 * WritePicture put file handling around the in-memory functions. A header's pixel count is held
 * against kMaxPixels before the output is allocated. libpng and libjpeg report errors by a long
 * jump, so the functions using them set a landing point that frees the library's state and returns
 * a failure.
 */
#include "platform/vision/PictureCodec.h"

#include <jpeglib.h>
#include <png.h>
#include <stb_image.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace arstage::vision {

namespace {

// No picture a marker set or a camera folder holds comes near this; a larger header is a
// damaged or hostile file, refused before its pixels are allocated.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

cv::Mat Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return {};
}

// --- EXIF orientation (JPEG APP1, PNG eXIf) ---------------------------------------------

// The orientation tag (1..8) of a TIFF-structured EXIF block, 1 when there is none.
int ExifOrientation(const uint8_t* p, size_t n) {
  if (n < 8) return 1;
  const bool little = p[0] == 'I' && p[1] == 'I';
  if (!little && !(p[0] == 'M' && p[1] == 'M')) return 1;
  // Neither reader checks bounds, so an offset has to be proved inside the block before it is
  // read.
  auto u16 = [&](size_t at) -> unsigned { return little ? p[at] | p[at + 1] << 8 : p[at] << 8 | p[at + 1]; };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24
                  : uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | uint32_t(p[at + 3]);
  };
  const uint32_t ifd = u32(4);
  // Comparing the bytes left after the offset avoids a sum that might wrap; the two bytes needed
  // are the entry count.
  if (ifd > n || n - ifd < 2) return 1;
  const unsigned entries = u16(ifd);
  for (unsigned i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow the two-byte count: with the directory at 8, the first is at 10
    // and the second at 22. A count too large for the block ends the loop at the next line.
    const size_t e = ifd + 2 + size_t(i) * 12;
    if (e + 12 > n) break;
    if (u16(e) == 0x0112) {
      const unsigned v = u16(e + 8);
      return v >= 1 && v <= 8 ? int(v) : 1;
    }
  }
  return 1;
}

// Flip code 1 mirrors left to right, 0 top to bottom and -1 both. Values 5 to 8 transpose first,
// so width and height swap: for 6, a 400x300 picture becomes 300x400 and the mirror completes a
// clockwise quarter turn. Value 1 changes nothing.
void ApplyOrientation(int orientation, cv::Mat& m) {
  switch (orientation) {
    case 2:
      cv::flip(m, m, 1);
      break;
    case 3:
      cv::flip(m, m, -1);
      break;
    case 4:
      cv::flip(m, m, 0);
      break;
    case 5:
      cv::transpose(m, m);
      break;
    case 6:
      cv::transpose(m, m);
      cv::flip(m, m, 1);
      break;
    case 7:
      cv::transpose(m, m);
      cv::flip(m, m, -1);
      break;
    case 8:
      cv::transpose(m, m);
      cv::flip(m, m, 0);
      break;
    default:
      break;
  }
}

// --- JPEG --------------------------------------------------------------------------------

struct JpegError {
  // This must stay the first member: JpegFail gets a pointer to it and casts that to the whole
  // struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// libjpeg's own handler would end the process; this one keeps the message and jumps to the
// caller's setjmp, never returning into the library.
void JpegFail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  e->mgr.format_message(c, e->text);
  std::longjmp(e->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// Gray of a BGR pixel with the 14-bit weights of OpenCV's codecs.
inline uint8_t Gray14(const uint8_t* bgr) {
  // The weights add up to 16384, so white stays 255, and the added 8192 rounds to nearest. Pure
  // red gives 255 * 4899 + 8192 = 1257437, which shifts down to 76.
  return uint8_t((bgr[0] * 1868 + bgr[1] * 9617 + bgr[2] * 4899 + (1 << 13)) >> 14);
}

// The CMYK of Adobe's JPEGs (stored inverted) as BGR, and its gray from that.
inline void CmykToBgr(const uint8_t* s, uint8_t* d) {
  // Stored values count light, not ink: 255 is no ink. A channel is k less the ink's share of it,
  // so 128 with k 200 gives 200 - (127 * 200 >> 8) = 101, and k 0 gives black.
  const int k = s[3];
  const int c = k - ((255 - s[0]) * k >> 8), m = k - ((255 - s[1]) * k >> 8), y = k - ((255 - s[2]) * k >> 8);
  d[2] = uint8_t(c);
  d[1] = uint8_t(m);
  d[0] = uint8_t(y);
}

cv::Mat DecodeJpeg(std::span<const uint8_t> bytes, PictureMode mode, std::string* error) {
  JpegError err{};
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  cv::Mat out;
  std::vector<uint8_t> row;
  // A libjpeg error in the calls below comes back here. `info` was zeroed above, so it can be
  // destroyed even if its creation failed.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return Fail(error, std::string("not a readable JPEG (") + err.text + ")");
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Must precede jpeg_read_header, which otherwise skips the APP1 data.
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&info, TRUE);
  int orientation = 1;
  // APP1 also carries other metadata, hence the prefix test. The directory offsets count from
  // after those six bytes, so they are cut off.
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && !std::memcmp(m->data, "Exif\0\0", 6)) {
      orientation = ExifOrientation(m->data + 6, m->data_length - 6);
      break;
    }
  if (uint64_t(info.image_width) * info.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return Fail(error, "JPEG too large");
  }
  // libjpeg does not turn four-component pictures into gray or BGR, so those are read as CMYK rows
  // and converted here.
  const bool cmyk = info.num_components == 4;
  const bool gray = mode != PictureMode::Color;
  // The scale has to be set before jpeg_start_decompress, which works out the output size from it,
  // rounding up: 1001 columns at a quarter give 251.
  info.scale_num = 1;
  info.scale_denom = mode == PictureMode::GrayQuarter ? 4 : 1;
  info.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  out.create(int(info.output_height), int(info.output_width), gray ? CV_8UC1 : CV_8UC3);
  if (cmyk) row.resize(size_t(info.output_width) * 4);
  while (info.output_scanline < info.output_height) {
    uint8_t* dst = out.ptr<uint8_t>(int(info.output_scanline));
    JSAMPROW rows[1] = {cmyk ? row.data() : dst};
    jpeg_read_scanlines(&info, rows, 1);
    if (!cmyk) continue;
    for (JDIMENSION x = 0; x < info.output_width; ++x) {
      uint8_t bgr[3];
      CmykToBgr(&row[size_t(x) * 4], bgr);
      if (gray)
        dst[x] = Gray14(bgr);
      else
        std::memcpy(dst + size_t(x) * 3, bgr, 3);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  ApplyOrientation(orientation, out);
  return out;
}

struct JpegSink {
  // First member for the same reason as in JpegError: the callbacks cast `dest` back to the sink.
  jpeg_destination_mgr mgr;
  std::vector<uint8_t>* out;
  std::vector<uint8_t> block;
};

void SinkInit(j_compress_ptr c) {
  auto* s = reinterpret_cast<JpegSink*>(c->dest);
  s->block.resize(1 << 16);
  s->mgr.next_output_byte = s->block.data();
  s->mgr.free_in_buffer = s->block.size();
}

// libjpeg calls this when the block is full, so all 65536 bytes are taken whatever free_in_buffer
// says; TRUE lets compression go on.
boolean SinkFlush(j_compress_ptr c) {
  auto* s = reinterpret_cast<JpegSink*>(c->dest);
  s->out->insert(s->out->end(), s->block.begin(), s->block.end());
  s->mgr.next_output_byte = s->block.data();
  s->mgr.free_in_buffer = s->block.size();
  return TRUE;
}

// Appends the used part of the last block: with 65000 bytes free, the first 536.
void SinkTerm(j_compress_ptr c) {
  auto* s = reinterpret_cast<JpegSink*>(c->dest);
  s->out->insert(s->out->end(), s->block.begin(), s->block.end() - std::ptrdiff_t(s->mgr.free_in_buffer));
}

// --- PNG ---------------------------------------------------------------------------------

struct PngReadState {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  std::string text;
};

void PngRead(png_structp png, png_bytep data, png_size_t n) {
  auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
  // `at` never passes the size, so the subtraction cannot wrap. png_error does not return, so a
  // short file never reaches the copy.
  if (n > s->bytes.size() - s->at) png_error(png, "truncated file");
  std::memcpy(data, s->bytes.data() + s->at, n);
  s->at += n;
}

// Shared by reader and writer, which both register a std::string as the error pointer. The text is
// copied before the jump, since it may lie in a stack frame the jump discards.
void PngFail(png_structp png, png_const_charp text) {
  auto* s = static_cast<std::string*>(png_get_error_ptr(png));
  if (s) *s = text ? text : "error";
  png_longjmp(png, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

cv::Mat DecodePng(std::span<const uint8_t> bytes, PictureMode mode, std::string* error) {
  PngReadState state{bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state.text, PngFail, PngQuiet);
  if (!png) return Fail(error, "out of memory");
  png_infop info = png_create_info_struct(png);
  cv::Mat out;
  std::vector<png_bytep> rows;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return Fail(error, "not a readable PNG (" + state.text + ")");
  }
  png_set_read_fn(png, &state, PngRead);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
  if (uint64_t(w) * h > kMaxPixels) png_error(png, "picture too large");
  int orientation = 1;
#ifdef PNG_eXIf_SUPPORTED
  png_uint_32 exifBytes = 0;
  png_bytep exif = nullptr;
  // The eXIf chunk starts directly with the byte-order mark, without the six-byte prefix a JPEG
  // has. png_read_info stops at the pixel data, so a chunk after it is not seen.
  if (png_get_eXIf_1(png, info, &exifBytes, &exif) && exif) orientation = ExifOrientation(exif, exifBytes);
#endif
  // The transformations, in this order, are those OpenCV's PNG decoder asks libpng for.
  const bool color = mode == PictureMode::Color;
  if (depth == 16) png_set_strip_16(png);
  png_set_strip_alpha(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((type & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // The palette type includes the colour bit, so palette files take the colour branches. In gray
  // mode the 1 means convert without complaint, and blue gets the remaining weight of 0.114.
  if ((type & PNG_COLOR_MASK_COLOR) && color)
    png_set_bgr(png);
  else if (color)
    png_set_gray_to_rgb(png);
  else
    png_set_rgb_to_gray(png, 1, 0.299, 0.587);
  png_set_interlace_handling(png);
  // Applies the requested transformations to the info struct; before this the row size checked
  // below would describe the file's own format.
  png_read_update_info(png, info);
  out.create(int(h), int(w), color ? CV_8UC3 : CV_8UC1);
  // Rows are written straight into the matrix, so their lengths must match: 100 BGR pixels need
  // 300 bytes.
  if (png_get_rowbytes(png, info) != out.step[0]) png_error(png, "unexpected row layout");
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.ptr<uint8_t>(int(y));
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  ApplyOrientation(orientation, out);
  // libpng has no scaled decoding, so the quarter is made from the whole picture; the sizes round
  // down, 1001x750 giving 250x187.
  if (mode == PictureMode::GrayQuarter)
    cv::resize(out, out, cv::Size(out.cols / 4, out.rows / 4), 0, 0, cv::INTER_LINEAR_EXACT);
  return out;
}

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void PngFlush(png_structp) {}

// --- BMP and WebP (camera folders only) ----------------------------------------------------

cv::Mat ToMode(cv::Mat bgr, PictureMode mode) {
  if (mode == PictureMode::Color || bgr.empty()) return bgr;
  cv::Mat g;
  cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
  if (mode == PictureMode::GrayQuarter)
    cv::resize(g, g, cv::Size(g.cols / 4, g.rows / 4), 0, 0, cv::INTER_LINEAR_EXACT);
  return g;
}

cv::Mat DecodeBmp(std::span<const uint8_t> bytes, PictureMode mode, std::string* error) {
  int w = 0, h = 0, c = 0;
  // Reads the header alone, so an oversized picture is refused before stb allocates it.
  if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &c) || uint64_t(w) * uint64_t(h) > kMaxPixels)
    return Fail(error, "not a readable BMP");
  stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &c, 3);
  if (!px) return Fail(error, std::string("not a readable BMP (") + stbi_failure_reason() + ")");
  cv::Mat bgr;
  // The inner matrix only wraps `px`; cvtColor writes to memory of its own, so `px` can be freed
  // next.
  cv::cvtColor(cv::Mat(h, w, CV_8UC3, px), bgr, cv::COLOR_RGB2BGR);
  stbi_image_free(px);
  if (mode == PictureMode::Color) return bgr;
  // OpenCV's BMP decoder makes its gray with 14-bit weights, not cvtColor's.
  cv::Mat g(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bgr.ptr<uint8_t>(y);
    uint8_t* d = g.ptr<uint8_t>(y);
    for (int x = 0; x < w; ++x, s += 3) d[x] = Gray14(s);
  }
  if (mode == PictureMode::GrayQuarter) cv::resize(g, g, cv::Size(w / 4, h / 4), 0, 0, cv::INTER_LINEAR_EXACT);
  return g;
}

cv::Mat DecodeWebp(std::span<const uint8_t> bytes, PictureMode mode, std::string* error) {
  int w = 0, h = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || uint64_t(w) * uint64_t(h) > kMaxPixels)
    return Fail(error, "not a readable WebP");
  cv::Mat bgr(h, w, CV_8UC3);
  if (!WebPDecodeBGRInto(bytes.data(), bytes.size(), bgr.data, bgr.step[0] * size_t(h), int(bgr.step[0])))
    return Fail(error, "not a readable WebP");
  return ToMode(bgr, mode);
}

bool HasPrefix(std::span<const uint8_t> b, const char* p, size_t n, size_t at = 0) {
  return b.size() >= at + n && !std::memcmp(b.data() + at, p, n);
}

bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = "no such file: " + path;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace

cv::Mat DecodePicture(std::span<const uint8_t> bytes, PictureMode mode, std::string* error) {
  if (bytes.empty()) return Fail(error, "no picture data");
  // stb takes the length as an int; this keeps the casts in DecodeBmp exact.
  if (bytes.size() > size_t(std::numeric_limits<int>::max())) return Fail(error, "picture data too large");
  if (HasPrefix(bytes, "\x89PNG\r\n\x1a\n", 8)) return DecodePng(bytes, mode, error);
  if (HasPrefix(bytes, "\xff\xd8\xff", 3)) return DecodeJpeg(bytes, mode, error);
  if (HasPrefix(bytes, "BM", 2)) return DecodeBmp(bytes, mode, error);
  // RIFF also wraps sound and video; bytes 8 to 11 name the content, after a four-byte size.
  if (HasPrefix(bytes, "RIFF", 4) && HasPrefix(bytes, "WEBP", 4, 8)) return DecodeWebp(bytes, mode, error);
  return Fail(error, "not a PNG, JPEG, BMP or WebP picture");
}

cv::Mat ReadPicture(const std::string& path, PictureMode mode, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadAll(path, bytes, error)) return {};
  std::string why;
  cv::Mat m = DecodePicture(bytes, mode, &why);
  if (m.empty() && error) *error = path + ": " + why;
  return m;
}

bool EncodePicturePng(const cv::Mat& picture, std::vector<uint8_t>& out, std::string* error) {
  auto fail = [&](const std::string& t) {
    if (error) *error = t;
    return false;
  };
  const int channels = picture.channels();
  if (picture.empty() || picture.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4))
    return fail("a PNG holds 8-bit gray, BGR or BGRA pictures");
  out.clear();
  std::string text;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &text, PngFail, PngQuiet);
  if (!png) return fail("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    out.clear();
    return fail("the PNG encoder failed (" + text + ")");
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  // OpenCV's default settings, so that a set built here has the bytes of one built before.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_compression_strategy(png, Z_RLE);
  png_set_IHDR(png, info, png_uint_32(picture.cols), png_uint_32(picture.rows), 8,
               channels == 1   ? PNG_COLOR_TYPE_GRAY
               : channels == 3 ? PNG_COLOR_TYPE_RGB
                               : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // The header says RGB while the rows are BGR or BGRA, so libpng swaps them as it writes.
  if (channels > 1) png_set_bgr(png);
  for (int y = 0; y < picture.rows; ++y) png_write_row(png, const_cast<png_bytep>(picture.ptr<uint8_t>(y)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool EncodePictureJpeg(const cv::Mat& picture, int quality, std::vector<uint8_t>& out, std::string* error) {
  auto fail = [&](const std::string& t) {
    if (error) *error = t;
    return false;
  };
  const int channels = picture.channels();
  if (picture.empty() || picture.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4))
    return fail("a JPEG holds 8-bit gray or BGR pictures");
  cv::Mat src = picture;
  if (channels == 4) cv::cvtColor(picture, src, cv::COLOR_BGRA2BGR);
  out.clear();
  JpegError err{};
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  JpegSink sink{};
  sink.out = &out;
  sink.mgr.init_destination = SinkInit;
  sink.mgr.empty_output_buffer = SinkFlush;
  sink.mgr.term_destination = SinkTerm;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    out.clear();
    return fail(std::string("the JPEG encoder failed (") + err.text + ")");
  }
  jpeg_create_compress(&info);
  // After jpeg_create_compress, which clears the struct, and before jpeg_start_compress, which
  // calls SinkInit.
  info.dest = &sink.mgr;
  info.image_width = JDIMENSION(src.cols);
  info.image_height = JDIMENSION(src.rows);
  info.input_components = src.channels();
  info.in_color_space = src.channels() == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // Needs in_color_space, and resets the quality tables, so jpeg_set_quality has to follow.
  jpeg_set_defaults(&info);
  info.restart_interval = 0;
  jpeg_set_quality(&info, std::clamp(quality, 0, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(src.ptr<uint8_t>(int(info.next_scanline)))};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Calls SinkTerm; without it the last part of the data would stay in the block.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

bool WritePicture(const std::string& path, const cv::Mat& picture, std::string* error) {
  // Lower-cased below so that .JPG counts as JPEG; another or a missing extension gives a PNG.
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  std::vector<uint8_t> bytes;
  const bool ok = ext == ".jpg" || ext == ".jpeg" ? EncodePictureJpeg(picture, 95, bytes, error)
                                                  : EncodePicturePng(picture, bytes, error);
  if (!ok) return false;
  // The old file at `path` stays untouched until the new one is fully written.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Pushes buffered bytes out so that a full disk shows in the stream's state here, before the
    // rename.
    f.flush();
    if (!f) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      if (error) *error = "cannot write " + path;
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace arstage::vision
