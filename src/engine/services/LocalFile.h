#pragma once
// Local media is addressed the engine's way, "file://" followed by an absolute path.
#include <string>

namespace arstage {

// "file:///a/b.mp4" -> "/a/b.mp4"; a plain path is returned unchanged. The rest of
// the text is taken as is (the engine does not percent-encode the path it appends).
inline std::string LocalPathFromUrl(const std::string& url) {
  constexpr const char kScheme[] = "file://";
  if (url.rfind(kScheme, 0) == 0) return url.substr(sizeof kScheme - 1);
  return url;
}

}  // namespace arstage
