/*
 * Holds the texts that preferences are stored under and the type tags that open a stored array, so
 * that code writing a value and code reading it back agree. Both are part of the stored data:
 * changing one leaves values already saved under the old text unfound, or arrays with the old tag
 * misread.
 */
#pragma once
namespace arstage {

// Every preference key the app reads or writes.
struct PlayerPrefSetting {
  static constexpr const char* IS_REGISTERED = "IS_REGISTER_2";
  static constexpr const char* TUTORIAL_SETTING = "TUTORIAL_SETTING";
  static constexpr const char* SHOW_QUICK_LAUNCH = "SHOW_QUICK_LAUNCH";
  static constexpr const char* QUICK_LAUNCH_ENABLE = "QUICK_LAUNCH_ENABLE";
  static constexpr const char* CLIENT_ID_LIST = "CLIENT_ID_LIST";
  static constexpr const char* REGISTER_GENDER_INDEX = "REGISTER_GENDER_INDEX_2";
  static constexpr const char* REGISTER_AGE_INDEX = "REGISTER_AGE_INDEX_2";
  static constexpr const char* REGISTER_ADDRESS_INDEX = "REGISTER_ADDRESS_INDEX_2";
  static constexpr const char* REGISTER_ADDRESS_RESULT = "REGISTER_ADDRESS_RESULT_2";
  static constexpr const char* MOBILE_NETWORK_CHECKING = "MOBILE_NETWORK_CHECKING";
  static constexpr const char* QRCODE_ENABLE = "QRCODE_ENABLE_2";
  static constexpr const char* DEFAULT_LANGUAGE = "DEFAULT_LANGUAGE";
  static constexpr const char* WEBVIEW_URL = "WEBVIEW_URL";
  static constexpr const char* HISTORY_SELECT = "HISTORY_SELECT";
  static constexpr const char* MARKERLESS_SELECT = "MARKERLESS_SELECT";
};

// Byte 0 of a stored array.
enum class ArrayType : unsigned char {
  // The numbers are spelled out because they are stored; a new type takes a new number and the
  // existing ones stay put.
  Float = 0,
  Int32 = 1,
  Bool = 2,
  String = 3,
  Vector2 = 4,
  Vector3 = 5,
  Quaternion = 6,
  Color = 7
};
const char* ArrayTypeName(ArrayType t);

}  // namespace arstage
