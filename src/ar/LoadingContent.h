#pragma once
// The download overlay of the marker screen: while the locked marker's content is being
// fetched it fades in over the camera view with a progress bar, a percentage and a
// "downloading..." label whose dots count up; it fades out when the content is closed or
// its download ends.
#include <string>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class MarkerController;
class MarkerTransform;

class LoadingContent : public Component {
 public:
  // Scene-supplied.
  MarkerTransform* m_MarkerTransform = nullptr;
  MarkerController* m_Controller = nullptr;
  GameObject* m_ProgressGroup = nullptr;
  Image* m_Progress = nullptr;  // the fill; null: the child "Image - LoadingProgress"
  Text* m_Percent = nullptr;
  Text* m_Downloading = nullptr;

  int Count_ = 0;
  float SpeedTime_ = 3;  // alpha units per second
  CanvasGroup* CanvasGroup_ = nullptr;
  bool IsShown_ = false;

  void Show();
  void Hide();

 protected:
  void Awake() override;
  void OnEnable() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnProgress(const std::string& type, const std::string& code, float fraction);
  Routine FadeIn();
  Routine FadeOut();
  void StopFades();
  void StopLabel();

  RoutineHandle fade_ = 0;
  SubscriptionBag controller_;
};

}  // namespace arstage
