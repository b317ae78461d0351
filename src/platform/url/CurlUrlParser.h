#pragma once
// The URL parser service over libcurl's URL API (CURLU).
#include "engine/services/WebUrl.h"

namespace arstage {

class CurlUrlParser : public IUrlParser {
 public:
  std::optional<WebUrl> ParseWebUrl(std::string_view text) const override;
};

}  // namespace arstage
