#pragma once
// One campaign row of the stamp-rally screen: the campaign's image, name, description,
// publisher, copyright and dates; a tap opens the campaign's detail.
#include <functional>
#include <memory>

#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class Thumbnail;
struct CampaignLocal;

class StampRallyEvent : public Component {
 public:
  // (campaign, opened as the screen starts)
  using BrowsedCallback = std::function<void(const std::shared_ptr<CampaignLocal>&, bool)>;

  // From the template.
  Graphic* m_Background = nullptr;  // its colour alternates by row
  Thumbnail* m_Thumbnail = nullptr;
  Text* m_Title = nullptr;
  Text* m_Description = nullptr;
  Text* m_Publisher = nullptr;
  Text* m_CopyRight = nullptr;
  Text* m_StartDateTitle = nullptr;
  Text* m_StartDateDetail = nullptr;
  Text* m_EndDateTitle = nullptr;
  Text* m_EndDateDetail = nullptr;

  std::shared_ptr<CampaignLocal> Campaign_;
  BrowsedCallback OnBrowsed_;

  void SetDetail(const std::shared_ptr<CampaignLocal>& campaign, BrowsedCallback onBrowsed);
  // Bound to the row's button.
  void BrowseDetail();

 protected:
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
