/*
 * Builds a native alert step by step and hands its answer to a callback. Builder supplies the one
 * popup object, the setters fill it and return it for chaining, and Show passes the texts to the
 * dialog service. The answer comes back through DeliverNativeDialogAnswer, which finds the object
 * by name and has it run the callback and destroy itself.
 */
#include "shell/NativePopup.h"

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {

NativePopup* NativePopup::Builder() {
  // The constructor sets Instance, so creating the component is enough. A popup still waiting is
  // reused with the texts it already has.
  if (!Instance) GameObject::Create("NativePopup")->AddComponent<NativePopup>();
  return Instance;
}

NativePopup* NativePopup::SetTitle(const std::string& title) {
  Title_ = title;
  return this;
}
NativePopup* NativePopup::SetMessage(const std::string& message) {
  Message_ = message;
  return this;
}
NativePopup* NativePopup::SetNeutralButton(const std::string& btnName) {
  Neutral_btn_ = btnName;
  return this;
}
NativePopup* NativePopup::SetPositiveButton(const std::string& btnName) {
  Positive_btn_ = btnName;
  return this;
}
NativePopup* NativePopup::SetNegativeButton(const std::string& btnName) {
  Negative_btn_ = btnName;
  return this;
}
NativePopup* NativePopup::OnClick(std::function<void(const std::string&)> onClick) {
  OnClickAction_ = std::move(onClick);
  return this;
}

void NativePopup::Show() {
  if (Application::isEditor()) {
    Debug::LogWarning("NativePopup run on Android/iOS");
    return;
  }
  // Guarantees at least one button, without which the dialog could not be answered.
  if (Neutral_btn_.empty() && Positive_btn_.empty() && Negative_btn_.empty()) Negative_btn_ = "Cancel";
  auto& services = Engine::Current()->services();
  // A recording dialog gets its answer route before Show, so it is in place even if the answer
  // comes during that call.
  if (auto rec = std::dynamic_pointer_cast<RecordingNativeDialog>(services.nativeDialog))
    rec->deliver = [](const std::string& caption) { DeliverNativeDialogAnswer(caption); };
  services.nativeDialog->Show(Title_, Message_, Neutral_btn_, Positive_btn_, Negative_btn_);
}

void NativePopup::Native_OnClick(const std::string& button) {
  if (OnClickAction_) OnClickAction_(button);
  // Cleared at once, so the next Builder call makes a new popup and does not reuse this one.
  if (Instance == this) Instance = nullptr;
  Destroy(gameObject());
}

// The texts a and b give ["a","b"]; no list and an empty list both give [].
std::string NativePopup::JsonListToString(const std::optional<std::vector<std::string>>& data) {
  std::string out = "[";
  if (data)
    for (size_t i = 0; i < data->size(); ++i) {
      if (i) out += ",";
      out += "\"" + (*data)[i] + "\"";
    }
  return out + "]";
}

bool DeliverNativeDialogAnswer(const std::string& caption) {
  // The name must stay the same as the one Builder gives the object.
  GameObject* go = GameObject::Find("NativePopup");
  NativePopup* popup = go ? go->GetComponent<NativePopup>() : nullptr;
  if (!popup) {
    Debug::LogWarning("Native dialog answered but no NativePopup is waiting");
    return false;
  }
  popup->Native_OnClick(caption);
  return true;
}

}  // namespace arstage
