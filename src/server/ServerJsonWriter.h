#pragma once
// Writing records back as JSON with the same keys the server uses (field names as
// declared; "target_name" for MainInfoData::TrackerCode). Null texts, records and
// arrays are written as JSON null, so that reading the text back with ServerJson
// gives equal records. Used by the history file and by the reference server.
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "server/ServerRecords.h"

namespace arstage {

// One overload per record; keys come out in declaration order.
#define ARSTAGE_WRITER(T) nlohmann::ordered_json ToJson(const T& record);
ARSTAGE_WRITER(Link)
ARSTAGE_WRITER(FileLink)
ARSTAGE_WRITER(Matrix)
ARSTAGE_WRITER(Mask)
ARSTAGE_WRITER(SpecificVideo)
ARSTAGE_WRITER(Profile)
ARSTAGE_WRITER(Location)
ARSTAGE_WRITER(PossibleTime)
ARSTAGE_WRITER(Condition)
ARSTAGE_WRITER(Usage)
ARSTAGE_WRITER(Info)
ARSTAGE_WRITER(Interactive)
ARSTAGE_WRITER(ContentData)
ARSTAGE_WRITER(MainInfoData)
ARSTAGE_WRITER(MarkerData)
ARSTAGE_WRITER(StampData)
ARSTAGE_WRITER(StampReward)
ARSTAGE_WRITER(CampaignData)
ARSTAGE_WRITER(StampRallyData)
ARSTAGE_WRITER(ClientContent)
ARSTAGE_WRITER(JSONContent)
ARSTAGE_WRITER(Notification)
ARSTAGE_WRITER(Notifications)
ARSTAGE_WRITER(Version)
ARSTAGE_WRITER(SuccessJSON)
#undef ARSTAGE_WRITER

// A null pointer gives JSON null.
template <class T>
nlohmann::ordered_json ToJson(const std::shared_ptr<T>& record);

// Compact JSON text of a record (JSON null for a null pointer).
template <class T>
std::string ToJsonText(const std::shared_ptr<T>& record);
template <class T>
std::string ToJsonText(const T& record);

}  // namespace arstage
