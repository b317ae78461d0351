#pragma once
// The limits every tracker backend puts on what it holds (TrackerSettings::maxMarkerSets,
// maxMarkers), with the reason given when a set does not fit.
#include <cstddef>
#include <string>

#include "engine/services/TrackerService.h"

namespace arstage {

// Whether a tracker holding `sets` sets may take one more; the reason when not.
bool RoomForMarkerSet(const TrackerSettings& settings, size_t sets, std::string* why);
// Whether a tracker holding `markers` images may take a set of `setMarkers` more.
bool RoomForMarkers(const TrackerSettings& settings, size_t markers, size_t setMarkers, std::string* why);

}  // namespace arstage
