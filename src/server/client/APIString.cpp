/*
 * Builds the server addresses and push topic names for the current environment. Each call asks for
 * the environment again, so a text kept by a caller does not follow a later switch. Parts are
 * joined without adding a slash, so each base in the build settings must end with one.
 */
#include "server/client/APIString.h"

#include "server/client/BuildSettings.h"
#include "server/client/DevelopmentManager.h"

namespace arstage {
namespace {
// Returns a reference into the build settings rather than a copy.
const EnvironmentAddresses& Env() {
  const auto& s = BuildSettings::Current();
  return DevelopmentManager::ProductionEnvironment() ? s.production : s.development;
}
std::string Suffix() { return DevelopmentManager::ProductionEnvironment() ? "_PRODUCTION" : "_DEVELOPMENT"; }
}  // namespace

// API_VERSION brings its own closing slash: "1.2.1/" and "user/edit" give "1.2.1/user/edit".
std::string APIString::API_ROOT() { return Env().apiBase + API_VERSION; }
std::string APIString::API_REGISTER() { return API_ROOT() + "user/regist"; }
std::string APIString::API_USEREDIT() { return API_ROOT() + "user/edit"; }
std::string APIString::GET_MARKER_ALL() { return API_ROOT() + "marker/get_marker_all"; }
std::string APIString::GET_MARKERLESS_ALL() { return API_ROOT() + "marker/get_markerless_all"; }
std::string APIString::GET_STAMP_RALLY() { return API_ROOT() + "marker/get_stamp_rally"; }
std::string APIString::GET_PREVIEW_MARKER() { return API_ROOT() + "marker/get_preview_marker"; }
std::string APIString::GET_CONTENTS() { return API_ROOT() + "content/get_content"; }
std::string APIString::GET_NOTIFICATION() { return API_ROOT() + "notification/get_all"; }
std::string APIString::GET_VERSION() { return API_ROOT() + "version/get_version"; }
std::string APIString::GET_ALERT_LOADINGMARKER() { return API_ROOT() + "monitor/app_alert"; }
std::string APIString::GET_QUICK_LAUNCH() { return Env().siteBase + "quick_launch"; }
// Also the beginning of both preview addresses below, so a prefix test must try those first.
std::string APIString::QR() { return Env().cmsBase + "qr/"; }
std::string APIString::QR_PREVIEW_MARKER() { return Env().cmsBase + "qr/preview/marker/"; }
std::string APIString::QR_PREVEW_MARKERLESS() { return Env().cmsBase + "qr/preview/markerless/"; }
// A topic name, not an address; in production it is "ARSTAGEPLAYER_PRODUCTION".
std::string APIString::PUSH_DEFAULT_TOPIC() { return "ARSTAGEPLAYER" + Suffix(); }
std::string APIString::PUSH_PLATFORM_TOPIC() { return "ARSTAGEPLAYER_ANDROID" + Suffix(); }
std::string APIString::ANALYTICS_COLLECT() { return API_ROOT() + "analytics/collect"; }

}  // namespace arstage
