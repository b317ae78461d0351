#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/PlayerPrefSetting.h"

namespace arstage {

// Booleans and integer arrays over the preference store. Arrays are stored as the Base64
// text of: a type byte, then each element as 4 little-endian bytes per component.
struct PlayerPrefExtension {
  static void SetBool(const std::string& name, bool booleanValue);
  static bool GetBool(const std::string& name);
  static bool GetBool(const std::string& name, bool defaultValue);
  static bool SetIntArray(const std::string& key, const std::vector<int>& intArray);
  static std::vector<int> GetIntArray(const std::string& key);

  // Writes one element at bytes[pos..]; reads one element from bytes[pos..] into the list.
  using WriteElement = std::function<void(size_t index, std::vector<unsigned char>& bytes, size_t pos)>;
  using ReadElement = std::function<void(const std::vector<unsigned char>& bytes, size_t pos)>;
  static bool SetValue(const std::string& key, size_t count, ArrayType arrayType, int vectorNumber,
                       const WriteElement& convert);
  static void GetValue(const std::string& key, ArrayType arrayType, int vectorNumber, const ReadElement& convert);
};

}  // namespace arstage
