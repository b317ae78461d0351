#pragma once
// PNG encoding of pictures the app writes (captures, gallery copies).
#include <cstdint>
#include <string>
#include <vector>

namespace arstage {

// pixels: width * height * channels bytes (channels 3 for RGB, 4 for RGBA), rows top to
// bottom. False with *error for a picture that cannot be encoded.
bool EncodePng(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>& out,
               std::string* error = nullptr);

}  // namespace arstage
