#pragma once
// What the view shows right now, for whoever reports on it (the capture writer's
// captures.jsonl, tests). The screens that place content keep it current: an entry is
// added when a content becomes visible and removed when it is hidden.
#include <optional>
#include <string>
#include <vector>

namespace arstage {

struct ShownContent {
  std::optional<std::string> marker;  // the marker's stored image name; none for QR, markerless, history opens
  std::string content;                // its ContentCode
  bool fullScreen = false;
};

class ShownContents {
 public:
  // Replaces the entry of the same content code, or adds one.
  static void Show(const ShownContent& entry);
  static void Hide(const std::string& content);
  static void Clear();
  static const std::vector<ShownContent>& All();
  // Counts changes, so a reader can tell "first shown" from "still shown".
  static unsigned Generation();
};

}  // namespace arstage
