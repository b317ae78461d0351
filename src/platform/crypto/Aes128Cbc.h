#pragma once
// AES-128-CBC without a padding scheme, over OpenSSL: the data is a whole number of
// 16-byte blocks and the result has its length. nullopt for a key, vector or data of
// another size. Nothing that passes through is logged.
#include <optional>
#include <string_view>
#include <vector>

namespace arstage {

std::optional<std::vector<unsigned char>> DecryptAes128Cbc(std::string_view key, std::string_view iv,
                                                           const std::vector<unsigned char>& data);
std::optional<std::vector<unsigned char>> EncryptAes128Cbc(std::string_view key, std::string_view iv,
                                                           const std::vector<unsigned char>& data);

}  // namespace arstage
