/*
 * Mirrors the inherited in-memory values in a JSON file: the constructor loads them once, and Save
 * writes the whole map back. Each key holds an object with one member, "i" for an integer or "s"
 * for a string, so the type survives a restart.
 */
#include "platform/prefs/FilePreferenceStore.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/Debug.h"
#include "engine/services/AtomicFile.h"

namespace arstage {

FilePreferenceStore::FilePreferenceStore(std::string path) : path_(std::move(path)) { Load(); }

void FilePreferenceStore::Load() {
  std::error_code ec;
  // No file yet is a normal start with no values, so nothing is logged.
  if (!std::filesystem::exists(path_, ec)) return;
  std::string text;
  if (!ReadWholeFile(path_, text)) {
    Debug::LogError("Preference store cannot be read: " + path_);
    return;
  }
  try {
    auto j = nlohmann::json::parse(text);
    if (!j.is_object()) throw std::runtime_error("not an object");
    // Filled apart from values_, which is replaced only once every entry has been accepted.
    std::map<std::string, Value> loaded;
    for (auto& [k, v] : j.items()) {
      if (v.is_object() && v.contains("i") && v["i"].is_number_integer())
        loaded[k] = Value{true, v["i"].get<int>(), {}};
      else if (v.is_object() && v.contains("s") && v["s"].is_string())
        loaded[k] = Value{false, 0, v["s"].get<std::string>()};
      else
        throw std::runtime_error("bad entry for key " + k);
    }
    values_ = std::move(loaded);
  } catch (const std::exception& e) {
    // Keep the damaged file aside for inspection; the next save writes a fresh one.
    Debug::LogError("Preference store is damaged and was reset (" + std::string(e.what()) + "): " + path_);
    std::filesystem::rename(path_, path_ + ".corrupt", ec);
    values_.clear();
  }
}

void FilePreferenceStore::Save() {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, v] : values_) {
    if (v.isInt)
      j[k] = {{"i", v.i}};
    else
      j[k] = {{"s", v.s}};
  }
  std::string err;
  // With the replace handler, invalid UTF-8 in a string is substituted; the default handler would
  // make dump throw.
  if (!WriteFileAtomically(path_, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), &err))
    Debug::LogError("Preference store not saved: " + err);
}

}  // namespace arstage
