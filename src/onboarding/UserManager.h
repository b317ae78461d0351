#pragma once
// Registers the device with the content server (a first registration answers a user id)
// and sends profile edits. One request at a time: a new one cancels the running one.
#include <functional>
#include <memory>
#include <string>

#include "shell/Singleton.h"

namespace arstage {

class WebClientExtension;

class UserManager : public Singleton<UserManager> {
 public:
  using SuccessCallback = std::function<void(const std::string& userId)>;  // empty for an edit
  using FailCallback = std::function<void(const std::string& errorMessage)>;

  // The request API key (a build setting, never logged).
  std::string m_APIKey;

  void Register(int gender, int year, int regionId, SuccessCallback successCallback, FailCallback failCallback,
                bool isEdit);
  // The first run of decimal digits in the text, 0 when there is none (or it is too long
  // to be a status).
  static int GetErrorNumber(const std::string& text);
  // The translated message for an error number: a bad request for 400 and 500, else the
  // connection message.
  static std::string GetErrorMessage(int code);

  bool IsBusy() const { return static_cast<bool>(Disposable_); }

 protected:
  void Awake() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  void Cancel();
  std::shared_ptr<WebClientExtension> Disposable_;  // the running request
};

}  // namespace arstage
