/*
 * Implements the in-memory and recording defaults that a new Services object starts with, so the
 * program runs without a real backend. Preferences keep typed values in a map; localization keeps
 * a term table per language and one current language that plain lookups use. The dialog and
 * permission defaults record what was asked and answer as told, through Answer() or the answers
 * map. A language change raises OnLocalizeEvent, and a permission answer is posted to the current
 * engine if there is one.
 */
#include "engine/Services.h"

#include <algorithm>

#include "engine/Engine.h"

namespace arstage {

// The whole Value is replaced, so a key that held a string becomes an int key and GetString() on
// it then gives its default. Save() does nothing in this class but is virtual, so a derived store
// can persist here.
void MemoryPreferenceStore::SetInt(const std::string& key, int value) {
  values_[key] = Value{true, value, {}};
  Save();
}
int MemoryPreferenceStore::GetInt(const std::string& key, int defaultValue) {
  auto it = values_.find(key);
  return it != values_.end() && it->second.isInt ? it->second.i : defaultValue;
}
void MemoryPreferenceStore::SetString(const std::string& key, const std::string& value) {
  values_[key] = Value{false, 0, value};
  Save();
}
std::string MemoryPreferenceStore::GetString(const std::string& key, const std::string& defaultValue) {
  auto it = values_.find(key);
  return it != values_.end() && !it->second.isInt ? it->second.s : defaultValue;
}
bool MemoryPreferenceStore::HasKey(const std::string& key) { return values_.count(key) > 0; }
void MemoryPreferenceStore::DeleteKey(const std::string& key) {
  values_.erase(key);
  Save();
}
void MemoryPreferenceStore::DeleteAll() {
  values_.clear();
  Save();
}

// The pointer goes into langs_, so do not hold it across AddLanguage(), whose push_back may move
// the elements.
MemoryLocalization::Lang* MemoryLocalization::Find(const std::string& name) {
  for (auto& l : langs_)
    if (l.name == name) return &l;
  return nullptr;
}
// Adding a known name again keeps its first code and its terms. The first language added also
// becomes the current one.
void MemoryLocalization::AddLanguage(const std::string& name, const std::string& code) {
  if (!Find(name)) langs_.push_back({name, code, {}});
  if (current_.empty()) current_ = name;
}
void MemoryLocalization::SetTerm(const std::string& language, const std::string& term, const std::string& text) {
  // Creates the language if needed, so Find() below cannot return null. A language made this way
  // takes the first two characters of its name as its code: "English" gives "En".
  AddLanguage(language, language.substr(0, 2));
  Lang* l = Find(language);
  for (auto& [k, v] : l->terms)
    if (k == term) {
      v = text;
      return;
    }
  l->terms.emplace_back(term, text);
}
std::optional<std::string> MemoryLocalization::Translate(const std::string& term) {
  Lang* l = Find(current_);
  if (!l) return std::nullopt;
  for (auto& [k, v] : l->terms)
    if (k == term) return v;
  return std::nullopt;
}
std::vector<std::string> MemoryLocalization::GetTermsList(const std::string& category) {
  std::vector<std::string> out;
  Lang* l = Find(current_);
  if (!l) return out;
  // The slash keeps categories apart: "Menu" matches "Menu/Start" but not "MenuBar/Start".
  std::string prefix = category + "/";
  for (auto& [k, v] : l->terms)
    if (category.empty() || k.rfind(prefix, 0) == 0) out.push_back(k);
  return out;
}
std::string MemoryLocalization::CurrentLanguageCode() {
  Lang* l = Find(current_);
  return l ? l->code : "";
}
bool MemoryLocalization::SetCurrentLanguage(const std::string& language) {
  if (!Find(language)) return false;
  // Set before the event, so listeners that translate in their callback already read the new
  // table.
  current_ = language;
  OnLocalizeEvent().Raise();
  return true;
}
std::optional<std::string> MemoryLocalization::TranslateIn(const std::string& term, const std::string& language) {
  Lang* l = Find(language);
  if (!l) return std::nullopt;
  for (auto& [k, v] : l->terms)
    if (k == term) return v;
  return std::nullopt;
}
std::vector<std::string> MemoryLocalization::GetAllLanguages() {
  std::vector<std::string> out;
  for (auto& l : langs_) out.push_back(l.name);
  return out;
}

void RecordingNativeDialog::Show(const std::string& title, const std::string& message, const std::string& neutral,
                                 const std::string& positive, const std::string& negative) {
  shown.push_back({title, message, neutral, positive, negative});
  open = true;
}
bool RecordingNativeDialog::Answer(const std::string& caption) {
  if (!open) return false;
  // Closed before delivering, so a callback that shows the next dialog leaves open true.
  open = false;
  if (deliver) deliver(caption);
  return true;
}

std::string PermissionName(Permission p) {
  switch (p) {
    case Permission::Camera:
      return "CAMERA";
    case Permission::Microphone:
      return "RECORD_AUDIO";
    case Permission::ExternalStorageWrite:
      return "WRITE_EXTERNAL_STORAGE";
    case Permission::ExternalStorageRead:
      return "READ_EXTERNAL_STORAGE";
    case Permission::Notifications:
      return "POST_NOTIFICATIONS";
    case Permission::Gallery:
      return "PHOTO_LIBRARY";
  }
  return "UNKNOWN";
}

bool ControllablePermissions::HasPermission(Permission p) {
  auto it = granted.find(p);
  return it == granted.end() || it->second;
}
void ControllablePermissions::Request(Permission p, std::function<void(PermissionAnswer)> answered) {
  requested.push_back(p);
  auto it = answers.find(p);
  PermissionAnswer a = it == answers.end() ? PermissionAnswer::Granted : it->second;
  // A grant shows in HasPermission() at once, before the callback hears of it.
  if (a == PermissionAnswer::Granted) granted[p] = true;
  if (!answered) return;
  // The platform answers asynchronously: deliver on the next frame.
  if (Engine* e = Engine::Current())
    e->Post([answered, a] { answered(a); });
  else
    answered(a);
}

Services::Services()
    : prefs(std::make_shared<MemoryPreferenceStore>()),
      localization(std::make_shared<MemoryLocalization>()),
      nativeDialog(std::make_shared<RecordingNativeDialog>()),
      urlOpener(std::make_shared<RecordingUrlOpener>()),
      permissions(std::make_shared<ControllablePermissions>()),
      reachability(std::make_shared<ControllableReachability>()) {}

}  // namespace arstage
