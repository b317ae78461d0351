#pragma once
// The engine's cache of downloaded assets: a folder of its own beside the data directory's
// files. The player fetches its content itself (the content client's file cache), so the
// engine keeps nothing there unless asked; clearing it empties the folder.
#include <string>

namespace arstage {

struct Caching {
  // "<private data directory>/EngineCache" of the current engine.
  static std::string CachePath();
  // Deletes everything in the folder (the folder stays). False when something could not
  // be deleted.
  static bool ClearCache();
};

}  // namespace arstage
