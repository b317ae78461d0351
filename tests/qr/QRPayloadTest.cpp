// The QR payload format on its own: query splitting, the code cipher with OpenSSL,
// addresses read by libcurl's parser, and where each kind of text is routed.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "platform/crypto/OpenSslCipher.h"
#include "platform/url/CurlUrlParser.h"
#include "qr/QRPayload.h"
#include "server/client/BuildSettings.h"

using namespace arstage;

namespace {

// One cipher serves every test here. It is declared above kKeys, which stores its address, and it
// must stay alive as long as those keys are used.
OpenSslCipher g_cipher;
const CurlUrlParser kUrls;
const QRCipherKeys kKeys{&g_cipher, "0123456789abcdef", "2718281828459045"};
// Both preview bases begin with the plain QR base, so a preview address also starts with
// kBases.qr. Routing has to tell the longer bases apart from other paths under the QR base, such
// as the item/ case below.
const QRBases kBases{"https://cms.example/base/qr/", "https://cms.example/base/qr/preview/marker/",
                     "https://cms.example/base/qr/preview/markerless/"};

// The fill character pads the text to whole cipher blocks. A failed encryption is reported as a
// test failure, yet the helper still returns an empty string, so the calling test runs on.
std::string Enc(const std::string& text, char fill = '\0') {
  auto e = EncryptCode(text, kKeys, fill);
  EXPECT_TRUE(e.has_value()) << text;
  return e.value_or("");
}

// Reads two digits per byte, so "2b7e" gives 0x2B, 0x7E. The i + 1 bound keeps an empty string
// from wrapping around and drops an unpaired last digit.
std::vector<uint8_t> Hex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

TEST(QRQueries, SplitAtQuestionMarksAndAmpersandsKeepingEscapesAndLaterEquals) {
  struct Case {
    std::string in;
    std::map<std::string, std::string> out;
  };
  const std::vector<Case> cases = {
      {"id=abc", {{"id", "abc"}}},
      {"?id=abc&x=1", {{"id", "abc"}, {"x", "1"}}},
      {"id=ab==&&x", {{"id", "ab=="}, {"x", ""}}},
      {"a=b=c?d=%2B", {{"a", "b=c"}, {"d", "%2B"}}},
      {"=v&k=", {{"", "v"}, {"k", ""}}},
      {"", {}},
      {"??&&", {}},
  };
  for (const auto& c : cases) {
    auto q = ParseQueries(c.in);
    ASSERT_TRUE(q.has_value()) << c.in;
    EXPECT_EQ(*q, c.out) << c.in;
  }
  // A repeated name fails the whole text instead of letting the first or last value win. A bare
  // name counts too, so "x" and "x=1" collide. Routing depends on this when an address carries two
  // ids.
  EXPECT_FALSE(ParseQueries("id=a&id=b").has_value());
  EXPECT_FALSE(ParseQueries("x&x=1").has_value());
}

TEST(QRCipher, AesMatchesTheStandardVectorAndBase64IsStrict) {
  // NIST SP 800-38A, F.2.1 CBC-AES128 encryption, first block.
  auto key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  auto iv = Hex("000102030405060708090a0b0c0d0e0f");
  auto plain = Hex("6bc1bee22e409f96e93d7e117393172a");
  // One block goes in and exactly one must come out, so the cipher may not add padding of its own;
  // standard padding would append a second block.
  auto c = g_cipher.EncryptAes128Cbc(key, iv, plain);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(*c, Hex("7649abac8119b246cee98e9b12e9197d"));
  auto p = g_cipher.DecryptAes128Cbc(key, iv, *c);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, plain);
  // Data that is not a whole number of blocks, and a key of 15 bytes, must both give no value.
  EXPECT_FALSE(g_cipher.DecryptAes128Cbc(key, iv, std::span(plain).first(15)).has_value());
  EXPECT_FALSE(g_cipher.DecryptAes128Cbc(std::span(key).first(15), iv, plain).has_value());

  for (const char* good : {"", "QQ==", "QUI=", "QUJD", "+/+/"})
    EXPECT_TRUE(g_cipher.Base64Decode(good).has_value()) << good;
  // These cover wrong lengths, missing or misplaced padding, white space, percent escapes, data
  // after the padding, and the "-" and "_" of the URL-safe alphabet.
  for (const char* bad : {"Q", "QQ=", "QQ", "Q===", "====", "QU JD", "QUJD\n", "QU%2B", "QQ==QQ==", "QUJ-", "QUJ_"})
    EXPECT_FALSE(g_cipher.Base64Decode(bad).has_value()) << bad;
  auto abc = g_cipher.Base64Decode("QUJD");
  EXPECT_EQ(std::string(abc->begin(), abc->end()), "ABC");
  // FB FF 00 splits into the six-bit values 62, 63, 60 and 0, written "+/8A", and the lone 41
  // becomes "QQ==". The bytes thus exercise both special characters, a zero byte and the padding.
  const std::vector<uint8_t> bytes{0xFB, 0xFF, 0x00, 0x41};
  EXPECT_EQ(g_cipher.Base64Encode(bytes), "+/8AQQ==");
}

TEST(QRCipher, DecryptedCodesKeepOnlyLettersDigitsAndUnderscores) {
  struct Case {
    std::string plain;
    char fill;
    std::string code;
  };
  // The fill is not stripped in a step of its own: it goes because it is no letter, digit or
  // underscore. The last row has 28 characters, so it spans two blocks with four bytes of fill.
  const std::vector<Case> cases = {
      {"M_VIDEO", '\0', "M_VIDEO"},
      {"M_VIDEO", ' ', "M_VIDEO"},
      {"ABCDEFGHIJKLMNOP", '\0', "ABCDEFGHIJKLMNOP"},  // a whole block, no fill at all
      {"C-0001.v2", '\0', "C0001v2"},
      {"a b\tc/d\\e:f", ' ', "abcdef"},
      {"LONG_CODE_OVER_TWO_BLOCKS_42", '\0', "LONG_CODE_OVER_TWO_BLOCKS_42"},
  };
  for (const auto& c : cases) {
    auto code = DecryptCode(Enc(c.plain, c.fill), kKeys);
    ASSERT_TRUE(code.has_value()) << c.plain;
    EXPECT_EQ(*code, c.code) << c.plain;
  }
}

TEST(QRCipher, EveryDecryptFailureGivesNothing) {
  const std::string good = Enc("M_VIDEO");
  std::string escaped = good;
  // The replacements contain none of the three characters searched for, so the loop ends once all
  // are escaped.
  for (size_t at; (at = escaped.find_first_of("+/=")) != std::string::npos;)
    escaped.replace(at, 1, escaped[at] == '+' ? "%2B" : escaped[at] == '/' ? "%2F" : "%3D");
  // The code fills one block of 16 bytes, whose Base64 form ends in "==", so there is something to
  // escape whatever the key.
  ASSERT_NE(escaped, good);
  // Ten bytes: valid Base64, not a whole block.
  const std::string shortBlock = "AAECAwQFBgcICQ==";
  const std::vector<std::string> bad = {escaped, shortBlock, "", "not base64!", good.substr(0, good.size() - 1)};
  for (const auto& b : bad) EXPECT_FALSE(DecryptCode(b, kKeys).has_value()) << b;
  // Only fill bytes or punctuation: nothing is left of the code.
  EXPECT_FALSE(DecryptCode(Enc("-- .. --"), kKeys).has_value());
  // kKeys is const and shared, so the missing cipher is tried on a copy.
  QRCipherKeys none = kKeys;
  none.cipher = nullptr;
  EXPECT_FALSE(DecryptCode(good, none).has_value());
}

// The plaintext is read as ASCII: a byte outside it reads as "?", which the code drops
// like any other character that is not a letter, a digit or an underscore.
TEST(QRCipher, BytesAbove127ReadAsAQuestionMarkAndLeaveTheCode) {
  // Each plaintext is exactly 16 bytes because it goes to the block cipher directly, without fill.
  // The literal is broken before "A" because the compiler would otherwise read that letter as part
  // of the hex escape.
  struct Case {
    std::string plain;
    std::string text, code;
  } cases[] = {
      {std::string("M_VIDEO\xE9") + std::string(8, '\0'), std::string("M_VIDEO?") + std::string(8, '\0'), "M_VIDEO"},
      {std::string("\xFF\x80M\xC3\xA9" "A") + std::string(10, ' '), "??M??A" + std::string(10, ' '), "MA"},
      {std::string(16, '\x90'), std::string(16, '?'), ""},
  };
  for (const auto& c : cases) {
    auto data = g_cipher.EncryptAes128Cbc(std::span(reinterpret_cast<const uint8_t*>(kKeys.key.data()), 16),
                                          std::span(reinterpret_cast<const uint8_t*>(kKeys.iv.data()), 16),
                                          std::vector<uint8_t>(c.plain.begin(), c.plain.end()));
    ASSERT_TRUE(data.has_value());
    const std::string value = g_cipher.Base64Encode(*data);
    EXPECT_EQ(DecryptText(value, kKeys), c.text) << c.code;
    const auto code = DecryptCode(value, kKeys);
    EXPECT_EQ(code.value_or(""), c.code);
    // value_or alone cannot tell a missing code from an empty one; a code with nothing left must
    // be missing.
    EXPECT_EQ(code.has_value(), !c.code.empty());
  }
}

TEST(QRUrl, OnlyAbsoluteWebAddressesParse) {
  for (const char* ok : {"https://example.org", "http://example.org/a?b=c#d", "HTTPS://Example.org:8443/x",
                         "https://user:pw@example.org/", "https://[::1]:8443/p"}) {
    auto u = kUrls.ParseWebUrl(ok);
    ASSERT_TRUE(u.has_value()) << ok;
    EXPECT_TRUE(u->scheme == "http" || u->scheme == "https") << ok;
  }
  for (const char* no :
       {"", "hello world", "QR-CODE", "example.org/page", "/relative", "javascript:alert(1)", "ftp://example.org/f",
        "file:///etc/passwd", "intent://x#Intent;end", "mailto:a@b.c", "data:text/html,hi", "https://",
        "https://exa mple.org/", "https://example.org/\n", "https://good.example\\@evil.example/"})
    EXPECT_FALSE(kUrls.ParseWebUrl(no).has_value()) << no;
  // The length is given because the text holds a NUL after its 18 visible characters. Without it
  // the view would end there and the address would look valid.
  EXPECT_FALSE(kUrls.ParseWebUrl(std::string_view("https://a.example/\0x", 20)).has_value());
  // Everything before the "@" is user information, so the host is what follows it, however much
  // the start resembles another site.
  auto u = kUrls.ParseWebUrl("https://cms.example@evil.example/qr/?id=1");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->host, "evil.example");
  EXPECT_EQ(u->user, "cms.example");
  // The parser resolves dot segments, leaves the query escaped and fills in the scheme's default
  // port, so "/a/../b" becomes "/b" and the port reads 443.
  auto d = kUrls.ParseWebUrl("https://example.org/a/../b?q=%2B");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->path, "/b");
  EXPECT_EQ(d->query, "q=%2B");
  EXPECT_EQ(d->port, "443");
}

TEST(QRRouting, EachKindOfTextGoesWhereItBelongs) {
  const std::string id = Enc("M_VIDEO");
  using K = QRRoute::Kind;
  struct Case {
    std::string text;
    K kind;
    std::string code;
  };
  // The last row starts with the QR base letter for letter, but its path resolves to /elsewhere/,
  // so comparing the beginning of the text is not enough to call a code the app's own.
  const std::vector<Case> cases = {
      {kBases.qr + "?id=" + id, K::App, "M_VIDEO"},
      {kBases.qr + "item/?lang=en&id=" + id, K::App, "M_VIDEO"},
      {kBases.previewMarker + "?id=" + id, K::MarkerPreview, "M_VIDEO"},
      {kBases.previewMarkerless + "?id=" + id, K::MarkerlessPreview, "M_VIDEO"},
      // The app's codes that cannot be read are nothing, never an outside link.
      {kBases.qr + "?id=" + id + "&id=" + id, K::None, ""},
      {kBases.qr + "?code=" + id, K::None, ""},
      {kBases.qr, K::None, ""},
      {kBases.previewMarker + "?id=%2F" + id, K::None, ""},
      // Not web addresses.
      {"M_VIDEO", K::None, ""},
      {"hello, world", K::None, ""},
      {"javascript:alert(document.cookie)", K::None, ""},
      {"tel:+123456", K::None, ""},
      // Web addresses that are not the app's: offered to the browser, whole.
      {"https://example.org/page?x=1", K::WebLink, ""},
      {"http://example.org/", K::WebLink, ""},
      // Another environment's base, or the base in other letters: an ordinary link.
      {"https://cms-dev.example/base/qr/?id=" + id, K::WebLink, ""},
      {"https://CMS.example/base/qr/?id=" + id, K::WebLink, ""},
      {"http://cms.example/base/qr/?id=" + id, K::WebLink, ""},
      // Text that only looks like the base.
      {"https://cms.example@evil.example/base/qr/?id=" + id, K::WebLink, ""},
      {"https://cms.example.evil.example/base/qr/?id=" + id, K::WebLink, ""},
      {"https://cms.example:444/base/qr/?id=" + id, K::WebLink, ""},
      {"https://cms.example/base/qr/../../elsewhere/?id=" + id, K::WebLink, ""},
  };
  for (const auto& c : cases) {
    QRRoute r = RoutePayload(c.text, kBases, kKeys, &kUrls);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.code, c.code) << c.text;
    if (c.kind == K::WebLink) {
      EXPECT_EQ(r.url, c.text) << "offered whole, as decoded";
    }
  }
  // A base with user information in the settings never matches anything either.
  QRBases odd = kBases;
  odd.qr = "https://u@cms.example/base/qr/";
  // The text begins with this very base and its id can be decrypted, so the user information is
  // what keeps it from being an app code.
  EXPECT_EQ(RoutePayload(odd.qr + "?id=" + id, odd, kKeys, &kUrls).kind, K::WebLink);
  // The address offered is the decoded text itself, not the parser's reading of it: the
  // user is asked about what the code says (and that is what opens).
  EXPECT_EQ(RoutePayload("https://example.org/a/../b", kBases, kKeys, &kUrls).url, "https://example.org/a/../b");
  EXPECT_EQ(RoutePayload("HTTPS://Example.org:443/page", kBases, kKeys, &kUrls).url, "HTTPS://Example.org:443/page");
}

TEST(QRCipherSettings, KeyOf16AsciiCharactersAndIvOf16DecimalDigits) {
  std::string why;
  EXPECT_TRUE(BuildSettings::CheckQrCipher("arstage-dev-key!", "3141592653589793", &why)) << why;
  struct Case {
    std::string key, iv, reason;
  };
  // Each row breaks one setting, so the reason must name that one. The row ending in C3 A9 is 16
  // bytes long and the one with a tab is 16 characters, so a length check alone would accept both.
  const std::vector<Case> bad = {
      {"short", "3141592653589793", "qr_cipher_key"},
      {"seventeen chars!!", "3141592653589793", "qr_cipher_key"},
      {std::string("tab\tinside-key16"), "3141592653589793", "qr_cipher_key"},
      {"arstage-dev-ke\xC3\xA9", "3141592653589793", "qr_cipher_key"},
      {"arstage-dev-key!", "arstage-dev-iv!!", "qr_cipher_iv"},
      {"arstage-dev-key!", "314159265358979", "qr_cipher_iv"},
      {"arstage-dev-key!", "31415926535897930", "qr_cipher_iv"},
      {"arstage-dev-key!", "3141592653589 93", "qr_cipher_iv"},
  };
  for (const auto& c : bad) {
    // The string is reused, and a reason left from the previous row could satisfy the search
    // below.
    why.clear();
    EXPECT_FALSE(BuildSettings::CheckQrCipher(c.key, c.iv, &why)) << c.key << " / " << c.iv;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // The reason names the setting, never its value.
    EXPECT_EQ(why.find(c.key), std::string::npos);
    EXPECT_EQ(why.find(c.iv), std::string::npos);
  }
}
