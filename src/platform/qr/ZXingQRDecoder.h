#pragma once
// The QR decoder service over ZXing-cpp: QR codes only, the reader's settings as asked
// (try-harder, rotation), and an inverted-image trial done here, since the ZXing of
// this platform has none of its own: a block without a code is read a second time with
// its luminance inverted, which finds light modules on a dark ground.
#include "engine/services/QRDecoder.h"

namespace arstage {

class ZXingQRDecoderService : public IQRDecoderService {
 public:
  std::shared_ptr<IQRReader> CreateReader(const QRReaderOptions& options) override;
};

}  // namespace arstage
