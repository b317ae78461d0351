#include "onboarding/DeeplinksController.h"

#include <charconv>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/services/LinkReceiver.h"
#include "qr/EncryptionAES128.h"
#include "server/client/Request.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefExtension.h"

namespace arstage {

void DeeplinksController::Awake() {
  Instance = this;
  DontDestroyOnLoad(gameObject());
  if (Engine* e = Engine::Current())
    LinkReceiver::Of(e->services()).SetHandler([this](const std::string& link) { onDeeplink(link); });
}

void DeeplinksController::OnDestroy() {
  if (Engine* e = Engine::Current())
    if (auto r = e->services().Get<LinkReceiver>()) r->SetHandler(nullptr);
}

std::optional<std::string> DeeplinksController::FirstParameterValue(const std::string& link) {
  // The first match of [?&](([^&=]+)=([^&#]*)), read by hand: a "?" or "&", a name of at
  // least one character without "&" or "=", an "=", and the value up to "&" or "#".
  for (size_t i = link.find_first_of("?&"); i != std::string::npos; i = link.find_first_of("?&", i + 1)) {
    size_t nameEnd = link.find_first_of("&=", i + 1);
    if (nameEnd == std::string::npos || nameEnd == i + 1 || link[nameEnd] != '=') continue;
    size_t valueEnd = link.find_first_of("&#", nameEnd + 1);
    return link.substr(nameEnd + 1, valueEnd == std::string::npos ? std::string::npos : valueEnd - nameEnd - 1);
  }
  return std::nullopt;
}

std::string DeeplinksController::GetDecryptedString(const std::string& text) {
  // The QR payload cipher: Base64, then AES-128-CBC with the build's key and vector.
  std::optional<std::string> plain = EncryptionAES128::DecryptAES128String(text);
  if (!plain) throw ParseError("the deep link's value does not decrypt", {});
  std::string kept;
  for (char c : *plain)
    if (c == '|' || (c >= '0' && c <= '9')) kept += c;
  return kept;
}

std::vector<int> DeeplinksController::SplitClientIdFromString(const std::string& text) {
  std::vector<int> ids;
  size_t start = 0;
  while (true) {
    size_t bar = text.find('|', start);
    std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    int id = 0;
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
    if (piece.empty() || ec != std::errc() || ptr != piece.data() + piece.size())
      throw ParseError("not a client id: \"" + piece + "\"", ids);
    ids.push_back(id);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return ids;
}

std::vector<int> DeeplinksController::GetClientIdListFromDeeplink(const std::string& deepLink, bool* ok) {
  if (ok) *ok = true;
  try {
    std::optional<std::string> value = FirstParameterValue(deepLink);
    if (!value) throw ParseError("the deep link has no query parameter", {});
    return SplitClientIdFromString(GetDecryptedString(*value));
  } catch (const ParseError& e) {
    Debug::LogError(std::string("Deeplink: ") + e.what());
    if (ok) *ok = false;
    return e.parsed;
  }
}

void DeeplinksController::onDeeplink(const std::string& deeplink) {
  Debug::Log("OnDeeplink : " + deeplink);
  if (deeplink.find(DEEPLINK_URL_SCHEME_) == std::string::npos) return;
  // A link that fails to parse still counts with the ids read before the failure (none,
  // at worst): the stored choice decides whether quick launch is on, and the choice screen
  // goes on to the camera either way, so a broken link does not leave the user waiting there.
  std::vector<int> ids = GetClientIdListFromDeeplink(deeplink);
  Request::AddClientIdToList(ids);
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE,
                               !PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST).empty());
  GlobalManager* gm = GlobalManager::Instance;
  if (gm && gm->GetCurrentScene() == GlobalManager::SCENE_QUICK_LAUNCH)
    gm->LoadScene(GlobalManager::SCENE_MARKER_CAM, false, false, true);
}

}  // namespace arstage
