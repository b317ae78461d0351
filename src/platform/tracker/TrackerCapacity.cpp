/*
 * Compares a tracker's current counts with its configured limits before a set is added, and writes
 * the refusal text when the caller passes a string for it.
 */
#include "platform/tracker/TrackerCapacity.h"

#include <algorithm>

namespace arstage {

bool RoomForMarkerSet(const TrackerSettings& settings, size_t sets, std::string* why) {
  if (sets < static_cast<size_t>(std::max(settings.maxMarkerSets, 0))) return true;
  if (why)
    *why = std::to_string(sets) + " marker sets are added already, and the tracker takes at most " +
           std::to_string(settings.maxMarkerSets);
  return false;
}

bool RoomForMarkers(const TrackerSettings& settings, size_t markers, size_t setMarkers, std::string* why) {
  const size_t most = static_cast<size_t>(std::max(settings.maxMarkers, 0));
  // The order prevents unsigned wraparound: most - markers is computed once markers <= most holds.
  // With 90 of 100 held, 10 more fit.
  if (markers <= most && setMarkers <= most - markers) return true;
  if (why)
    *why = "its " + std::to_string(setMarkers) + " markers would make " + std::to_string(markers + setMarkers) +
           ", and the tracker takes at most " + std::to_string(most) + " markers";
  return false;
}

}  // namespace arstage
