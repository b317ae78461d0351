#pragma once
// The picture and file backends as the drivers use them, behind plain types, so the
// backends' headers stay out of the drivers' headers.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace arstage {

struct Texture2D;

// A decoded picture, 8-bit RGBA, first row at the top.
struct DecodedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Pictures wider or taller than this are refused before their pixels are decoded (a 16k
// square is already 1 GB of RGBA).
constexpr int kMaxPictureSide = 16384;

// False with *error set when the file cannot be read or is no picture (or too large).
bool DecodePictureFile(const std::string& path, DecodedPicture& out, std::string* error, int maxSide = kMaxPictureSide);
bool DecodePictureBytes(std::span<const uint8_t> bytes, DecodedPicture& out, std::string* error,
                        int maxSide = kMaxPictureSide);

// The engine's texture made from a decoded picture (its rows taken over as they are).
std::shared_ptr<Texture2D> MakeTexture(DecodedPicture picture, const std::string& name = "");

// Reads a whole file ("file://" + path or a plain path); false with *error set when it is
// missing, unreadable or larger than maxBytes.
bool ReadAllBytes(const std::string& path, std::vector<uint8_t>& out, std::string* error,
                  uint64_t maxBytes = 1ull << 30);

}  // namespace arstage
