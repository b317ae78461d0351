#pragma once
// One entry of the content browser's list: an item code, its label and list image, and
// what the detail panel remembers about it (the last download progress shown, whether
// the panel has drawn its content, whether a download it started is running).
#include <string>

#include "engine/Event.h"
#include "library/browser/ScrollItem.h"

namespace arstage {

class Thumbnail;

class ContentItem : public ScrollItem {
 public:
  std::string Code;
  float Progress = 0;
  bool IsRandomed = false;
  bool IsContentDownloading = false;
  // From the template.
  Thumbnail* m_Thumbnail = nullptr;
  Text* m_Detail = nullptr;  // the label; may be absent

  Event<> OnContentClick{[] {}};

  void SetupItem(const std::string& type, const std::string& code, const std::string& name);
  // Bound to the entry's button.
  void OnClick();
  Thumbnail* GetThumbnail() const { return m_Thumbnail; }
};

}  // namespace arstage
