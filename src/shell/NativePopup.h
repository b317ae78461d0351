#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/GameObject.h"

namespace arstage {

// Bridge to the app's own native alert dialog. The dialog answers by sending the pressed
// caption to the object named "NativePopup" (Native_OnClick).
class NativePopup : public Component {
 public:
  static inline NativePopup* Instance = nullptr;

  static NativePopup* Builder();
  NativePopup* SetTitle(const std::string& title);
  NativePopup* SetMessage(const std::string& message);
  NativePopup* SetNeutralButton(const std::string& btnName);
  NativePopup* SetPositiveButton(const std::string& btnName);
  NativePopup* SetNegativeButton(const std::string& btnName);
  NativePopup* OnClick(std::function<void(const std::string&)> onClick);
  void Show();
  void Native_OnClick(const std::string& button);

  static std::string JsonListToString(const std::optional<std::vector<std::string>>& data);

  std::string Title_, Message_, Neutral_btn_, Positive_btn_, Negative_btn_;
  std::vector<std::string> Buttons_;

  NativePopup() {
    Instance = this;
    Buttons_.clear();
  }
  ~NativePopup() override {
    if (Instance == this) Instance = nullptr;
  }

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  std::function<void(const std::string&)> OnClickAction_;
};

// Delivers a native dialog's answer the way the platform does, by object name.
bool DeliverNativeDialogAnswer(const std::string& caption);

}  // namespace arstage
