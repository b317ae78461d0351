#pragma once
// Links opened from outside the app and messages of the in-app web page: a link for this
// app whose first query value is the encrypted list of chosen client ids adds them to the
// quick-launch client list and turns quick launch on.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/Singleton.h"

namespace arstage {

class DeeplinksController : public Singleton<DeeplinksController> {
 public:
  static constexpr const char* DEEPLINK_URL_SCHEME_ = "app.arstage.player";

  // A parsing step failed; the ids read before the failure come with it.
  struct ParseError : std::runtime_error {
    ParseError(const std::string& what, std::vector<int> parsedSoFar)
        : std::runtime_error(what), parsed(std::move(parsedSoFar)) {}
    std::vector<int> parsed;
  };

  void onDeeplink(const std::string& deeplink);
  // The ids of the link's first query value; failures are logged and end with the ids read
  // so far. ok (when given) is false when anything failed.
  static std::vector<int> GetClientIdListFromDeeplink(const std::string& deepLink, bool* ok = nullptr);
  // Decrypts and keeps only digits and "|"; throws ParseError when it does not decrypt.
  static std::string GetDecryptedString(const std::string& text);
  // "12|345" -> 12, 345; throws ParseError (with the ids before it) at a piece that is not
  // a decimal number.
  static std::vector<int> SplitClientIdFromString(const std::string& text);
  // The first "name=value" after a "?" or "&": its value up to the next "&" or "#", as
  // written (percent escapes stay); nullopt without one.
  static std::optional<std::string> FirstParameterValue(const std::string& link);

 protected:
  void Awake() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
