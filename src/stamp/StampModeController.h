#pragma once
// The stamp mode of the marker camera screen: after a stamp's (or a reward's) content is
// shown, the panel of the campaign's stamps or the reward exchange. Until the panel's own
// layout exists this keeps what the screen asked of it, so the session's calls can be
// followed (and tested): which campaign was set up, and whether the panel is open.
#include <optional>
#include <string>
#include <vector>

#include "engine/GameObject.h"

namespace arstage {

class StampModeController : public Component {
 public:
  // A stamp's or a reward's content has been shown.
  void SetupStamp(const std::string& campaignCode, bool isAcceptReward);
  // The content was closed or hidden.
  void CloseStampUI();

  struct Call {
    std::string name;  // "SetupStamp" or "CloseStampUI"
    std::string campaignCode;
    bool isAcceptReward = false;
  };
  const std::vector<Call>& Calls() const { return calls_; }
  bool IsOpen() const { return open_; }
  const std::optional<std::string>& CampaignCode() const { return campaign_; }
  bool IsAcceptReward() const { return acceptReward_; }

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  std::vector<Call> calls_;
  bool open_ = false;
  std::optional<std::string> campaign_;
  bool acceptReward_ = false;
};

}  // namespace arstage
