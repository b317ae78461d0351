#pragma once
#include <cstdint>
#include <string>

namespace arstage {

struct EnvironmentAddresses {
  std::string apiBase;   // the API version path is appended to it
  std::string cmsBase;   // QR addresses
  std::string siteBase;  // the quick-launch page
};

// Values fixed per build: the server addresses of both environments, the request API key,
// the QR cipher's key and IV, and an extra CA the transport trusts (the reference server's).
// They come from a settings file, never from code; the secrets are masked in the log.
// Byte caps and the stall rule for what comes from outside. A reply kept in memory, a
// downloaded file and an unpacked archive each stop at their cap; a transfer slower than
// minBytesPerSecond for stallSeconds is aborted (0 seconds: no such rule). A file
// download that keeps below minBytesPerSecond for downloadStallSeconds is restarted or
// failed with Timeout by the download manager.
struct TransferLimits {
  int64_t maxReplyBytes = int64_t(64) << 20;
  int64_t maxDownloadBytes = int64_t(4) << 30;
  int64_t maxUnpackedBytes = int64_t(1) << 30;
  int64_t minBytesPerSecond = 256;
  int64_t stallSeconds = 60;
  int64_t downloadStallSeconds = 15;
};

// How many marker sets, and marker images over all sets, the tracker takes in one run
// (it keeps every set added until the app ends): a set past either is refused whole.
struct MarkerLimits {
  int64_t maxMarkerSets = 100;
  int64_t maxMarkers = 10000;
};

struct BuildSettings {
  EnvironmentAddresses production;
  EnvironmentAddresses development;
  std::string apiKey;
  std::string qrCipherKey;
  std::string qrCipherIv;
  std::string extraCaFile;
  // Plain http:// towards a loopback host only (the reference server in tests).
  bool plainHttpLoopback = false;
  // Where usage events are sent in batches; empty: they stay in the local queue.
  std::string analyticsCollector;
  // "limits": {"max_reply_bytes", "max_download_bytes", "max_unpacked_bytes",
  //            "min_bytes_per_second", "stall_seconds", "download_stall_seconds",
  //            "max_marker_sets", "max_markers"};
  //            each optional.
  TransferLimits limits;
  MarkerLimits markerLimits;

  // Reads a settings file; false (with the reason) when it is missing or incomplete, or
  // when the QR cipher settings do not have their fixed form (CheckQrCipher).
  static bool LoadFile(const std::string& path, BuildSettings& out, std::string* error = nullptr);
  // The QR cipher's key is 16 ASCII characters (its bytes are the AES-128 key) and its
  // initialisation vector 16 decimal digits (their ASCII bytes are the vector): the
  // form the app's QR codes are made with. False with the reason otherwise; the reason
  // never holds the values.
  static bool CheckQrCipher(const std::string& key, const std::string& iv, std::string* why = nullptr);
  // The settings in use: the file named by ARSTAGE_SETTINGS, else the one built in.
  static const BuildSettings& Current();
  // Why the settings in use could not be loaded; empty when they were (or were Set).
  static std::string LoadError();
  static void Set(const BuildSettings& settings);
  static std::string BuiltInPath();
  // Moves on with every Set(), so users of the settings can tell they changed.
  static int Generation();
};

}  // namespace arstage
