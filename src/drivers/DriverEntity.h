#pragma once
// What one showing hands to a driver: what to show and where its file is. Built by the
// session controller for one showing and not changed afterwards.
#include <memory>
#include <string>
#include <utility>

#include "engine/Math.h"
#include "server/ServerRecords.h"

namespace arstage {

class DriverEntity {
 public:
  DriverEntity() = default;
  DriverEntity(std::string code, std::string name, Vector2 markerSize, std::shared_ptr<ContentData> data,
               std::string path, bool isLocal, bool isInteractive, bool hasNext, bool isAuto)
      : Code(std::move(code)),
        Name(std::move(name)),
        MarkerSize(markerSize),
        Data(std::move(data)),
        Path(std::move(path)),
        IsLocal(isLocal),
        IsInteractive(isInteractive),
        HasNext(hasNext),
        IsAuto(isAuto) {}

  std::string Code;    // marker (or markerless item) the content belongs to
  std::string Name;    // its display name
  Vector2 MarkerSize;  // marker Width, Height; (0, 0) for markerless: no fitting to a marker
  std::shared_ptr<ContentData> Data;
  std::string Path;            // absolute path of the downloaded file in the cache
  bool IsLocal = false;        // the cached file was already there and unchanged
  bool IsInteractive = false;  // the content has interactive follow-up content
  bool HasNext = false;        // the driver offers a next control (text driver)
  bool IsAuto = false;         // at the end of playback, proceed as if tapped

  // A marker's own content. The content is interactive when its Interactive record is
  // enabled and the marker has follow-up items; the next control follows that.
  static DriverEntity ForMarker(std::string code, std::string name, Vector2 markerSize,
                                std::shared_ptr<ContentData> content, const Array<ContentData>& followUps,
                                std::string path, bool isLocal) {
    const auto* interactive = content ? content->Interactive.get() : nullptr;
    bool isInteractive = interactive && interactive->EnableFlag && followUps && !followUps->empty();
    bool isAuto = interactive && interactive->AutoPlayFlag;
    return DriverEntity(std::move(code), std::move(name), markerSize, std::move(content), std::move(path), isLocal,
                        isInteractive, isInteractive, isAuto);
  }
  // A follow-up item chosen from a marker's content, shown on the same marker from the cache.
  static DriverEntity ForFollowUp(std::string markerCode, Vector2 markerSize, std::shared_ptr<ContentData> followUp,
                                  std::string path) {
    std::string name = followUp ? followUp->ContentName.value_or("") : "";
    return DriverEntity(std::move(markerCode), std::move(name), markerSize, std::move(followUp), std::move(path), true,
                        true, false, false);
  }
  // Markerless content: not fitted to any marker.
  static DriverEntity ForMarkerless(std::string code, std::string name, std::shared_ptr<ContentData> content,
                                    std::string path, bool isLocal) {
    return DriverEntity(std::move(code), std::move(name), Vector2{0, 0}, std::move(content), std::move(path), isLocal,
                        false, false, false);
  }
};

}  // namespace arstage
