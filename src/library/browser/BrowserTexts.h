#pragma once
// Small texts and file reads the browser and campaign screens share.
#include <optional>
#include <string>

namespace arstage {

struct BrowserTexts {
  // The translation of "POPUP/EXTERNAL_BROWSER" with every {0} replaced by the name.
  static std::string ExternalBrowserQuestion(const std::string& name);
  // A fraction as a whole percentage, rounded half away from zero: 0.456 gives "46%".
  static std::string Percent(float fraction);
  // The address a cached link file holds: its whole text without surrounding blanks and
  // line ends; null when the file cannot be read or holds no text.
  static std::optional<std::string> ReadLinkAddress(const std::string& path);
  // Every occurrence of `what` replaced by `with`.
  static std::string ReplaceAll(std::string text, const std::string& what, const std::string& with);
};

}  // namespace arstage
