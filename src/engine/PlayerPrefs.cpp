/*
 * Forwards each call to the preference store in the current engine's services and keeps no state
 * of its own.
 */
#include "engine/PlayerPrefs.h"

#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {
namespace {
// Looked up afresh on each call, so a change of current engine takes effect at once. An engine
// with its prefs service set must be current before the first call.
IPreferenceStore& Store() { return *Engine::Current()->services().prefs; }
}  // namespace
void PlayerPrefs::SetInt(const std::string& key, int value) { Store().SetInt(key, value); }
int PlayerPrefs::GetInt(const std::string& key, int defaultValue) { return Store().GetInt(key, defaultValue); }
void PlayerPrefs::SetString(const std::string& key, const std::string& value) { Store().SetString(key, value); }
std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
  return Store().GetString(key, defaultValue);
}
bool PlayerPrefs::HasKey(const std::string& key) { return Store().HasKey(key); }
void PlayerPrefs::DeleteKey(const std::string& key) { Store().DeleteKey(key); }
void PlayerPrefs::DeleteAll() { Store().DeleteAll(); }
void PlayerPrefs::Save() { Store().Save(); }
}  // namespace arstage
