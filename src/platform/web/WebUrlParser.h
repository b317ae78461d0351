#pragma once
// Web addresses as the browser reads them (its URL parser, the one fetch() and a new tab
// use), for the player's checks of QR codes and links. Refuses what the desktop's parser
// refuses: other schemes, no host, control characters, blanks and backslashes (which a
// browser reads as "/").
#include "engine/services/WebUrl.h"

namespace arstage {

class WebUrlParser : public IUrlParser {
 public:
  std::optional<WebUrl> ParseWebUrl(std::string_view text) const override;
};

}  // namespace arstage
