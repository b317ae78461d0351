#pragma once
#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "engine/GameObject.h"
#include "server/client/RequestData.h"

namespace arstage {

class ARCameraTracker;

// The registry in front of the tracker: a marker set whose checksum was added before is
// not added again. It lives with the tracker, for the whole run.
class MarkerChecker : public Component {
 public:
  void AddMarker(std::span<const uint8_t> bytes, const RequestData& data);
  void AddMarker(std::span<const uint8_t> bytes, const std::string& code, const std::string& hashcode,
                 const std::string& name);
  const std::set<std::string>& Hashcodes() const { return Hashcode_; }

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }

 private:
  ARCameraTracker* Tracker_ = nullptr;
  std::set<std::string> Hashcode_;
};

}  // namespace arstage
