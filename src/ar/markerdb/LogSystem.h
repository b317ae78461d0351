#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engine/Event.h"
#include "server/client/RequestData.h"
#include "shell/Singleton.h"

namespace arstage {

// Developer timing log of marker sets: download time, size and the tracker's add time.
class LogSystem : public Singleton<LogSystem> {
 public:
  struct DataLog {
    std::string DataID, PathName, Format, Type, Size, Downloadspeed;
  };
  void OnPrepareLogSystem(const RequestData& data, double ts);
  void OnFinshProcessMarker(double timeSpanMs, const std::string& name);
  double TotalMilliseconds() const { return TotalMilliseconds_; }

 protected:
  void Awake() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  std::optional<DataLog> Datalog_;
  double TotalMilliseconds_ = 0;
  Subscription sub_;
};

}  // namespace arstage
