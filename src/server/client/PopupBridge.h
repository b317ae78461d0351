#pragma once
// The popup overlay, for code that also holds the server's records (whose Text alias
// clashes with the UI's Text component, so the two headers never meet in one file).
#include <functional>
#include <string>

namespace arstage::popup {

bool Exists();
bool IsShown();
void ShowMessage(const std::string& text, std::function<void()> confirm);
void ShowOKCancel(const std::string& text, std::function<void()> ok, std::function<void()> cancel);
// Escape sequences kept, default button caption, shown over whatever is open.
void ShowLongMessage(const std::string& text, std::function<void()> confirm);
void HideLoading();
// The term's translation in the current language (the term itself when missing).
std::string Translate(const std::string& term);

}  // namespace arstage::popup
