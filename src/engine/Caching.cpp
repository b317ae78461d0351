/*
 * Locates the engine's cache folder under the current engine's data directory and empties it,
 * carrying on past entries that can't be deleted.
 */
#include "engine/Caching.h"

#include <filesystem>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"

namespace arstage {

std::string Caching::CachePath() {
  return (std::filesystem::path(Application::persistentDataPath()) / "EngineCache").string();
}

bool Caching::ClearCache() {
  const std::filesystem::path dir = CachePath();
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return true;
  // Listed in full first, since deleting while iterating leaves it unspecified what the iterator
  // still returns.
  std::vector<std::filesystem::path> entries;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    entries.push_back(it->path());
  bool ok = !ec;
  for (const auto& entry : entries) {
    std::error_code removeError;
    std::filesystem::remove_all(entry, removeError);
    if (removeError) {
      Debug::LogWarning("The asset cache keeps " + entry.string() + ": " + removeError.message());
      ok = false;
    }
  }
  return ok;
}

}  // namespace arstage
