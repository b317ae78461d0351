#pragma once
// Web addresses read by the browser's own URL parser (the one its fetch uses), so the
// parts the player acts on are the ones a request would reach.
#include "engine/services/WebUrl.h"

namespace arstage {

class WebUrlParser : public IUrlParser {
 public:
  std::optional<WebUrl> ParseWebUrl(std::string_view text) const override;
};

}  // namespace arstage
