#pragma once
#include <optional>
#include <string>
#include <vector>

namespace arstage {
// Standard Base64 (RFC 4648 alphabet, '=' padding).
std::string Base64Encode(const std::vector<unsigned char>& bytes);
// nullopt when the text is not valid padded Base64.
std::optional<std::vector<unsigned char>> Base64Decode(const std::string& text);
}  // namespace arstage
