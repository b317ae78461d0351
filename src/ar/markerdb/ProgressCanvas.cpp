/*
 * Loads the marker sets into the tracker behind an overlay and shows how far it has got. Start
 * asks for the marker list; the answer leads to a chain of downloads, to files already on disk, or
 * straight to the fade. In the chain, each finished or failed set passes through UpdateProgress,
 * which counts it and starts the next one. Online progress is measured in bytes, offline progress
 * in files. Both ways share the counters and end in Hide, which activates the controller after the
 * fade.
 */
#include "ar/markerdb/ProgressCanvas.h"

#include <cmath>
#include <filesystem>

#include "ar/markerdb/MarkerChecker.h"
#include "ar/tracker/ARCameraTracker.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/FileLoader.h"
#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "server/MarkerEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/Request.h"
#include "shell/PlayerPrefSetting.h"

namespace arstage {

namespace fs = std::filesystem;

void ProgressCanvas::Start() {
  if (ARCameraTracker* tracker = ARCameraTracker::Instance()) Checker_ = tracker->GetComponent<MarkerChecker>();
  if (!Checker_) Debug::LogError("Marker loading: no marker registry beside the tracker");
  if (CanvasGroup* g = Group()) {
    g->alpha = 1;
    g->blocksRaycasts = true;
  }
  if (m_Amount) m_Amount->text.clear();
  if (m_Progress) m_Progress->fillAmount = 0;
  if (m_QuickLaunchStatus) {
    // Without a stored setting, quick launch counts as on.
    bool on = !PlayerPrefs::HasKey(PlayerPrefSetting::QUICK_LAUNCH_ENABLE) ||
              PlayerPrefs::GetInt(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, 1) == 1;
    m_QuickLaunchStatus->text += LocalizationManager::GetTranslation(on ? "SETTINGS/ON" : "SETTINGS/OFF");
  }
  // The answer can arrive after this object is gone, so both callbacks test the weak handle before
  // they touch a member.
  std::weak_ptr<GameObject> self = gameObject()->weak();
  Request::Get(
      MarkerType::MARKER,
      [this, self](bool isUpdate, const std::shared_ptr<ContentEntity>& data) {
        if (!self.expired()) OnMarkerDataLoaded(isUpdate, data);
      },
      [this, self](WebExceptionStatus, const std::string& message) {
        Debug::LogError(message);
        if (!self.expired()) Hide();
      });
}

void ProgressCanvas::ShowFraction(double f) {
  // Sizes that add up to nothing show as nothing done yet, not as a division by zero.
  if (!std::isfinite(f)) f = 0;
  // A fraction of 0.426 shows as 43%.
  if (m_Amount) m_Amount->text = std::to_string(static_cast<long long>(std::llround(f * 100))) + "%";
  if (m_Progress) m_Progress->fillAmount = static_cast<float>(f);
}

void ProgressCanvas::OnMarkerDataLoaded(bool isUpdate, const std::shared_ptr<ContentEntity>& data) {
  if (m_Progress) m_Progress->fillAmount = 0;
  if (m_Amount) m_Amount->text = "0%";
  // No data means there is no list to work from, so the sets stored on disk are used instead.
  if (!data) {
    Debug::Log("**OFFLINE MODE load markers from local.");
    const std::string root = Application::persistentDataPath();
    std::vector<std::string> clients, stamps;
    auto list = [](const fs::path& dir) {
      std::vector<std::string> out;
      // With an error code, a folder that cannot be opened yields an empty list instead of an
      // exception.
      std::error_code ec;
      for (auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec)) out.push_back(e.path().string());
      // Directory order is unspecified; sorting keeps the load order the same from run to run.
      std::sort(out.begin(), out.end());
      return out;
    };
    clients = list(fs::path(root) / MarkerType::CLIENT / FormatType::MARKER);
    stamps = list(fs::path(root) / MarkerType::STAMP / FormatType::MARKER);
    if (clients.empty() && stamps.empty()) return Hide();
    // Has to be set before the loaders start: both divide by it and compare the shared counts with
    // it.
    CountMax_ = static_cast<int>(clients.size() + stamps.size());
    if (!clients.empty()) StartRoutine(OfflineLoader(clients, false));
    if (!stamps.empty()) StartRoutine(OfflineLoader(stamps, true));
    return;
  }
  if (isUpdate) {
    Debug::Log(std::string("load from server, updated: ") + (isUpdate ? "True" : "False"));
    return ServerLoading(data);
  }
  // A list that brings no update starts no loading; the overlay just fades.
  Hide();
}

void ProgressCanvas::ServerLoading(const std::shared_ptr<ContentEntity>& data) {
  auto markers = std::dynamic_pointer_cast<MarkerEntity>(data);
  if (!markers) {
    Debug::LogError("Marker loading: the marker list is not a marker list");
    return Hide();
  }
  // Both totals must be complete before the first download, as the percentage and the end of the
  // chain are worked out from them.
  CountMax_ = static_cast<int>(markers->MarkerClients.size() + markers->StampClients.size());
  DownloadMax_ = 0;
  for (const auto& e : markers->MarkerClients) {
    DownloadMax_ += e.second.Bytes;
    ClientMarker_.push_back(e.first);
  }
  for (const auto& e : markers->StampClients) {
    DownloadMax_ += e.second.Bytes;
    ClientStamp_.push_back(e.first);
  }
  Invoke(
      [this] {
        // An empty list ends here. Past this check, an empty ClientMarker_ means ClientStamp_
        // holds at least one id, so index 0 is valid.
        if (CountMax_ == 0) return Hide();
        if (!ClientMarker_.empty())
          LoadEachMarker(ClientMarker_[0], false);
        else
          LoadEachMarker(ClientStamp_[0], true);
      },
      0.5f);
}

// Starts one download and returns; the chain goes on from its events. Finished reads the file,
// adds the set and then counts it, while Error counts it with 0 bytes. Each outcome has to reach
// UpdateProgress, or the next set would not start and the overlay would stay up.
void ProgressCanvas::LoadEachMarker(int32_t clientId, bool isStamp) {
  RequestEventArgsPtr events;
  // An exception is only logged here; events stays null, and the branch below counts the set as
  // done.
  try {
    events = Request::LoadMarker(clientId, isStamp);
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Marker client id: ") + std::to_string(clientId) + ": " + e.what());
  }
  if (!events) {
    // Not in the list any more: counted as done, as a failed set is.
    Debug::LogError("Marker client id: " + std::to_string(clientId) +
                    ", type : " + (isStamp ? MarkerType::STAMP : MarkerType::CLIENT) + " cannot be loaded.");
    StartRoutine(UpdateProgress(0, isStamp));
    return;
  }
  std::weak_ptr<GameObject> self = gameObject()->weak();
  events->Finished.Add([this, self, isStamp](const RequestDataPtr& data) {
    if (self.expired()) return;
    StartRoutine(
        LoadLocalBytes(data, [this, isStamp](int64_t length) { StartRoutine(UpdateProgress(length, isStamp)); }));
  });
  events->Error.Add([this, self, isStamp](const RequestDataPtr& data, WebExceptionStatus, const std::string&) {
    if (self.expired()) return;
    StartRoutine(UpdateProgress(0, isStamp));
    Debug::LogError("Marker client id: " + (data ? data->Code : std::string()) +
                    ", type : " + (data ? data->Type : std::string()) + " cannot be loaded.");
  });
  events->ProgressChanged.Add([this, self](const std::string&, const std::string&, int64_t bytes, int64_t) {
    if (self.expired()) return;
    // The bytes of the running download are added to those of the finished sets: 2 MB on top of 3
    // MB, out of 10 MB, shows 50%. DownloadedBytes_ itself grows only in UpdateProgress, so
    // repeated progress events do not add up.
    ShowFraction(static_cast<double>(bytes + DownloadedBytes_) / static_cast<double>(DownloadMax_));
  });
}

// The record is taken by value so that it stays alive across the wait for the file.
Routine ProgressCanvas::LoadLocalBytes(RequestDataPtr data, std::function<void(int64_t)> finished) {
  FileRequest read = FileRequest::Get(FileUrl(data->Path));
  co_await read;
  int64_t length = 0;
  if (read.ok()) {
    length = static_cast<int64_t>(read.bytes().size());
    if (Checker_) Checker_->AddMarker(std::span<const uint8_t>(read.bytes().data(), read.bytes().size()), *data);
  } else {
    Debug::LogError("Marker set cannot be read: " + read.error());
  }
  // Called after a failed read too, with length 0, because the caller's chain continues from here.
  if (finished) finished(length);
}

Routine ProgressCanvas::UpdateProgress(int64_t length, bool isLoadStamp) {
  DownloadedBytes_ += length;
  ShowFraction(static_cast<double>(DownloadedBytes_) / static_cast<double>(DownloadMax_));
  // The new percentage is set before this wait, and the next set starts only after it.
  co_await EndOfFrame();
  if (isLoadStamp)
    ++CountStamp_;
  else
    ++CountMarker_;
  // Each count is also the index of the next set in its list. With two markers and one stamp, the
  // first step leads to ClientMarker_[1], the second to ClientStamp_[0], and the third reaches
  // CountMax_ = 3 and hides the overlay.
  if (CountMarker_ + CountStamp_ >= CountMax_) {
    Hide();
  } else if (CountMarker_ < static_cast<int>(ClientMarker_.size())) {
    LoadEachMarker(ClientMarker_[CountMarker_], false);
  } else if (CountStamp_ < static_cast<int>(ClientStamp_.size())) {
    LoadEachMarker(ClientStamp_[CountStamp_], true);
  }
}

Routine ProgressCanvas::OfflineLoader(std::vector<std::string> files, bool isStamp) {
  for (const std::string& path : files) {
    fs::path p(path);
    std::string name = p.stem().string();
    FileRequest read = FileRequest::Get(FileUrl(path));
    co_await read;
    // Counted before the result of the read is checked, so an unreadable file still brings the sum
    // closer to CountMax_.
    if (isStamp)
      ++CountStamp_;
    else
      ++CountMarker_;
    // Two client files and two stamp files make CountMax_ 4, so each file adds 25%, whichever
    // loader read it.
    ShowFraction(static_cast<double>(CountMarker_ + CountStamp_) / CountMax_);
    co_await WaitForSeconds(0.1f);
    if (read.ok() && Checker_)
      Checker_->AddMarker(std::span<const uint8_t>(read.bytes().data(), read.bytes().size()), name,
                          Request::GetHashCode(path), p.filename().string());
    else if (!read.ok())
      Debug::LogError("Marker set cannot be read: " + read.error());
    if (CountMarker_ + CountStamp_ >= CountMax_) Hide();
  }
}

void ProgressCanvas::Hide() { StartRoutine(HideRoutine()); }

Routine ProgressCanvas::HideRoutine() {
  // Jumps to 100% even when failed sets added no bytes.
  ShowFraction(1);
  CanvasGroup* g = Group();
  // With Speed_ at 3 the fade from 1 takes about a third of a second. Without a CanvasGroup the
  // loop is skipped and the controller is activated at once.
  while (g && g->alpha > 0) {
    g->alpha -= Time::deltaTime() * Speed_;
    co_await NextFrame();
  }
  // Released only after the fade, so touches do not reach the screen below while the overlay is
  // still visible.
  if (g) g->blocksRaycasts = false;
  hidden_ = true;
  if (m_Controller) m_Controller->SetActive(true);
}

}  // namespace arstage
