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
std::mutex g_mutex;
BuildSettings g_settings;
bool g_loaded = false;
int g_generation = 0;

bool ReadEnv(const nlohmann::json& j, const char* name, EnvironmentAddresses& out, std::string& why) {
  if (!j.contains(name) || !j[name].is_object()) {
    why = std::string("missing environment \"") + name + "\"";
    return false;
  }
  const auto& e = j[name];
  for (auto [key, field] : {std::pair{"api_base", &out.apiBase}, {"cms_base", &out.cmsBase}, {"site_base", &out.siteBase}}) {
    if (!e.contains(key) || !e[key].is_string() || e[key].get<std::string>().empty()) {
      why = std::string(name) + "." + key + " is missing";
      return false;
    }
    *field = e[key].get<std::string>();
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
  if (!s.extraCaFile.empty() && std::filesystem::path(s.extraCaFile).is_relative())
    s.extraCaFile = (std::filesystem::path(path).parent_path() / s.extraCaFile).string();
  out = std::move(s);
  return true;
}

const BuildSettings& BuildSettings::Current() {
  std::lock_guard lock(g_mutex);
  if (!g_loaded) {
    g_loaded = true;
    const char* env = std::getenv("ARSTAGE_SETTINGS");
    std::string path = env && *env ? env : BuiltInPath();
    std::string error;
    if (!LoadFile(path, g_settings, &error)) Debug::LogError(error);
    RegisterSecrets(g_settings);
  }
  return g_settings;
}

void BuildSettings::Set(const BuildSettings& settings) {
  std::lock_guard lock(g_mutex);
  g_settings = settings;
  g_loaded = true;
  ++g_generation;
  RegisterSecrets(g_settings);
}

}  // namespace arstage
