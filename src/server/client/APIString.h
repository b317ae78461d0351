#pragma once
#include <string>

namespace arstage {

// Every server address, computed on each access from the current environment.
struct APIString {
  static constexpr const char* API_VERSION = "1.2.1/";
  static std::string API_ROOT();
  static std::string API_REGISTER();
  static std::string API_USEREDIT();
  static std::string GET_MARKER_ALL();
  static std::string GET_MARKERLESS_ALL();
  static std::string GET_STAMP_RALLY();
  static std::string GET_PREVIEW_MARKER();
  static std::string GET_CONTENTS();
  static std::string GET_NOTIFICATION();
  static std::string GET_VERSION();
  static std::string GET_ALERT_LOADINGMARKER();
  static std::string GET_QUICK_LAUNCH();
  static std::string QR();
  static std::string QR_PREVIEW_MARKER();
  static std::string QR_PREVEW_MARKERLESS();
  static std::string PUSH_DEFAULT_TOPIC();
  static std::string PUSH_PLATFORM_TOPIC();
  // The analytics collector of the reference server (not part of the content protocol).
  static std::string ANALYTICS_COLLECT();
};

}  // namespace arstage
