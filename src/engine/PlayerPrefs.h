/*
 * Gives static access to stored integers and strings by key, with a default passed along on each
 * read.
 */
#pragma once
#include <string>

namespace arstage {
// The key-value preference store of the current engine.
struct PlayerPrefs {
  static void SetInt(const std::string& key, int value);
  static int GetInt(const std::string& key, int defaultValue = 0);
  static void SetString(const std::string& key, const std::string& value);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  // Tells a missing key from one that holds 0 or an empty string.
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  static void Save();
};
}  // namespace arstage
