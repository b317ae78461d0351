// Finds QR codes in blocks of colour pixels with ZXing. Each reader keeps the settings it was
// created with; Decode converts the block to luminance in lum_ and hands it to Read, at most
// twice. As lum_ is shared by all calls on a reader, two threads must not decode with the same one
// at once.
#define ZX_USE_UTF8 1
#include "platform/qr/ZXingQRDecoder.h"

#include <ZXing/ReadBarcode.h>

#include <exception>
#include <vector>

namespace arstage {

namespace {

class ZXingQRReader : public IQRReader {
 public:
  explicit ZXingQRReader(const QRReaderOptions& options) : options_(options) {
    hints_.setFormats(ZXing::BarcodeFormat::QRCode);
    hints_.setTryHarder(options.tryHarder);
    hints_.setTryRotate(options.autoRotate);
  }

  QRDecodeResult Decode(std::span<const Color32> pixels, int width, int height, RowOrder order) override {
    QRDecodeResult out;
    // A block with too few pixels is refused before any row is read; surplus pixels are ignored.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
      out.error = "the block holds " + std::to_string(pixels.size()) + " pixels, not " + std::to_string(width) + " x " +
                  std::to_string(height);
      return out;
    }
    // Luminance as ZXing computes it from RGB, rows turned upright on the way.
    lum_.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      // For a bottom-up block 480 rows high, output row 0 is taken from source row 479.
      const int src = order == RowOrder::BottomUp ? height - 1 - y : y;
      const Color32* row = pixels.data() + static_cast<size_t>(src) * width;
      uint8_t* dst = lum_.data() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) dst[x] = ZXing::RGBToLum(row[x].r, row[x].g, row[x].b);
    }
    try {
      if (Read(width, height, out)) return out;
      if (options_.tryInverted) {
        // Inverted in place, which is fine because the next Decode fills lum_ afresh.
        for (uint8_t& v : lum_) v = static_cast<uint8_t>(255 - v);
        Read(width, height, out);
      }
    } catch (const std::exception& e) {
      // Drops whatever was set before the exception, so an error never comes with a found code.
      out = {};
      out.error = e.what();
    } catch (...) {
      out = {};
      out.error = "unknown decoder failure";
    }
    return out;
  }

 private:
  // Touches out only for a valid result, so a block without a code returns found unset and no
  // error.
  bool Read(int width, int height, QRDecodeResult& out) {
    ZXing::Result r = ZXing::ReadBarcode(ZXing::ImageView(lum_.data(), width, height, ZXing::ImageFormat::Lum), hints_);
    if (!r.isValid()) return false;
    out.found = true;
    out.text = r.text();
    return true;
  }

  QRReaderOptions options_;
  ZXing::DecodeHints hints_;
  std::vector<uint8_t> lum_;
};

}  // namespace

std::shared_ptr<IQRReader> ZXingQRDecoderService::CreateReader(const QRReaderOptions& options) {
  return std::make_shared<ZXingQRReader>(options);
}

}  // namespace arstage
