#pragma once
// HTML character references as publishers write them in notices: named entities of HTML 4
// ("&amp;", "&eacute;", "&hellip;"), decimal ("&#38;") and hexadecimal ("&#x26;")
// references, each ended by ";". What is not a known reference stays as written.
#include <string>
#include <string_view>

namespace arstage {

std::string HtmlDecode(std::string_view text);

// The first count characters (Unicode code points of the UTF-8 text, so a Japanese
// notice is not cut inside a character) and the number of characters in all.
std::string Utf8Prefix(std::string_view text, size_t count);
size_t Utf8Length(std::string_view text);

}  // namespace arstage
