#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/UI.h"
#include "server/client/RequestData.h"

namespace arstage {

class ContentEntity;
class MarkerChecker;

// The overlay that covers the marker camera screen while every marker set is brought into
// the tracker, one after the other, with a percentage; then it fades and starts the
// session controller.
class ProgressCanvas : public Component {
 public:
  GameObject* m_Controller = nullptr;  // the session controller's object, activated at the end
  Image* m_Progress = nullptr;
  Text* m_Amount = nullptr;
  Text* m_QuickLaunchStatus = nullptr;
  float Speed_ = 3;

  // Reads the set file of data and adds it; finished gets the bytes read (0 on failure).
  Routine LoadLocalBytes(RequestDataPtr data, std::function<void(int64_t)> finished);

  // State, for tests.
  int64_t DownloadedBytes() const { return DownloadedBytes_; }
  int64_t DownloadMax() const { return DownloadMax_; }
  int CountMarker() const { return CountMarker_; }
  int CountStamp() const { return CountStamp_; }
  int CountMax() const { return CountMax_; }
  bool Hidden() const { return hidden_; }

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }

 private:
  void OnMarkerDataLoaded(bool isUpdate, const std::shared_ptr<ContentEntity>& data);
  void ServerLoading(const std::shared_ptr<ContentEntity>& data);
  void LoadEachMarker(int32_t clientId, bool isStamp);
  Routine UpdateProgress(int64_t length, bool isLoadStamp);
  Routine OfflineLoader(std::vector<std::string> files, bool isStamp);
  void ShowFraction(double f);
  void Hide();
  Routine HideRoutine();
  CanvasGroup* Group() const { return GetComponent<CanvasGroup>(); }

  MarkerChecker* Checker_ = nullptr;
  int64_t DownloadedBytes_ = 0;
  int64_t DownloadMax_ = 0;
  int CountMarker_ = 0, CountStamp_ = 0, CountMax_ = 0;
  std::vector<int32_t> ClientMarker_, ClientStamp_;
  bool hidden_ = false;
};

}  // namespace arstage
