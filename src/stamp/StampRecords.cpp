/*
 * Counts a campaign's scanned stamps and ties a new store record to the current device.
 */
#include "stamp/StampRecords.h"

#include "engine/Application.h"

namespace arstage {

int CampaignLocal::GetDiscoveredStampCount() const {
  if (!StampData || StampData->empty() || !IsDiscovered) return 0;
  int n = 0;
  // Two scanned stamps, one unscanned and one null entry give 2.
  for (const auto& [code, stamp] : *StampData)
    if (stamp && stamp->IsScanned) ++n;
  return n;
}

StampRallyLocal::StampRallyLocal(CampaignMap campaignData)
    : DeviceId(Application::deviceUniqueIdentifier()), CampaignData(std::move(campaignData)) {}

}  // namespace arstage
