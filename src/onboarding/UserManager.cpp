/*
 * Sends the registration or profile-edit form and turns the outcome into a success or failure
 * callback. Register cancels the running request, fills the form, starts a new client and parks it
 * in Disposable_, which is the single record of a request under way. The completion handler
 * empties Disposable_ before it calls back, so a callback may itself start the next request.
 * Failures are reduced to a number found in their text, and that number picks the translated
 * message.
 */
#include "onboarding/UserManager.h"

#include <charconv>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/PlayerPrefs.h"
#include "engine/UI.h"
#include "engine/services/WebClientExtension.h"
#include "engine/services/WebForm.h"
#include "server/ServerJson.h"
#include "server/client/APIString.h"
#include "server/client/BuildSettings.h"
#include "server/client/Request.h"
#include "shell/PlayerPrefSetting.h"

namespace arstage {

void UserManager::Awake() {
  Instance = this;
  DontDestroyOnLoad(gameObject());
  m_APIKey = BuildSettings::Current().apiKey;
}

void UserManager::OnDestroy() { Cancel(); }

void UserManager::Cancel() {
  if (!Disposable_) return;
  Disposable_->Dispose();
  // Freed on a later frame: a cancel may come from inside the client's own callback.
  auto keep = std::move(Disposable_);
  // The lambda's copy of the pointer keeps the client alive after this function returns; without a
  // current engine it is freed right here.
  if (Engine* e = Engine::Current()) e->Post([keep] {});
}

// "The remote server returned an error: (404) Not Found." gives 404; a text without digits gives
// 0, which GetErrorMessage turns into the connection message.
int UserManager::GetErrorNumber(const std::string& text) {
  size_t start = text.find_first_of("0123456789");
  if (start == std::string::npos) return 0;
  size_t end = text.find_first_not_of("0123456789", start);
  if (end == std::string::npos) end = text.size();
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
  // A run too long for an int, such as 99999999999, is out of range for from_chars.
  if (ec != std::errc()) return 0;
  return value;
}

std::string UserManager::GetErrorMessage(int code) {
  if (code == 400 || code == 500) return LocalizationManager::GetTranslation(std::string("ERROR/") + "BAD_REQUEST");
  return LocalizationManager::GetTranslation(std::string("ERROR/") + "INTERNET_CONNECTION");
}

void UserManager::Register(int gender, int year, int regionId, SuccessCallback successCallback,
                           FailCallback failCallback, bool isEdit) {
  auto fail = [failCallback](const std::string& message) {
    if (failCallback) failCallback(message);
  };
  if (m_APIKey.empty()) m_APIKey = BuildSettings::Current().apiKey;
  // The server reads these fields in this order. Unlike the content queries, the
  // registration names no platform.
  WebForm form;
  form.Add("api_key", m_APIKey);
  // The stored IS_REGISTERED value is sent as the user id; it is empty when nothing was saved.
  if (isEdit) form.Add("user_id", PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, ""));
  form.Add("year", static_cast<long long>(year));
  form.Add("gender", static_cast<long long>(gender));
  form.Add("region_id", static_cast<long long>(regionId));
  form.Add("device_id", Application::deviceUniqueIdentifier());

  Cancel();
  std::shared_ptr<WebClientExtension> client;
  try {
    client = std::make_shared<WebClientExtension>(Request::Transport());
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Register: ") + e.what());
    fail(GetErrorMessage(GetErrorNumber(e.what())));
    return;
  }
  const std::string uri = isEdit ? APIString::API_USEREDIT() : APIString::API_REGISTER();
  // Used only to compare identity: a shared pointer held by the client's own handler would be a
  // cycle that keeps the client alive.
  WebClientExtension* raw = client.get();
  client->UploadProgressChanged = [](const WebProgress& p) {
    Debug::Log("Register upload: " + std::to_string(p.BytesSent) + " / " + std::to_string(p.TotalBytesToSend));
  };
  client->UploadValuesCompleted = [this, raw, isEdit, successCallback, fail](const WebCompletion& c) {
    // This request is over; the client is freed once this callback has returned.
    if (Disposable_.get() == raw) {
      auto keep = std::move(Disposable_);
      if (Engine* e = Engine::Current()) e->Post([keep] {});
    }
    if (!c.Succeeded()) {
      std::string text = c.Cancelled ? std::string("The request was canceled") : c.Error;
      Debug::LogError("Register failed: " + text);
      fail(GetErrorMessage(GetErrorNumber(text)));
      return;
    }
    if (isEdit) {
      if (successCallback) successCallback("");
      return;
    }
    auto answer = ServerJson::Decode<SuccessJSON>(c.Result);
    std::shared_ptr<SuccessJSON> record = answer ? answer.value() : nullptr;
    // An answer that decodes but has no id counts as a failure; 500 is passed to get the
    // bad-request message.
    if (!record || !record->UserId || record->UserId->empty()) {
      Debug::LogError("Register: the answer carries no user id" +
                      (answer ? std::string() : ": " + answer.error().message()));
      fail(GetErrorMessage(500));
      return;
    }
    if (successCallback) successCallback(*record->UserId);
  };
  std::string startError;
  if (!client->UploadValuesAsync(uri, form, &startError)) {
    Debug::LogError("Register failed: " + startError);
    fail(GetErrorMessage(GetErrorNumber(startError)));
    return;
  }
  // Kept only after a successful start, so IsBusy stays false when the start fails.
  Disposable_ = std::move(client);
}

}  // namespace arstage
