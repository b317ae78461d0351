#pragma once
// Form values of a POST, kept in the order they were added (the server protocol
// fixes the field order of some requests), and their
// application/x-www-form-urlencoded body.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arstage {

class WebForm {
 public:
  void Add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  void Add(std::string name, long long value) { Add(std::move(name), std::to_string(value)); }
  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }
  size_t size() const { return fields_.size(); }

  // name=value pairs joined with "&", both URL-encoded.
  std::string Encode() const;

  // Form encoding of one text: letters, digits and "-_.*" stay, a space becomes
  // "+", every other byte becomes %XX (upper-case hex).
  static std::string UrlEncode(std::string_view text);
  // The reverse ("+" is a space); false on a malformed % escape.
  static bool UrlDecode(std::string_view text, std::string& out);
  // Splits an encoded body into its fields, in order; false when malformed.
  static bool Parse(std::string_view body, std::vector<std::pair<std::string, std::string>>& out);

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace arstage
