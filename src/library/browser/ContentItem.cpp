/*
 * Fills a list entry with its code, label and list image, and passes button presses on as the
 * entry's click event.
 */
#include "library/browser/ContentItem.h"

#include "library/browser/Thumbnail.h"

namespace arstage {

void ContentItem::SetupItem(const std::string& type, const std::string& code, const std::string& name) {
  Code = code;
  if (m_Detail) m_Detail->text = name;
  if (m_Thumbnail) m_Thumbnail->LoadThumbnail(type, code);
}

void ContentItem::OnClick() { OnContentClick.Raise(); }

}  // namespace arstage
