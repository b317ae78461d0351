/*
 * Builds short display texts and reads the address from a cached link file, in static functions
 * that share no state.
 */
#include "library/browser/BrowserTexts.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/Debug.h"
#include "engine/UI.h"

namespace arstage {

std::string BrowserTexts::ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  // An empty pattern would match at every position. Stepping past the inserted text keeps it from
  // being searched again, so replacing "{0}" with "{0}!" ends after one step.
  if (what.empty()) return text;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

std::string BrowserTexts::ExternalBrowserQuestion(const std::string& name) {
  return ReplaceAll(LocalizationManager::GetTranslation("POPUP/EXTERNAL_BROWSER"), "{0}", name);
}

std::string BrowserTexts::Percent(float fraction) {
  // lround has no defined result for NaN or infinity, so those show as 0%.
  if (!std::isfinite(fraction)) fraction = 0;
  return std::to_string(std::lround(static_cast<double>(fraction) * 100.0)) + "%";
}

std::optional<std::string> BrowserTexts::ReadLinkAddress(const std::string& path) {
  // A link file is a few hundred bytes; anything much larger is not one.
  constexpr std::streamoff kMaxLinkFile = 64 * 1024;
  // Opening at the end makes tellg give the file size; the seekg below must go back before the
  // text is read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    Debug::LogError("Link file cannot be read: " + path);
    return std::nullopt;
  }
  if (in.tellg() > kMaxLinkFile) {
    Debug::LogError("Link file too large to be a link: " + path);
    return std::nullopt;
  }
  in.seekg(0);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const char* blanks = " \t\r\n";
  size_t b = text.find_first_not_of(blanks), e = text.find_last_not_of(blanks);
  if (b == std::string::npos) {
    Debug::LogError("Link file holds no address: " + path);
    return std::nullopt;
  }
  return text.substr(b, e - b + 1);
}

}  // namespace arstage
