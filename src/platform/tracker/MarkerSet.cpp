/*
 * Converts marker sets to and from a binary file: a 40-byte header with two checksums, then one
 * length-prefixed record per image holding its name, sizes, keypoints, descriptors and image data.
 * Writing validates the whole set first, appends the records, then patches in the sizes and
 * checksums that were not known earlier. Reading goes the other way: header and checksums, a walk
 * over the record sizes, the records parsed on several threads when the file is large, and last
 * the checks that span records. Both directions share the same image, keypoint and feature checks.
 * Version 1 stores keypoints as full floats, version 2 as packed codes.
 */
#include "platform/tracker/MarkerSet.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <unordered_set>

namespace arstage {

namespace {

// Magic 8, version 2, header size 2, count 4, feature type 1, levels 1, descriptor size 2, scale
// factor 4, payload size 8 and two CRCs of 4 each. The patch offsets in WriteMarkerSet depend on
// this layout.
constexpr size_t kHeaderBytes = 40;
constexpr size_t kKeypointBytes = 24;       // version 1: six 32-bit fields
constexpr size_t kPackedKeypointBytes = 7;  // version 2: see PackKeypoint

// Version 2 keypoints: x and y as 16-bit fractions of the image side (about
// 1/130 of a pixel on a 480-pixel image, far below what a keypoint is
// located to), the angle in 256 steps, the size as 16 steps per octave of
// two, the octave as it is; no response (only choosing features uses it).
// Unpacking then packing gives the same bytes.
uint16_t PackCoordinate(float v, int side) {
  // Coordinates run from -1 to side, the range CheckKeypoints accepts, so the span is side + 1. On
  // a 480-pixel side, 0 becomes 65535 / 481 = 136.2, stored as 136, and unpacks to about -0.002.
  const double q = std::round((double(v) + 1.0) * 65535.0 / (side + 1.0));
  return uint16_t(std::clamp(q, 0.0, 65535.0));
}
float UnpackCoordinate(uint16_t q, int side) { return float(q * (side + 1.0) / 65535.0 - 1.0); }
uint8_t PackAngle(float degrees) { return PackKeypointAngle(degrees); }
float UnpackAngle(uint8_t q) { return UnpackKeypointAngle(q); }
uint8_t PackSize(float size) { return PackKeypointSize(size); }
float UnpackSize(uint8_t q) { return UnpackKeypointSize(q); }
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Table 0 is the usual byte-at-a-time table of the reflected CRC-32. Entry t[s][i] is the register
// after byte i has been followed by s zero bytes, which lets Crc32 look up eight bytes
// independently and XOR the results.
std::array<std::array<uint32_t, 256>, 8> MakeCrcTables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

const std::array<std::array<uint32_t, 256>, 8>& CrcTables() {
  // A function-local static is initialised once even when several threads arrive together, as the
  // workers of Crc32Parallel may.
  static const auto tables = MakeCrcTables();
  return tables;
}

// Little-endian writer/reader; the file never depends on the host's byte order.
class Writer {
 public:
  std::vector<uint8_t> out;
  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void F32(float f) {
    // memcpy takes the float's bit pattern without breaking the aliasing rules; U32 then fixes the
    // byte order.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bytes(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  // Overwrites bytes already in the buffer, so a placeholder of the same width must have been
  // written at that offset first.
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
  }
  void PatchU64(size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = uint8_t(v >> (8 * i));
  }
};

// The getters and Take do no bounds check. Callers must first establish that the bytes are there,
// through Has or a size comparison; running past the end would also make Left() wrap round to a
// huge number.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  size_t Left() const { return b_.size() - pos_; }
  size_t Pos() const { return pos_; }
  bool Has(size_t n) const { return n <= Left(); }
  uint8_t U8() { return b_[pos_++]; }
  uint16_t U16() {
    uint16_t v = uint16_t(b_[pos_] | (b_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(b_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }
  uint64_t U64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(b_[pos_ + i]) << (8 * i);
    pos_ += 8;
    return v;
  }
  float F32() {
    uint32_t v = U32();
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  std::span<const uint8_t> Take(size_t n) {
    auto s = b_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string At(size_t index) { return "marker " + std::to_string(index) + ": "; }

// The limit counts bytes, not characters. Reading them as unsigned char matters: with a signed
// char, UTF-8 bytes from 0x80 up would be negative and fail the < 0x20 test.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > MarkerSetLimits::kMaxNameBytes) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool CheckImage(const MarkerImage& m, size_t index, std::string* error) {
  if (m.imageWidth < MarkerSetLimits::kMinImageSide || m.imageHeight < MarkerSetLimits::kMinImageSide ||
      m.imageWidth > MarkerSetLimits::kMaxImageSide || m.imageHeight > MarkerSetLimits::kMaxImageSide)
    return Fail(error, At(index) + "image size " + std::to_string(m.imageWidth) + "x" + std::to_string(m.imageHeight) +
                           " is out of range");
  if (m.image.empty() || m.image.size() > MarkerSetLimits::kMaxImageBytes)
    return Fail(error, At(index) + "image data size " + std::to_string(m.image.size()) + " is out of range");
  switch (m.encoding) {
    case MarkerImageEncoding::Png: {
      // Signature, then the IHDR chunk whose size must match the declared one.
      if (m.image.size() < 24 || std::memcmp(m.image.data(), kPngSignature, 8) != 0 ||
          std::memcmp(m.image.data() + 12, "IHDR", 4) != 0)
        return Fail(error, At(index) + "image is not a PNG");
      // PNG numbers are big-endian, unlike the rest of this file format. After the 8-byte
      // signature come the chunk length and "IHDR", so width is at 16 and height at 20; the
      // 24-byte minimum above covers both reads.
      auto be32 = [&](size_t at) {
        return (uint32_t(m.image[at]) << 24) | (uint32_t(m.image[at + 1]) << 16) | (uint32_t(m.image[at + 2]) << 8) |
               uint32_t(m.image[at + 3]);
      };
      if (be32(16) != uint32_t(m.imageWidth) || be32(20) != uint32_t(m.imageHeight))
        return Fail(error, At(index) + "PNG size differs from the declared image size");
      break;
    }
    case MarkerImageEncoding::Jpeg:
      if (m.image.size() < 4 || m.image[0] != 0xFF || m.image[1] != 0xD8 || m.image[2] != 0xFF)
        return Fail(error, At(index) + "image is not a JPEG");
      break;
    // One byte per pixel with no row padding: 640 x 480 needs exactly 307200 bytes.
    case MarkerImageEncoding::Gray8:
      if (m.image.size() != size_t(m.imageWidth) * size_t(m.imageHeight))
        return Fail(error, At(index) + "raw image size does not match its pixel size");
      break;
    // Reachable because ParseRecord casts the file's byte straight to the enum.
    default:
      return Fail(error, At(index) + "unknown image encoding " + std::to_string(int(m.encoding)));
  }
  return true;
}

// CRC of A followed by B from the CRCs of both and B's length: the zero
// bits B's length adds to A's register, as a GF(2) matrix raised by squaring.
uint32_t Gf2Times(const uint32_t* mat, uint32_t vec) {
  // Each set bit n of vec selects column mat[n]; XOR is addition in GF(2).
  uint32_t sum = 0;
  for (; vec; vec >>= 1, ++mat)
    if (vec & 1) sum ^= *mat;
  return sum;
}

void Gf2Square(uint32_t* square, const uint32_t* mat) {
  // Applying the matrix to its own columns gives the matrix for twice as many zero bits.
  for (int n = 0; n < 32; ++n) square[n] = Gf2Times(mat, mat[n]);
}

uint32_t CrcCombine(uint32_t crc1, uint32_t crc2, uint64_t len2) {
  if (len2 == 0) return crc1;
  uint32_t even[32], odd[32];
  // The operator for one zero bit: bit 0 falls out and brings in the polynomial, and every other
  // bit n moves down to n - 1.
  odd[0] = 0xEDB88320u;
  for (uint32_t n = 1, row = 1; n < 32; ++n, row <<= 1) odd[n] = row;
  Gf2Square(even, odd);  // two zero bits
  Gf2Square(odd, even);  // four
  do {
    // The first squaring here gives eight zero bits, one byte, which matches the lowest bit of
    // len2. Each later squaring doubles that, with the two arrays swapping roles. For len2 = 5 the
    // one-byte matrix is applied, the two-byte one skipped and the four-byte one applied.
    Gf2Square(even, odd);
    if (len2 & 1) crc1 = Gf2Times(even, crc1);
    len2 >>= 1;
    if (len2 == 0) break;
    Gf2Square(odd, even);
    if (len2 & 1) crc1 = Gf2Times(odd, crc1);
    len2 >>= 1;
  } while (len2 != 0);
  // The inversions at the start and end of Crc32 cancel out in this sum, so finished CRCs can be
  // combined as they are.
  return crc1 ^ crc2;
}

// Runs fn(i) for i in [0, n) on a few threads (large sets only: a thread
// costs more than a small set's whole parse).
template <typename Fn>
void ForEachParallel(size_t n, size_t work, Fn fn) {
  // Under 8 MiB of work everything runs on the calling thread. The max with 1 is there because
  // hardware_concurrency may return 0. With n = 0 the result is 0 threads, and the plain loop
  // below does nothing.
  const size_t threads =
      work < (size_t(8) << 20) ? 1 : std::min<size_t>({n, 8, std::max(1u, std::thread::hardware_concurrency())});
  if (threads <= 1) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      // The shared counter hands out each index once, but in no fixed order across threads, so fn
      // must write only to its own index's slot or to atomics.
      for (size_t i; (i = next++) < n;) fn(i);
    });
  // The workers hold references to next and fn on this stack frame, so all must finish before
  // returning.
  for (auto& t : pool) t.join();
}

// The CRC of a large range, computed in pieces side by side.
uint32_t Crc32Parallel(std::span<const uint8_t> bytes) {
  constexpr size_t kPiece = size_t(4) << 20;
  if (bytes.size() < 2 * kPiece) return Crc32(bytes);
  // Rounded up so that the rest gets a piece of its own: 9 MiB makes three pieces of 4, 4 and 1
  // MiB.
  const size_t pieces = (bytes.size() + kPiece - 1) / kPiece;
  std::vector<uint32_t> crcs(pieces);
  ForEachParallel(pieces, bytes.size(), [&](size_t i) {
    crcs[i] = Crc32(bytes.subspan(i * kPiece, std::min(kPiece, bytes.size() - i * kPiece)));
  });
  uint32_t crc = crcs[0];
  // Combined strictly left to right, each step taking the length of the piece being appended,
  // which may be shorter for the last one.
  for (size_t i = 1; i < pieces; ++i) crc = CrcCombine(crc, crcs[i], std::min(kPiece, bytes.size() - i * kPiece));
  return crc;
}

bool CheckKeypoints(const MarkerImage& m, size_t i, const MarkerFeatureParams& f, std::string* error) {
  if (m.keypoints.size() > MarkerSetLimits::kMaxKeypoints)
    return Fail(error, At(i) + "keypoint count exceeds the limit");
  if (m.descriptors.size() != m.keypoints.size() * f.descriptorBytes)
    return Fail(error, At(i) + "descriptor data does not match the keypoint count");
  for (const MarkerKeypoint& k : m.keypoints) {
    // Tested apart from the ranges because every comparison with NaN is false, so a NaN would pass
    // all of the limits below.
    bool finite = std::isfinite(k.x) && std::isfinite(k.y) && std::isfinite(k.size) && std::isfinite(k.angle) &&
                  std::isfinite(k.response);
    if (!finite || k.x < -1 || k.y < -1 || k.x > m.imageWidth || k.y > m.imageHeight || k.size <= 0 ||
        k.size > 4 * MarkerSetLimits::kMaxImageSide || k.angle < -1 || k.angle > 361 || k.octave < 0 || k.octave > 31)
      return Fail(error, At(i) + "keypoint out of range");
  }
  return true;
}

bool CheckFeatures(const MarkerFeatureParams& f, std::string* error) {
  if (f.type != MarkerFeatureType::Orb) return Fail(error, "unknown feature type " + std::to_string(int(f.type)));
  if (f.descriptorBytes == 0 || f.descriptorBytes > 128 || f.descriptorBytes % 8 != 0)
    return Fail(error, "descriptor size " + std::to_string(f.descriptorBytes) + " is not supported");
  if (f.pyramidLevels < 1 || f.pyramidLevels > 16) return Fail(error, "pyramid level count is out of range");
  if (!std::isfinite(f.scaleFactor) || f.scaleFactor <= 1.0f || f.scaleFactor > 4.0f)
    return Fail(error, "pyramid scale factor is out of range");
  return true;
}

}  // namespace

// The mask makes the angle wrap round: 90 degrees gives 64, while 359.5 gives 255.6, rounds to 256
// and becomes 0.
uint8_t PackKeypointAngle(float degrees) { return uint8_t(int(std::lround(degrees * (256.0 / 360.0))) & 0xFF); }
float UnpackKeypointAngle(uint8_t code) { return float(code * (360.0 / 256.0)); }
uint8_t PackKeypointSize(float size) {
  // Sizes under 1 are raised to 1 and get code 0, which keeps the logarithm from going negative.
  // Size 31 gives 16 * 4.954 = 79.3, stored as 79, and unpacks to about 30.6.
  const double q = std::round(std::log2(std::max(1.0, double(size))) * 16.0);
  return uint8_t(std::clamp(q, 0.0, 255.0));
}
float UnpackKeypointSize(uint8_t code) { return float(std::exp2(code / 16.0)); }

// The crc argument continues an earlier result: the inversion on entry undoes the one on return,
// so passing the CRC of A while hashing B gives the CRC of A followed by B. Empty input returns
// crc unchanged.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
  const auto& t = CrcTables();
  crc = ~crc;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  while (n >= 8) {
    // The register is folded into the first four bytes only. In the lookup, p[0] has seven bytes
    // after it in the block and so uses table 7, down to p[7] with table 0. Assembling by shifts
    // keeps the result independent of host byte order.
    uint32_t lo = crc ^ (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
    uint32_t hi = uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Stops at the first fault and names it in *error. WriteMarkerSet relies on this having passed
// before it narrows counts and sizes to the file's field widths.
bool ValidateMarkerSet(const MarkerSet& set, std::string* error) {
  const auto& f = set.features;
  if (set.version < kMarkerSetOldestVersion || set.version > kMarkerSetVersion)
    return Fail(error, "unsupported marker-set version " + std::to_string(set.version));
  if (!CheckFeatures(f, error)) return false;
  if (set.images.size() > MarkerSetLimits::kMaxMarkers)
    return Fail(error, "marker count " + std::to_string(set.images.size()) + " exceeds the limit");
  std::unordered_set<std::string> names;
  for (size_t i = 0; i < set.images.size(); ++i) {
    const MarkerImage& m = set.images[i];
    if (!ValidName(m.name)) return Fail(error, At(i) + "image name is empty, too long or has control characters");
    if (!names.insert(m.name).second) return Fail(error, At(i) + "duplicate image name \"" + m.name + "\"");
    if (!std::isfinite(m.widthMm) || m.widthMm < MarkerSetLimits::kMinWidthMm ||
        m.widthMm > MarkerSetLimits::kMaxWidthMm)
      return Fail(error, At(i) + "physical width is out of range");
    if (!CheckImage(m, i, error)) return false;
    if (!CheckKeypoints(m, i, f, error)) return false;
    if (m.indexedKeypoints > m.keypoints.size()) return Fail(error, At(i) + "indexed keypoint count exceeds the keypoints");
    // Version 1 has no field for this count and reads back as 0, so only 0 or the full count is
    // accepted; another value would be lost in writing.
    if (set.version < 2 && m.indexedKeypoints != 0 && m.indexedKeypoints != m.keypoints.size())
      return Fail(error, At(i) + "version 1 indexes every keypoint");
  }
  return true;
}

std::optional<std::vector<uint8_t>> WriteMarkerSet(const MarkerSet& set, std::string* error) {
  if (!ValidateMarkerSet(set, error)) return std::nullopt;
  const bool packed = set.version >= 2;
  Writer w;
  w.Bytes(kMarkerSetMagic, 8);
  w.U16(set.version);
  w.U16(kHeaderBytes);
  w.U32(static_cast<uint32_t>(set.images.size()));
  w.U8(static_cast<uint8_t>(set.features.type));
  w.U8(set.features.pyramidLevels);
  w.U16(set.features.descriptorBytes);
  w.F32(set.features.scaleFactor);
  // These three placeholders sit at offsets 24, 32 and 36, where the patches after the loop write.
  w.U64(0);  // payload size, patched below
  w.U32(0);  // payload CRC
  w.U32(0);  // header CRC
  for (const MarkerImage& m : set.images) {
    size_t start = w.out.size();
    w.U32(0);  // record size, patched
    w.U16(static_cast<uint16_t>(m.name.size()));
    w.Bytes(m.name.data(), m.name.size());
    w.F32(m.widthMm);
    w.U16(static_cast<uint16_t>(m.imageWidth));
    w.U16(static_cast<uint16_t>(m.imageHeight));
    w.U8(static_cast<uint8_t>(m.encoding));
    // Filler byte; ParseRecord reads and ignores it.
    w.U8(0);
    w.U32(static_cast<uint32_t>(m.keypoints.size()));
    w.U32(static_cast<uint32_t>(m.image.size()));
    if (packed) {
      w.U32(m.indexedKeypoints);
      // Version 2 puts the descriptors before the keypoints, version 1 after them. ParseRecord
      // must follow the same order. The response is not written here, so it comes back as 0.
      w.Bytes(m.descriptors.data(), m.descriptors.size());
      for (const MarkerKeypoint& k : m.keypoints) {
        w.U16(PackCoordinate(k.x, m.imageWidth));
        w.U16(PackCoordinate(k.y, m.imageHeight));
        w.U8(PackAngle(k.angle));
        w.U8(PackSize(k.size));
        w.U8(uint8_t(k.octave));
      }
    } else {
      for (const MarkerKeypoint& k : m.keypoints) {
        w.F32(k.x);
        w.F32(k.y);
        w.F32(k.size);
        w.F32(k.angle);
        w.F32(k.response);
        w.I32(k.octave);
      }
      w.Bytes(m.descriptors.data(), m.descriptors.size());
    }
    w.Bytes(m.image.data(), m.image.size());
    // The size leaves out its own four bytes. A packed record with a one-byte name, no keypoints
    // and a 100-byte image stores 2 + 1 + 22 + 100 = 125.
    w.PatchU32(start, static_cast<uint32_t>(w.out.size() - start - 4));
  }
  uint64_t payload = w.out.size() - kHeaderBytes;
  w.PatchU64(24, payload);
  w.PatchU32(32, Crc32(std::span(w.out).subspan(kHeaderBytes)));
  // Must come last: the header CRC covers bytes 0 to 35, which include the payload size and
  // payload CRC patched just above.
  w.PatchU32(36, Crc32(std::span(w.out).first(36)));
  // w.out is a member rather than a local variable, so without the move the whole buffer would be
  // copied.
  return std::move(w.out);
}

namespace {

// One record, from after its size field to `end`; checked as the writer checks it.
bool ParseRecord(Reader& r, size_t end, size_t i, size_t descBytes, const MarkerFeatureParams& features, bool packed,
                 MarkerImage& m, std::string* error) {
  if (!r.Has(2)) return Fail(error, At(i) + "record is truncated");
  uint16_t nameLen = r.U16();
  if (nameLen == 0 || nameLen > MarkerSetLimits::kMaxNameBytes)
    return Fail(error, At(i) + "image name length is out of range");
  // Covers the fixed fields after the name, which are then read without further checks.
  if (r.Pos() + nameLen + (packed ? 24 : 20) > end) return Fail(error, At(i) + "record is shorter than its fields");
  auto name = r.Take(nameLen);
  m.name.assign(name.begin(), name.end());
  m.widthMm = r.F32();
  m.imageWidth = r.U16();
  m.imageHeight = r.U16();
  m.encoding = static_cast<MarkerImageEncoding>(r.U8());
  r.U8();
  uint32_t kpCount = r.U32();
  uint32_t imageBytes = r.U32();
  m.indexedKeypoints = packed ? r.U32() : 0;
  if (kpCount > MarkerSetLimits::kMaxKeypoints) return Fail(error, At(i) + "keypoint count exceeds the limit");
  if (imageBytes > MarkerSetLimits::kMaxImageBytes) return Fail(error, At(i) + "image data size exceeds the limit");
  if (m.indexedKeypoints > kpCount) return Fail(error, At(i) + "indexed keypoint count exceeds the keypoints");
  // Worked out in 64 bits so that the product cannot overflow. With 1000 keypoints and 32-byte
  // descriptors it is 39000 bytes packed or 56000 in version 1, plus the image.
  uint64_t need = uint64_t(kpCount) * ((packed ? kPackedKeypointBytes : kKeypointBytes) + descBytes) + imageBytes;
  // Demanding an exact match keeps all reads below inside the record, and it comes before the
  // resize so a false count cannot cause a large allocation.
  if (r.Pos() + need != end) return Fail(error, At(i) + "record size does not match its contents");
  m.keypoints.resize(kpCount);
  if (packed) {
    auto desc = r.Take(size_t(kpCount) * descBytes);
    m.descriptors.assign(desc.begin(), desc.end());
    for (MarkerKeypoint& k : m.keypoints) {
      k.x = UnpackCoordinate(r.U16(), m.imageWidth);
      k.y = UnpackCoordinate(r.U16(), m.imageHeight);
      k.angle = UnpackAngle(r.U8());
      k.size = UnpackSize(r.U8());
      k.response = 0;
      k.octave = r.U8();
    }
  } else {
    for (MarkerKeypoint& k : m.keypoints) {
      k.x = r.F32();
      k.y = r.F32();
      k.size = r.F32();
      k.angle = r.F32();
      k.response = r.F32();
      k.octave = r.I32();
    }
    auto desc = r.Take(size_t(kpCount) * descBytes);
    m.descriptors.assign(desc.begin(), desc.end());
  }
  auto image = r.Take(imageBytes);
  m.image.assign(image.begin(), image.end());
  if (!ValidName(m.name)) return Fail(error, At(i) + "image name is empty, too long or has control characters");
  if (!std::isfinite(m.widthMm) || m.widthMm < MarkerSetLimits::kMinWidthMm || m.widthMm > MarkerSetLimits::kMaxWidthMm)
    return Fail(error, At(i) + "physical width is out of range");
  if (!CheckImage(m, i, error)) return false;
  return CheckKeypoints(m, i, features, error);
}

}  // namespace

std::optional<MarkerSet> ReadMarkerSet(std::span<const uint8_t> bytes, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<MarkerSet> {
    Fail(error, std::move(text));
    return std::nullopt;
  };
  if (bytes.size() < kHeaderBytes) return fail("file is too short for a marker-set header");
  if (std::memcmp(bytes.data(), kMarkerSetMagic, 8) != 0) return fail("not a marker-set file (bad magic)");
  Reader r(bytes);
  r.Take(8);
  uint16_t version = r.U16();
  uint16_t headerBytes = r.U16();
  if (version < kMarkerSetOldestVersion || version > kMarkerSetVersion)
    return fail("unsupported marker-set version " + std::to_string(version));
  if (headerBytes != kHeaderBytes) return fail("unexpected header size " + std::to_string(headerBytes));
  uint32_t count = r.U32();
  MarkerSet set;
  set.version = version;
  set.features.type = static_cast<MarkerFeatureType>(r.U8());
  set.features.pyramidLevels = r.U8();
  set.features.descriptorBytes = r.U16();
  set.features.scaleFactor = r.F32();
  uint64_t payload = r.U64();
  uint32_t payloadCrc = r.U32();
  uint32_t headerCrc = r.U32();
  // Checked before the count and payload size are put to use.
  if (Crc32(bytes.first(36)) != headerCrc) return fail("header checksum mismatch (garbled file)");
  if (count > MarkerSetLimits::kMaxMarkers) return fail("marker count " + std::to_string(count) + " exceeds the limit");
  if (payload != bytes.size() - kHeaderBytes)
    return fail("file size " + std::to_string(bytes.size()) + " does not match the header (" +
                std::to_string(payload + kHeaderBytes) + " expected): truncated or padded file");
  if (Crc32Parallel(bytes.subspan(kHeaderBytes)) != payloadCrc) return fail("payload checksum mismatch (garbled file)");
  // Needed now because ParseRecord derives record sizes from it. The remaining feature fields wait
  // for CheckFeatures after the records.
  const size_t descBytes = set.features.descriptorBytes;
  if (descBytes == 0 || descBytes > 128) return fail("descriptor size is not supported");
  // A record has at least its fixed fields; a count that cannot fit is refused
  // before any allocation.
  constexpr size_t kMinRecord = 4 + 2 + 1 + 4 + 4 + 2 + 4 + 4 + 1;
  if (uint64_t(count) * kMinRecord > payload) return fail("marker count does not fit the file size");
  // Where each record is (a walk over their sizes), then the records parsed
  // and checked side by side; the first fault in file order is reported.
  std::vector<size_t> starts, ends;
  starts.reserve(count);
  ends.reserve(count);
  // Held back rather than returned at once: the records before the break come earlier in the file,
  // so a fault in one of them takes precedence.
  std::string walkFault;
  for (uint32_t i = 0; i < count; ++i) {
    if (!r.Has(4)) {
      walkFault = At(i) + "record is truncated";
      break;
    }
    uint32_t recordBytes = r.U32();
    if (!r.Has(recordBytes)) {
      walkFault = At(i) + "record size exceeds the file";
      break;
    }
    starts.push_back(r.Pos());
    r.Take(recordBytes);
    ends.push_back(r.Pos());
  }
  const uint32_t whole = uint32_t(starts.size());
  // Sized before the workers start, so each writes only its own elements of images and errors and
  // nothing reallocates under them.
  set.images.resize(whole);
  std::vector<std::string> errors(whole);
  // The value whole means that no record has failed.
  std::atomic<uint32_t> firstBad{whole};
  ForEachParallel(whole, bytes.size(), [&](size_t i) {
    // firstBad only ever goes down, so a skipped record lies after a known fault. Each record
    // before the final firstBad has therefore been parsed.
    if (i > firstBad.load()) return;
    const size_t end = ends[i];
    // Spans from the start of the file up to this record's end, so that Pos() stays a file offset
    // comparable with end.
    Reader rr(bytes.first(end));
    rr.Take(starts[i]);
    if (!ParseRecord(rr, end, i, descBytes, set.features, version >= 2, set.images[i], &errors[i])) {
      uint32_t cur = firstBad.load();
      // Keeps the lowest failing index. A failed exchange reloads cur, and the loop stops once
      // another thread has stored a lower one: if records 7 and 3 both fail, 3 remains in either
      // order.
      while (uint32_t(i) < cur && !firstBad.compare_exchange_weak(cur, uint32_t(i))) {
      }
    }
  });
  if (firstBad.load() < whole) return fail(errors[firstBad.load()]);
  if (!walkFault.empty()) return fail(walkFault);
  // The payload size matched the file, but the records may still use up less than it.
  if (r.Left() != 0) return fail("trailing bytes after the last marker");
  std::string featureError;
  if (!CheckFeatures(set.features, &featureError)) return fail(featureError);
  // Duplicate names span records: checked in order.
  std::unordered_set<std::string> names;
  // ParseRecord sees one record at a time and cannot notice a repeated name; going in file order
  // reports the later of the two.
  for (size_t i = 0; i < set.images.size(); ++i) {
    const MarkerImage& m = set.images[i];
    if (!ValidName(m.name)) return fail(At(i) + "image name is empty, too long or has control characters");
    if (!names.insert(m.name).second) return fail(At(i) + "duplicate image name \"" + m.name + "\"");
  }
  return set;
}

}  // namespace arstage
