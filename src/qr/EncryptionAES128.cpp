/*
 * Joins the payload functions DecryptText and EncryptCode to the running engine's cipher and the
 * current build settings, which are read afresh on every call.
 */
#include "qr/EncryptionAES128.h"

#include "engine/Engine.h"
#include "engine/Services.h"
#include "server/client/BuildSettings.h"

namespace arstage {

std::string EncryptionAES128::RAW_KEY() { return BuildSettings::Current().qrCipherKey; }
std::string EncryptionAES128::RAW_IV() { return BuildSettings::Current().qrCipherIv; }

QRCipherKeys EncryptionAES128::Keys() {
  QRCipherKeys keys;
  // A plain pointer that takes no ownership of the cipher, so use the keys at once and don't store
  // them.
  if (Engine* e = Engine::Current()) keys.cipher = e->services().Get<ICipher>().get();
  keys.key = RAW_KEY();
  keys.iv = RAW_IV();
  return keys;
}

std::optional<std::string> EncryptionAES128::DecryptAES128String(const std::string& str) {
  return DecryptText(str, Keys());
}

std::optional<std::string> EncryptionAES128::EncryptAES128String(const std::string& code, char fill) {
  return EncryptCode(code, Keys(), fill);
}

}  // namespace arstage
