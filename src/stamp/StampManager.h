#pragma once
// The stamp-rally store: the current campaigns with the user's progress (stamps
// scanned, campaign discovered, reward claimed), rebuilt from every server description
// and kept in "strc.dat" in the private data directory. One app-wide component.
//
// Until the first refresh of the run the store answers from the file but saves
// nothing; from then on every mark is written at once (atomically: temporary file,
// flush, rename). A damaged file is kept aside as "strc.dat.bad" (".bad.1", ...) with
// an error in the developer log, and the store starts empty.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "shell/Singleton.h"
#include "stamp/StampRecords.h"

namespace arstage {

struct ClientContent;

class StampManager : public Singleton<StampManager> {
 public:
  static constexpr const char* FILE_EXT = "strc.dat";
  static constexpr const char* FIRST_SUCCESS = "_SUCCESS";

  // The stored store of this device, or null (no file, damaged, another device's).
  std::shared_ptr<StampRallyLocal> LoadCampaign();
  // Refused (error log) before the first refresh of the run; a write failure is
  // thrown to the caller, the store in memory keeps the change.
  void SaveCampaign();
  void UpdateStampRally(const std::optional<std::vector<std::shared_ptr<ClientContent>>>& clientContents);

  bool MarkStamp(const std::string& campaignCode, const std::string& stampCode);
  // Shows the completion message the first time the campaign is complete; onConfirm
  // runs in every case (after the message, or at once).
  bool IsFirstComplete(const std::string& campaignCode, std::function<void()> onConfirm);
  bool MarkCampaign(const std::string& campaignCode);

  std::optional<std::string> GetCampaignFromCode(const std::string& code) const;
  std::shared_ptr<StampRallyLocal> GetAllCampaignData() const { return StampRallyLocal_; }
  std::shared_ptr<CampaignLocal> GetCampaignData(const std::string& campaignCode) const;
  std::shared_ptr<StampLocal> GetStampData(const std::string& campaignCode, const std::string& stampCode) const;
  bool IsAllStampScanned(const std::string& campaignCode) const;

  bool IsStampInitialized() const { return IsStampInitialized_; }
  const std::string& FilePath() const { return FilePath_; }

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  void ApplyCampaign(CampaignMap campaignList);
  void KeepAside(const std::string& why);

  bool IsStampInitialized_ = false;
  std::string FilePath_;
  std::shared_ptr<StampRallyLocal> StampRallyLocal_;
  std::optional<std::map<std::string, std::string>> CampaignCodes_;  // stamp code -> campaign code
  Subscription clients_;
};

}  // namespace arstage
