#pragma once
// The barcode decoder service as the QR scanner sees it: a reader made with its
// settings, which turns a block of 8-bit RGBA pixels into the text of the QR code it
// shows, or nothing. The backend lives in src/platform/qr.
//
// Threading: a reader is used by one thread at a time (the scanner's worker); the
// service itself may be asked for readers from any thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace arstage {

// One pixel of a texture, 8 bits per channel. Trivial, so arrays of it copy as bytes.
struct Color32 {
  uint8_t r, g, b, a;
};

enum class RowOrder {
  BottomUp,  // the engine's texture order: the first row is the bottom of the picture
  TopDown,   // image files and camera pictures
};

struct QRReaderOptions {
  bool autoRotate = false;   // also look for codes turned by 90, 180 and 270 degrees
  bool tryInverted = false;  // also look for light modules on a dark ground
  bool tryHarder = true;     // spend more time to find a code
};

struct QRDecodeResult {
  bool found = false;
  std::string text;   // the decoded text (UTF-8) when found
  std::string error;  // set when the decoder itself failed (not for "no code here")
};

class IQRReader {
 public:
  virtual ~IQRReader() = default;
  // `pixels` holds width * height pixels. A block without a code is found == false
  // with no error.
  virtual QRDecodeResult Decode(std::span<const Color32> pixels, int width, int height, RowOrder order) = 0;
};

class IQRDecoderService {
 public:
  virtual ~IQRDecoderService() = default;
  virtual std::shared_ptr<IQRReader> CreateReader(const QRReaderOptions& options) = 0;
};

}  // namespace arstage
