#pragma once
// Which single content of a marker (or markerless item) is shown now. A content may
// carry a weight for a random pick and a daily time window; the item's Usage says
// whether a pick is kept ("fixed") and when it is drawn anew. Every date is the
// server's: now is the server time of the last reply, never the device clock.
//
// Texts from the server that cannot be read (a time of day, a day of the week) or a
// negative weight never stop the choice: the condition that holds one does not match
// (a content with a bad window or weight is not available; a bad re-roll rule keeps
// the pick), with one warning per item and text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DateTime.h"
#include "server/ServerRecords.h"

namespace arstage {

class ConditionController {
 public:
  // A uniform random integer in [min, max], both included.
  using RandomRange = std::function<int64_t(int64_t min, int64_t max)>;
  // Replaces the random source (tests fix the draw); null restores the default.
  static void SetRandom(RandomRange random);

  // The content to show now, or null when none is available (or no server time is
  // known yet). isReRolled is true exactly when a new draw produced the content.
  static std::shared_ptr<ContentData> Check(const std::string& type, const std::shared_ptr<MainInfoData>& infoData,
                                            bool& isReRolled);
  // Keeps the stored pick while the server still offers it; draws otherwise.
  static std::shared_ptr<ContentData> CheckExist(const std::string& type, const std::shared_ptr<MainInfoData>& infoData,
                                                 const std::shared_ptr<ContentData>& contentData,
                                                 const DateTime& serverDate, bool& isReRolled);
  // Draws among the contents available at serverDate.
  static std::shared_ptr<ContentData> CheckConditions(const std::string& type,
                                                      const std::shared_ptr<MainInfoData>& infoData,
                                                      const DateTime& serverDate, bool& isReRolled);
  // The contents whose time window admits serverDate, in their order.
  static std::vector<std::shared_ptr<ContentData>> CheckValidTime(
      const std::vector<std::shared_ptr<ContentData>>& contentData, const DateTime& serverDate);
  // The weighted pick among the candidates.
  static std::shared_ptr<ContentData> CheckPropability(const std::string& code,
                                                       const std::vector<std::shared_ptr<ContentData>>& contentData);

  // A time span "hh:mm", "hh:mm:ss", "d.hh:mm" or "d.hh:mm:ss" in seconds; nullopt when
  // the text is not one (hours 0-23, minutes and seconds 0-59).
  static std::optional<int64_t> ParseTimeSpan(std::string_view text);
};

}  // namespace arstage
