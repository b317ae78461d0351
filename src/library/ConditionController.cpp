/*
 * Picks the one content of an item to show at the current server time. Check is the entry point:
 * it reads the history and the item's re-roll rules, then either keeps the stored pick through
 * CheckExist or goes to CheckConditions for a new one. CheckConditions filters by daily time
 * window first and draws by weight among what is left, and CheckExist falls back to it when the
 * stored pick is no longer offered. The random source and the record of warnings already given are
 * function statics shared by all calls and hold no lock, so calls must not overlap on several
 * threads.
 */
#include "library/ConditionController.h"

#include <cctype>
#include <random>
#include <set>

#include "engine/Debug.h"
#include "library/ContentHelper.h"
#include "library/ContentManager.h"
#include "library/FileTime.h"
#include "server/client/Request.h"

namespace arstage {

namespace {

// Indexed by the number ParseDayOfWeek returns, so the order must start at Sunday and the range
// must stay 0 to 6.
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// An empty function here means the default generator; Draw tests for that on each call.
ConditionController::RandomRange& Random() {
  static ConditionController::RandomRange random;
  return random;
}

// min must not exceed max, or the distribution is undefined. CheckPropability ensures this by
// drawing only when the sum of weights is above zero.
int64_t Draw(int64_t min, int64_t max) {
  if (Random()) return Random()(min, max);
  static std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_int_distribution<int64_t>(min, max)(engine);
}

// One warning per item (or content) and text for the whole run: the same list is
// checked on every detection.
void WarnOnce(const std::string& who, const std::string& what) {
  // The set keeps each distinct pair until the process ends; a changed text for the same item
  // warns again.
  static std::set<std::string> warned;
  if (warned.insert(who + '\n' + what).second) Debug::LogWarning(who + ": " + what);
}

std::string ContentName(const ContentData& c) { return "Content " + c.ContentCode.value_or("(no code)"); }

// A decimal day number, Sunday 0 to Saturday 6 (spaces around it allowed).
std::optional<int> ParseDayOfWeek(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Nine digits at most keep the sum below within an int; leading zeros count, so "000000003"
  // still reads as 3.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int day = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    day = day * 10 + (c - '0');
  }
  // No lower check is needed: a minus sign has already failed the digit test.
  if (day > 6) return std::nullopt;
  return day;
}

}  // namespace

void ConditionController::SetRandom(RandomRange random) { Random() = std::move(random); }

std::optional<int64_t> ConditionController::ParseTimeSpan(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // Takes one to maxDigits digits off the front of s. One digit too many is a failure, not a cut,
  // so "123:00" is not read as hour 12; s is left untouched on failure.
  auto number = [&](std::string_view& s, size_t maxDigits, int64_t& out) {
    size_t n = 0;
    out = 0;
    while (n < s.size() && n < maxDigits && s[n] >= '0' && s[n] <= '9') out = out * 10 + (s[n++] - '0');
    if (n == 0 || (n < s.size() && s[n] >= '0' && s[n] <= '9')) return false;
    s.remove_prefix(n);
    return true;
  };
  int64_t days = 0, hours = 0, minutes = 0, seconds = 0;
  std::string_view s = text;
  const size_t dot = s.find('.'), colon = s.find(':');
  // A dot marks a day count only when it comes before the first colon. In "10:30.5" it does not,
  // and the text fails later at the leftover ".5".
  if (dot != std::string_view::npos && dot < colon) {
    if (!number(s, 7, days) || s.empty() || s.front() != '.') return std::nullopt;
    s.remove_prefix(1);
  }
  if (!number(s, 2, hours) || s.empty() || s.front() != ':') return std::nullopt;
  s.remove_prefix(1);
  if (!number(s, 2, minutes)) return std::nullopt;
  // Seconds may be left out, but once minutes are read only a colon with seconds may follow, and
  // nothing after those.
  if (!s.empty()) {
    if (s.front() != ':') return std::nullopt;
    s.remove_prefix(1);
    if (!number(s, 2, seconds) || !s.empty()) return std::nullopt;
  }
  if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  // "1.02:03:04" gives 26 hours, then 1563 minutes, then 93784 seconds.
  return ((days * 24 + hours) * 60 + minutes) * 60 + seconds;
}

std::shared_ptr<ContentData> ConditionController::Check(const std::string& type,
                                                        const std::shared_ptr<MainInfoData>& infoData,
                                                        bool& isReRolled) {
  isReRolled = false;
  const OptText serverTime = Request::ServerDateTime();
  if (!serverTime || !infoData) return nullptr;
  const std::string code = infoData->Code.value_or("");
  // Without a manager or a stored entry history stays null, which leads to a new draw below.
  std::shared_ptr<History> history =
      ContentManager::Instance ? ContentManager::Instance->GetHistory(type, code) : nullptr;

  // The pick being downloaded stays the pick.
  if (Request::IsDownloading(code)) return history ? history->contentData : nullptr;

  const DateTime now = ContentHelper::ParseDate(serverTime);
  const Usage* usage = infoData->Usage.get();
  // An item that is not fixed skips this block and is drawn anew on every call, unless it is
  // downloading.
  if (usage && usage->FixRandom && history) {
    bool keep = false;
    // With no re-roll time the pick is kept whatever the re-roll day says.
    if (!usage->RerollTime) {
      keep = true;
    } else {
      if (usage->RerollDayWeek) {
        if (auto day = ParseDayOfWeek(*usage->RerollDayWeek)) {
          Debug::Log(kDayNames[*day]);
          // On any other day the time is not looked at. With no re-roll day set, the time applies
          // every day.
          if (now.DayOfWeek() != *day) keep = true;
        } else {
          WarnOnce("Item " + code,
                   "re-roll day \"" + *usage->RerollDayWeek + "\" is not a day of the week; the pick is kept");
          keep = true;
        }
      }
      if (!keep) {
        if (auto at = ParseTimeSpan(*usage->RerollTime)) {
          // With a re-roll time of 06:00 and now 10:00, a pick made yesterday at 20:00 is drawn
          // again, while one made today at 06:30 stays. At 05:00 today yesterday's pick stays too.
          const DateTime rerollAt = now.Date().AddSeconds(*at);
          const DateTime created = FileTime::ToLocal(history->createDate);
          Debug::Log("server date: " + *serverTime);
          Debug::Log("reroll date: " + rerollAt.Format(ContentHelper::DateFormat));
          Debug::Log("create date: " + created.Format(ContentHelper::DateFormat));
          Debug::Log(std::to_string(rerollAt.ToSeconds() - created.ToSeconds()) + ":" +
                     std::to_string(rerollAt.ToSeconds() - now.ToSeconds()));
          // Kept when the pick was made at or after today's re-roll moment, or when
          // that moment has not come yet.
          if (rerollAt <= created || rerollAt >= now) keep = true;
        } else {
          WarnOnce("Item " + code,
                   "re-roll time \"" + *usage->RerollTime + "\" is not a time of day; the pick is kept");
          keep = true;
        }
      }
    }
    // Keeping is still conditional: CheckExist draws anew if the stored content is null or no
    // longer offered.
    if (keep) return CheckExist(type, infoData, history->contentData, now, isReRolled);
  }
  Debug::Log("Reroll");
  return CheckConditions(type, infoData, now, isReRolled);
}

// Only membership in the offered list is tested, so a kept pick stays even outside its time
// window.
std::shared_ptr<ContentData> ConditionController::CheckExist(const std::string& type,
                                                             const std::shared_ptr<MainInfoData>& infoData,
                                                             const std::shared_ptr<ContentData>& contentData,
                                                             const DateTime& serverDate, bool& isReRolled) {
  isReRolled = false;
  if (!infoData) return nullptr;
  if (contentData && infoData->ContentData)
    for (const auto& offered : *infoData->ContentData)
      if (offered && IsSameContent(*offered, *contentData)) return contentData;  // the history's own copy
  // The stored pick was removed from the server.
  Debug::Log("Reroll");
  return CheckConditions(type, infoData, serverDate, isReRolled);
}

std::shared_ptr<ContentData> ConditionController::CheckConditions(const std::string&,
                                                                  const std::shared_ptr<MainInfoData>& infoData,
                                                                  const DateTime& serverDate, bool& isReRolled) {
  isReRolled = false;
  if (!infoData || !infoData->ContentData) return nullptr;
  std::vector<std::shared_ptr<ContentData>> candidates = *infoData->ContentData;
  // Filtering comes before the draw so that contents outside their window add nothing to the sum
  // of weights.
  candidates = CheckValidTime(candidates, serverDate);
  std::shared_ptr<ContentData> result = CheckPropability(infoData->Code.value_or(""), candidates);
  isReRolled = result != nullptr;
  return result;
}

std::vector<std::shared_ptr<ContentData>> ConditionController::CheckValidTime(
    const std::vector<std::shared_ptr<ContentData>>& contentData, const DateTime& serverDate) {
  std::vector<std::shared_ptr<ContentData>> out;
  const DateTime day = serverDate.Date();
  for (const auto& c : contentData) {
    if (!c) continue;
    const PossibleTime* window = c->Condition ? c->Condition->PossibleTime.get() : nullptr;
    // The ends are compared as texts before parsing, so two equal texts mean no restriction even
    // if they are unreadable.
    if (!window || !window->Start || !window->End || *window->Start == *window->End) {
      out.push_back(c);
      continue;
    }
    const auto start = ParseTimeSpan(*window->Start), end = ParseTimeSpan(*window->End);
    if (!start || !end) {
      WarnOnce(ContentName(*c), "time window \"" + *window->Start + "\" to \"" + *window->End +
                                    "\" cannot be read; the content is not available");
      continue;
    }
    // Both ends fall on the server's current day. For 09:00 to 17:00, noon passes an allowed
    // window and fails a blocked one.
    const DateTime s = day.AddSeconds(*start), e = day.AddSeconds(*end);
    const bool inside = s <= serverDate && serverDate <= e;
    // An allowed window admits its two ends; a blocked one blocks them.
    if (window->PossibleType ? inside : (serverDate < s || serverDate > e)) out.push_back(c);
  }
  return out;
}

std::shared_ptr<ContentData> ConditionController::CheckPropability(
    const std::string& code, const std::vector<std::shared_ptr<ContentData>>& contentData) {
  std::vector<std::shared_ptr<ContentData>> candidates;
  for (const auto& c : contentData) {
    if (!c) continue;
    if (c->Condition && c->Condition->Propability < 0) {
      WarnOnce(ContentName(*c), "weight " + std::to_string(c->Condition->Propability) + " of item " + code +
                                    " is negative; the content is not available");
      continue;
    }
    candidates.push_back(c);
  }
  if (candidates.empty()) return nullptr;
  int64_t sum = 0;
  for (const auto& c : candidates)
    if (c->Condition) sum += c->Condition->Propability;
  // All weights are zero or absent, so the first candidate wins without a draw; this also keeps
  // the range 1 to sum valid.
  if (sum == 0) return candidates.front();
  // Starting at 1 keeps zero weights from winning. Weights 20, 0 and 30 give a sum of 50: 1 to 20
  // picks the first, 21 to 50 the third.
  const int64_t r = Draw(1, sum);
  int64_t total = 0;
  for (const auto& c : candidates) {
    // Once some weight is positive, contents without a condition cannot be drawn.
    if (!c->Condition) continue;
    total += c->Condition->Propability;
    if (total >= r) return c;
  }
  // The running total ends at sum, so this is reached only if a replaced random source returns
  // more than sum.
  return candidates.front();
}

}  // namespace arstage
