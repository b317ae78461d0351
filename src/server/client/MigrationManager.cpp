/*
 * Merges three older cache folders into content by renaming their entries, after leftover partial
 * files have been removed. Failures are logged and the remaining entries still get their turn,
 * except that a target folder that cannot be created ends the run. Running it again only retries
 * what is left.
 */
#include "server/client/MigrationManager.h"

#include <filesystem>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "server/client/CacheLayout.h"

namespace arstage {

namespace fs = std::filesystem;

void MigrationManager::Start() {
  // Before the first file request, so no transfer of this run is among them.
  CacheLayout::RemoveStaleParts(Application::persistentDataPath());
  Migrate(Application::persistentDataPath());
}

void MigrationManager::Migrate(const std::string& dataDir) {
  const fs::path root(dataDir);
  const fs::path target = root / "content";
  // The order decides clashes: if the first and the last folder both hold A7, the first one's is
  // moved and the other stays.
  const fs::path sources[] = {root / "marker_condition" / "content", root / "markerless_condition" / "content",
                              root / "obj"};
  for (const fs::path& source : sources) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) continue;
    // The listing is completed before anything moves, because renaming entries during the
    // iteration could change what it visits.
    std::vector<fs::path> files, folders;
    for (const auto& entry : fs::directory_iterator(source, ec)) {
      std::error_code kind;
      if (entry.is_directory(kind))
        folders.push_back(entry.path());
      else
        files.push_back(entry.path());
    }
    if (ec) {
      Debug::LogWarning("Cache migration cannot list " + source.string() + ": " + ec.message());
      continue;
    }
    fs::create_directories(target, ec);
    if (ec) {
      Debug::LogError("Cache migration cannot create " + target.string() + ": " + ec.message());
      return;
    }
    // Files first, then folders; anything the target already holds wins.
    for (const auto* list : {&files, &folders}) {
      for (const fs::path& from : *list) {
        const fs::path to = target / from.filename();
        std::error_code exists;
        // The link itself is tested, so a dangling one also counts as taken. Without this test a
        // rename could replace an existing file.
        if (fs::exists(fs::symlink_status(to, exists))) continue;
        std::error_code moved;
        fs::rename(from, to, moved);
        if (moved) Debug::LogWarning("Cache migration cannot move " + from.string() + ": " + moved.message());
      }
    }
  }
}

}  // namespace arstage
