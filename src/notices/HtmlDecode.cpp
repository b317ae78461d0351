/*
 * Turns HTML character references into UTF-8 text, and measures and cuts UTF-8 by whole
 * characters. HtmlDecode scans the text once and hands what lies between "&" and ";" to Numeric
 * when it starts with "#", otherwise to Named. Both answer with a code point, or with nothing when
 * the reference is not accepted, and HtmlDecode then leaves the "&" in place. Utf8Length and
 * Utf8Prefix step through the bytes with the same SequenceLength, so a count from one is valid as
 * a limit for the other. Nothing here keeps state between calls.
 */
#include "notices/HtmlDecode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "engine/Utf8.h"

namespace arstage {

namespace {

// The name is stored without "&" and ";", as HtmlDecode cuts it out before the lookup.
struct Entity {
  std::string_view name;
  char32_t code;
};

// Latin-1 from U+00A0 on, in code order.
constexpr std::array<std::string_view, 96> kLatin1 = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// These codes have gaps, so each entry carries its own, unlike kLatin1, where the position gives
// the code.
constexpr Entity kOthers[] = {
    {"quot", 34},      {"amp", 38},      {"apos", 39},      {"lt", 60},       {"gt", 62},       {"OElig", 338},
    {"oelig", 339},    {"Scaron", 352},  {"scaron", 353},   {"Yuml", 376},    {"fnof", 402},    {"circ", 710},
    {"tilde", 732},    {"Alpha", 913},   {"Beta", 914},     {"Gamma", 915},   {"Delta", 916},   {"Epsilon", 917},
    {"Zeta", 918},     {"Eta", 919},     {"Theta", 920},    {"Iota", 921},    {"Kappa", 922},   {"Lambda", 923},
    {"Mu", 924},       {"Nu", 925},      {"Xi", 926},       {"Omicron", 927}, {"Pi", 928},      {"Rho", 929},
    {"Sigma", 931},    {"Tau", 932},     {"Upsilon", 933},  {"Phi", 934},     {"Chi", 935},     {"Psi", 936},
    {"Omega", 937},    {"alpha", 945},   {"beta", 946},     {"gamma", 947},   {"delta", 948},   {"epsilon", 949},
    {"zeta", 950},     {"eta", 951},     {"theta", 952},    {"iota", 953},    {"kappa", 954},   {"lambda", 955},
    {"mu", 956},       {"nu", 957},      {"xi", 958},       {"omicron", 959}, {"pi", 960},      {"rho", 961},
    {"sigmaf", 962},   {"sigma", 963},   {"tau", 964},      {"upsilon", 965}, {"phi", 966},     {"chi", 967},
    {"psi", 968},      {"omega", 969},   {"thetasym", 977}, {"upsih", 978},   {"piv", 982},     {"ensp", 8194},
    {"emsp", 8195},    {"thinsp", 8201}, {"zwnj", 8204},    {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},
    {"ndash", 8211},   {"mdash", 8212},  {"lsquo", 8216},   {"rsquo", 8217},  {"sbquo", 8218},  {"ldquo", 8220},
    {"rdquo", 8221},   {"bdquo", 8222},  {"dagger", 8224},  {"Dagger", 8225}, {"bull", 8226},   {"hellip", 8230},
    {"permil", 8240},  {"prime", 8242},  {"Prime", 8243},   {"lsaquo", 8249}, {"rsaquo", 8250}, {"oline", 8254},
    {"frasl", 8260},   {"euro", 8364},   {"image", 8465},   {"weierp", 8472}, {"real", 8476},   {"trade", 8482},
    {"alefsym", 8501}, {"larr", 8592},   {"uarr", 8593},    {"rarr", 8594},   {"darr", 8595},   {"harr", 8596},
    {"crarr", 8629},   {"lArr", 8656},   {"uArr", 8657},    {"rArr", 8658},   {"dArr", 8659},   {"hArr", 8660},
    {"forall", 8704},  {"part", 8706},   {"exist", 8707},   {"empty", 8709},  {"nabla", 8711},  {"isin", 8712},
    {"notin", 8713},   {"ni", 8715},     {"prod", 8719},    {"sum", 8721},    {"minus", 8722},  {"lowast", 8727},
    {"radic", 8730},   {"prop", 8733},   {"infin", 8734},   {"ang", 8736},    {"and", 8743},    {"or", 8744},
    {"cap", 8745},     {"cup", 8746},    {"int", 8747},     {"there4", 8756}, {"sim", 8764},    {"cong", 8773},
    {"asymp", 8776},   {"ne", 8800},     {"equiv", 8801},   {"le", 8804},     {"ge", 8805},     {"sub", 8834},
    {"sup", 8835},     {"nsub", 8836},   {"sube", 8838},    {"supe", 8839},   {"oplus", 8853},  {"otimes", 8855},
    {"perp", 8869},    {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},  {"lfloor", 8970}, {"rfloor", 8971},
    {"lang", 9001},    {"rang", 9002},   {"loz", 9674},     {"spades", 9824}, {"clubs", 9827},  {"hearts", 9829},
    {"diams", 9830}};

// The comparison is exact, so case matters: "Eacute" and "eacute" are different letters. A Latin-1
// name gets its code from its position: "copy" is at index 9, which gives 0xA0 + 9 = 0xA9.
// Inserting, removing or reordering an entry of kLatin1 would therefore shift the codes of those
// after it.
std::optional<char32_t> Named(std::string_view name) {
  auto latin = std::find(kLatin1.begin(), kLatin1.end(), name);
  if (latin != kLatin1.end()) return static_cast<char32_t>(0xA0 + (latin - kLatin1.begin()));
  for (const Entity& e : kOthers)
    if (e.name == name) return e.code;
  return std::nullopt;
}

std::optional<char32_t> Numeric(std::string_view body) {
  // body follows "&#": digits, or "x"/"X" and hex digits.
  const bool hex = !body.empty() && (body[0] == 'x' || body[0] == 'X');
  if (hex) body.remove_prefix(1);
  // A bare "&#;" or "&#x;" has no digits and is refused. Leading zeros count towards the eight
  // digits allowed.
  if (body.empty() || body.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : body) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    // For "x26" the value goes 2, then 2 * 16 + 6 = 38, which is "&"; decimal "38" gives 3, then 3
    // * 10 + 8 = 38.
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    // Tested after each digit, not once at the end: the value is at most 0x10FFFF before the next
    // multiplication by 16, so 32 bits cannot overflow.
    if (value > 0x10FFFF) return std::nullopt;
  }
  // No NUL and no lone surrogate halves: neither is a character.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// The byte length of the UTF-8 sequence that starts with b (1 for a stray byte, which then
// counts as one character of its own).
size_t SequenceLength(unsigned char b) {
  // Bytes 0x80 to 0xBF are continuation bytes; met at the start of a step they are stray and
  // advance by one, like ASCII. The result is never 0, which the loops below need in order to end.
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  return 1;
}

}  // namespace

// The output is not scanned again, so a reference is decoded one level only: "&amp;lt;" becomes
// "&lt;", not "<".
std::string HtmlDecode(std::string_view text) {
  std::string out;
  // A reference takes at least as many bytes as the character it stands for ("&ni;" has four, its
  // character three), so the result fits in this reservation.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    // The longest reference is short; a ";" further on belongs to something else.
    const size_t semi = text.find(';', i + 1);
    // The distance includes the "&", so a body has at most 11 characters. In "Q&A: see below;" the
    // ";" is 13 places after the "&", and the text between is not looked up.
    if (semi != std::string_view::npos && semi - i <= 12) {
      std::string_view body = text.substr(i + 1, semi - i - 1);
      std::optional<char32_t> code = !body.empty() && body[0] == '#' ? Numeric(body.substr(1)) : Named(body);
      if (code) {
        AppendUtf8(out, *code);
        // Continues behind the ";", which belongs to the reference and must not reach the output.
        i = semi + 1;
        continue;
      }
    }
    // Only the "&" is copied and the scan resumes right after it, because a real reference may
    // begin inside the rejected stretch: "&&lt;" gives "&<".
    out += c;
    ++i;
  }
  return out;
}

// A sequence cut off by the end of the text counts as one character; the min keeps the step from
// passing the end.
size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n)
    i += std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
  return n;
}

// With count 2, a text of three 3-byte characters yields its first 6 bytes. A count beyond the
// length returns the whole text, and 0 returns an empty one.
std::string Utf8Prefix(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n)
    i += std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
  return std::string(text.substr(0, i));
}

}  // namespace arstage
