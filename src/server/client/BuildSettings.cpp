#include "server/client/BuildSettings.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/Debug.h"
#include "engine/InstallPaths.h"
#include "engine/services/AtomicFile.h"

namespace arstage {

namespace {
// Guards the four variables below. It is not recursive, so code that holds it must not call
// Current, Set, LoadError or Generation; LoadFile and BuiltInPath do not take it, which lets
// Current call them under the lock.
std::mutex g_mutex;
BuildSettings g_settings;
// Set before the load is tried, so a file that fails is not read again on the next Current call.
bool g_loaded = false;
// Counts Set calls only: the load on first use leaves it at 0.
int g_generation = 0;
std::string g_loadError;

// Fields are written one by one, so out may be half filled when this returns false. LoadFile
// passes it a local object for that reason.
bool ReadEnv(const nlohmann::json& j, const char* name, EnvironmentAddresses& out, std::string& why) {
  if (!j.contains(name) || !j[name].is_object()) {
    why = std::string("missing environment \"") + name + "\"";
    return false;
  }
  const auto& e = j[name];
  for (auto [key, field] :
       {std::pair{"api_base", &out.apiBase}, {"cms_base", &out.cmsBase}, {"site_base", &out.siteBase}}) {
    if (!e.contains(key) || !e[key].is_string() || e[key].get<std::string>().empty()) {
      why = std::string(name) + "." + key + " is missing";
      return false;
    }
    *field = e[key].get<std::string>();
    // Later code can append a path directly: "host/api" is stored as "host/api/". back() needs a
    // non-empty string, which the test above ensures.
    if (field->back() != '/') *field += '/';
  }
  return true;
}

void RegisterSecrets(const BuildSettings& s) {
  Debug::RegisterSecret(s.apiKey);
  Debug::RegisterSecret(s.qrCipherKey);
  Debug::RegisterSecret(s.qrCipherIv);
}
}  // namespace

int BuildSettings::Generation() {
  std::lock_guard lock(g_mutex);
  return g_generation;
}

// An installed player reads the copy installed beside it; one run from its build folder the
// file named at build time.
std::string BuildSettings::BuiltInPath() { return install::Find("config/build-settings.json", ARSTAGE_BUILD_SETTINGS); }

bool BuildSettings::LoadFile(const std::string& path, BuildSettings& out, std::string* error) {
  std::string text, why;
  auto fail = [&](const std::string& w) {
    if (error) *error = "build settings " + path + ": " + w;
    return false;
  };
  if (!ReadWholeFile(path, text)) return fail("cannot be read");
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  BuildSettings s;
  if (!ReadEnv(j, "production", s.production, why) || !ReadEnv(j, "development", s.development, why)) return fail(why);
  s.apiKey = j.value("api_key", "");
  s.qrCipherKey = j.value("qr_cipher_key", "");
  s.qrCipherIv = j.value("qr_cipher_iv", "");
  s.extraCaFile = j.value("extra_ca_file", "");
  s.plainHttpLoopback = j.value("plain_http_loopback", false);
  s.analyticsCollector = j.value("analytics_collector", "");
  if (s.apiKey.empty()) return fail("api_key is missing");
  if (!CheckQrCipher(s.qrCipherKey, s.qrCipherIv, &why)) return fail(why);
  if (j.contains("limits")) {
    const auto& l = j["limits"];
    if (!l.is_object()) return fail("limits is not an object");
    const std::pair<const char*, int64_t*> fields[] = {
        {"max_reply_bytes", &s.limits.maxReplyBytes},       {"max_download_bytes", &s.limits.maxDownloadBytes},
        {"max_unpacked_bytes", &s.limits.maxUnpackedBytes}, {"min_bytes_per_second", &s.limits.minBytesPerSecond},
        {"stall_seconds", &s.limits.stallSeconds},          {"max_marker_sets", &s.markerLimits.maxMarkerSets},
        {"max_markers", &s.markerLimits.maxMarkers},        {"download_stall_seconds", &s.limits.downloadStallSeconds}};
    for (const auto& [key, field] : fields) {
      if (!l.contains(key)) continue;
      if (!l[key].is_number_integer() || l[key].get<int64_t>() < 0)
        return fail(std::string("limits.") + key + " is not a whole number of at least 0");
      *field = l[key].get<int64_t>();
    }
    for (const char* key :
         {"max_reply_bytes", "max_download_bytes", "max_unpacked_bytes", "max_marker_sets", "max_markers",
          "download_stall_seconds"})
      if (l.contains(key) && l[key].get<int64_t>() == 0) return fail(std::string("limits.") + key + " is 0");
    for (const char* key : {"max_marker_sets", "max_markers", "download_stall_seconds"})
      if (l.contains(key) && l[key].get<int64_t>() > 1'000'000'000)
        return fail(std::string("limits.") + key + " is more than 1000000000");
  }
  if (!s.extraCaFile.empty() && std::filesystem::path(s.extraCaFile).is_relative())
    s.extraCaFile = (std::filesystem::path(path).parent_path() / s.extraCaFile).string();
  out = std::move(s);
  return true;
}

bool BuildSettings::CheckQrCipher(const std::string& key, const std::string& iv, std::string* why) {
  auto fail = [&](const char* w) {
    if (why) *why = w;
    return false;
  };
  if (key.size() != 16) return fail("qr_cipher_key must be 16 ASCII characters");
  // Accepts space (0x20) to tilde (0x7E). size() counts bytes, so a key with an accented UTF-8
  // letter could still measure 16; its bytes above 0x7E are refused here.
  for (char c : key)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      return fail("qr_cipher_key must be 16 ASCII characters");
  if (iv.size() != 16) return fail("qr_cipher_iv must be 16 decimal digits");
  for (char c : iv)
    if (c < '0' || c > '9') return fail("qr_cipher_iv must be 16 decimal digits");
  return true;
}

std::string BuildSettings::LoadError() {
  std::lock_guard lock(g_mutex);
  return g_loadError;
}

const BuildSettings& BuildSettings::Current() {
  std::lock_guard lock(g_mutex);
  if (!g_loaded) {
    g_loaded = true;
    const char* env = std::getenv("ARSTAGE_SETTINGS");
    // A variable that is set but empty counts as not set.
    std::string path = env && *env ? env : BuiltInPath();
    std::string error;
    if (!LoadFile(path, g_settings, &error)) {
      g_loadError = error;
      Debug::LogError(error);
    }
    RegisterSecrets(g_settings);
  }
  return g_settings;
}

// Takes the values as given, without the checks LoadFile makes. Marking them as loaded keeps a
// later Current call from replacing them with the file's.
void BuildSettings::Set(const BuildSettings& settings) {
  std::lock_guard lock(g_mutex);
  g_settings = settings;
  g_loaded = true;
  g_loadError.clear();
  ++g_generation;
  RegisterSecrets(g_settings);
}

}  // namespace arstage
