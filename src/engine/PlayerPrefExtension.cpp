/*
 * Stores booleans and arrays through PlayerPrefs, a boolean as the int 0 or 1 and an array as
 * Base64 text. SetValue and GetValue own the array layout, one type byte followed by vectorNumber
 * * 4 bytes per element, and check it on reading. Typed methods such as SetIntArray and
 * GetIntArray supply a callback that converts one element at a given byte position.
 */
#include "engine/PlayerPrefExtension.h"

#include <exception>

#include "engine/Base64.h"
#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"

namespace arstage {

const char* ArrayTypeName(ArrayType t) {
  switch (t) {
    case ArrayType::Float:
      return "Float";
    case ArrayType::Int32:
      return "Int32";
    case ArrayType::Bool:
      return "Bool";
    case ArrayType::String:
      return "String";
    case ArrayType::Vector2:
      return "Vector2";
    case ArrayType::Vector3:
      return "Vector3";
    case ArrayType::Quaternion:
      return "Quaternion";
    case ArrayType::Color:
      return "Color";
  }
  return "Unknown";
}

void PlayerPrefExtension::SetBool(const std::string& name, bool booleanValue) {
  PlayerPrefs::SetInt(name, booleanValue ? 1 : 0);
}

// Only a stored 1 is true; any other number, or a missing key, reads as false.
bool PlayerPrefExtension::GetBool(const std::string& name) { return PlayerPrefs::GetInt(name, 0) == 1; }

bool PlayerPrefExtension::GetBool(const std::string& name, bool defaultValue) {
  if (!PlayerPrefs::HasKey(name)) return defaultValue;
  return PlayerPrefs::GetInt(name, 0) == 1;
}

bool PlayerPrefExtension::SetValue(const std::string& key, size_t count, ArrayType arrayType, int vectorNumber,
                                   const WriteElement& convert) {
  try {
    // Three ints take 1 * 3 * 4 + 1 = 13 bytes. An empty array still stores its type byte, so its
    // key exists.
    std::vector<unsigned char> bytes(static_cast<size_t>(vectorNumber) * count * 4 + 1);
    bytes[0] = static_cast<unsigned char>(arrayType);
    size_t pos = 1;
    for (size_t i = 0; i < count; ++i) {
      convert(i, bytes, pos);
      pos += static_cast<size_t>(vectorNumber) * 4;
    }
    PlayerPrefs::SetString(key, Base64Encode(bytes));
    return true;
  } catch (const std::exception& e) {
    Debug::LogError("Cannot store array " + key + ": " + e.what());
    return false;
  }
}

void PlayerPrefExtension::GetValue(const std::string& key, ArrayType arrayType, int vectorNumber,
                                   const ReadElement& convert) {
  if (!PlayerPrefs::HasKey(key)) return;
  auto decoded = Base64Decode(PlayerPrefs::GetString(key, ""));
  // Text that is not Base64 is as unusable as a wrong length.
  if (!decoded) {
    Debug::LogError("Corrupt preference file for " + key);
    return;
  }
  const auto& bytes = *decoded;
  size_t n = bytes.size();
  size_t stride = static_cast<size_t>(vectorNumber) * 4;
  // The zero test must come first, because n is unsigned and n - 1 would wrap. With a stride of 4,
  // 13 bytes pass and 12 fail, as 11 % 4 is 3.
  if (n == 0 || (n - 1) % stride != 0) {
    Debug::LogError("Corrupt preference file for " + key);
    return;
  }
  // Length cannot tell types of equal stride apart, so the type byte decides.
  if (bytes[0] != static_cast<unsigned char>(arrayType)) {
    Debug::LogError(key + " is not a " + ArrayTypeName(arrayType) + " array");
    return;
  }
  for (size_t pos = 1; pos + stride <= n; pos += stride) convert(bytes, pos);
}

bool PlayerPrefExtension::SetIntArray(const std::string& key, const std::vector<int>& intArray) {
  return SetValue(key, intArray.size(), ArrayType::Int32, 1,
                  [&](size_t i, std::vector<unsigned char>& bytes, size_t pos) {
                    auto v = static_cast<unsigned int>(intArray[i]);
                    // Writes the lowest byte first whatever the machine's own order: 258 becomes
                    // 2, 1, 0, 0. GetIntArray must shift the same way.
                    for (int b = 0; b < 4; ++b) bytes[pos + b] = static_cast<unsigned char>((v >> (8 * b)) & 0xff);
                  });
}

std::vector<int> PlayerPrefExtension::GetIntArray(const std::string& key) {
  // Stays empty when the key is missing, the data is corrupt or the type differs, so callers
  // cannot tell these from a stored empty array.
  std::vector<int> out;
  GetValue(key, ArrayType::Int32, 1, [&](const std::vector<unsigned char>& bytes, size_t pos) {
    unsigned int v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<unsigned int>(bytes[pos + b]) << (8 * b);
    out.push_back(static_cast<int>(v));
  });
  return out;
}

}  // namespace arstage
