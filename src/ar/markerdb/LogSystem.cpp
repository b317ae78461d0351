/*
 * Joins the download record of a marker set with the time its adding took, and prints both. The
 * download event fills a single pending record through OnPrepareLogSystem; OnFinshProcessMarker
 * prints and clears it. A finish without a pending record is logged as a local load. The running
 * total sums the add times, not the download times.
 */
#include "ar/markerdb/LogSystem.h"

#include <charconv>
#include <filesystem>

#include "engine/Debug.h"
#include "server/client/Request.h"

namespace arstage {

namespace {
std::string Number(double v) {
  // std::to_chars gives the shortest text that reads back as the same double and writes no
  // terminating zero, so the string is built from the range it reports.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
// "{0,0} {1,2}": the label as it is (its own trailing space included), a space, the
// value right-aligned in two characters.
std::string Line(const std::string& label, const std::string& value) {
  // "7" becomes " 7"; a value of two or more characters stays as it is.
  std::string v = value.size() < 2 ? std::string(2 - value.size(), ' ') + value : value;
  return label + " " + v;
}
}  // namespace

void LogSystem::Awake() {
  sub_ = Subscription(Request::MarkerDownloadTimed(), [this](const RequestDataPtr& data, double ms) {
    if (data) OnPrepareLogSystem(*data, ms);
  });
}

void LogSystem::OnDestroy() { sub_.Reset(); }

void LogSystem::OnPrepareLogSystem(const RequestData& data, double ts) {
  if (Datalog_) return;  // a pending record is never overwritten
  Datalog_ = DataLog{std::to_string(data.Id),
                     std::filesystem::path(data.Path).filename().string(),
                     data.Format,
                     data.Type,
                     std::to_string(data.Size),
                     Number(ts)};
}

void LogSystem::OnFinshProcessMarker(double timeSpanMs, const std::string& name) {
  TotalMilliseconds_ += timeSpanMs;
  if (Datalog_) {
    // Size is kept as text in bytes: "1572864" prints as 1.5 mb.
    double mb = std::stod(Datalog_->Size.empty() ? "0" : Datalog_->Size) / 1024 / 1024;
    Debug::Log(Line("ID : ", Datalog_->DataID) + "\n" + Line("FileName : ", Datalog_->PathName) + "\n" +
               Line("Size : ", Number(mb) + " mb") + "\n" + Line("MarkerType : ", Datalog_->Type) + "\n" +
               Line("Download : ", Datalog_->Downloadspeed + "  miliseconds") + "\n" + Number(timeSpanMs) +
               "  miliseconds");
    // Timing of a load that worked: information, not something to act on.
    Debug::Log("Download : total milliseconds = " + Number(TotalMilliseconds_));
  } else {
    std::filesystem::path p(name);
    Debug::Log(" Marker localloaded within \n " + p.stem().string() + "\n" + p.filename().string() + "\n" +
               Number(timeSpanMs) + "  miliseconds");
    Debug::Log("Local load : total milliseconds = " + Number(TotalMilliseconds_));
  }
  // Must be cleared here: while a record is pending OnPrepareLogSystem returns early, and the next
  // set would be printed with this one's data.
  Datalog_.reset();
}

}  // namespace arstage
