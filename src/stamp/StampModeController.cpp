#include "stamp/StampModeController.h"

#include "engine/Debug.h"

namespace arstage {

void StampModeController::SetupStamp(const std::string& campaignCode, bool isAcceptReward) {
  calls_.push_back({"SetupStamp", campaignCode, isAcceptReward});
  open_ = true;
  campaign_ = campaignCode;
  acceptReward_ = isAcceptReward;
  Debug::Log("Stamp mode: campaign " + campaignCode + (isAcceptReward ? " (reward)" : ""));
}

void StampModeController::CloseStampUI() {
  calls_.push_back({"CloseStampUI", "", false});
  open_ = false;
}

}  // namespace arstage
