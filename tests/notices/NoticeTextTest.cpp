// What a notice shows: the preview in the list and the whole text in the dialog.
#include <gtest/gtest.h>

#include <string>

#include "notices/HtmlDecode.h"
#include "notices/NoticeScrollingManager.h"

using namespace arstage;

namespace {

struct PreviewCase {
  // Becomes part of the test's name, so it must be unique in the suite and hold only letters and
  // digits.
  const char* name;
  std::string message;
  std::string preview;
};

class NoticePreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(NoticePreviewTest, ShowsTheMessageOnOneLineCutAfterSeventyCharacters) {
  EXPECT_EQ(NoticeScrollingManager::PreviewText(GetParam().message, 70), GetParam().preview);
}

const std::string k70 = std::string(69, 'a') + "b";
// Each of these characters takes three bytes, 210 in all. A limit that counted bytes would cut
// this text after 23 characters, though it fits exactly.
const std::string kKana70 = [] {
  std::string s;
  for (int i = 0; i < 70; ++i) s += "\xE3\x81\x82";  // あ
  return s;
}();

// Decoding comes before counting: 66 letters and four references are 85 characters as written but
// 70 once decoded, so nothing is cut. With 70 letters before it, a decoded "&" is the 71st
// character and gives way to the dots.
INSTANTIATE_TEST_SUITE_P(
    Notices, NoticePreviewTest,
    ::testing::Values(PreviewCase{"Exactly70", k70, k70}, PreviewCase{"Of71", k70 + "c", k70 + "..."},
                      PreviewCase{"Short", "Hello", "Hello"}, PreviewCase{"Empty", "", ""},
                      PreviewCase{"LineBreaks", "first\nsecond\nthird", "first second third"},
                      PreviewCase{"Entity", "Fish &amp; chips", "Fish & chips"},
                      // The limit counts what the user reads: one character per entity.
                      PreviewCase{"EntitiesCountOnce", std::string(66, 'x') + "&amp;&lt;&gt;&quot;",
                                  std::string(66, 'x') + "&<>\""},
                      PreviewCase{"EntityPastTheLimit", std::string(70, 'x') + "&amp;", std::string(70, 'x') + "..."},
                      PreviewCase{"Kana70", kKana70, kKana70},
                      PreviewCase{"Kana71", kKana70 + "\xE3\x81\x84", kKana70 + "..."}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(NoticeTextTest, TheDialogKeepsTheLineBreaksAndEndsWithALineFeedAndASpace) {
  // Unlike the preview, the full text keeps its line feeds and has no limit; the ending is added
  // even to an empty message.
  EXPECT_EQ(NoticeScrollingManager::FullText("first\nsecond &amp; third"), "first\nsecond & third\n ");
  EXPECT_EQ(NoticeScrollingManager::FullText(""), "\n ");
}

struct DecodeCase {
  std::string in, out;
};

TEST(HtmlDecodeTest, DecodesCharacterReferencesAndLeavesTheRestAsWritten) {
  // Decoding makes a single pass, so its own output is never decoded again. Numbers that name no
  // character are left as written: zero, the surrogate D800, and 110000, one past the last code
  // point 10FFFF.
  const DecodeCase cases[] = {
      {"&amp;", "&"},
      {"&amp;amp;", "&amp;"},  // decoded once
      {"&lt;b&gt;", "<b>"},
      {"&quot;&apos;", "\"'"},
      {"&#38;&#x26;&#X26;", "&&&"},
      {"&nbsp;", "\xC2\xA0"},
      {"&eacute;&yuml;", "\xC3\xA9\xC3\xBF"},
      {"&hellip;&euro;&trade;", "\xE2\x80\xA6\xE2\x82\xAC\xE2\x84\xA2"},
      {"&#12354;&#x1F600;", "\xE3\x81\x82\xF0\x9F\x98\x80"},
      {"AT&T", "AT&T"},
      {"a & b", "a & b"},
      {"&amp", "&amp"},  // no ";"
      {"&unknown;", "&unknown;"},
      {"&#;&#x;&#xZZ;", "&#;&#x;&#xZZ;"},
      {"&#0;&#xD800;&#x110000;", "&#0;&#xD800;&#x110000;"},  // not characters
      {"&&amp;", "&&"},
      {"&AMP;", "&AMP;"},  // names are case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlDecode(c.in), c.out) << c.in;
}

TEST(HtmlDecodeTest, CountsAndCutsWholeCharacters) {
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape before it. The text has five bytes and three characters.
  EXPECT_EQ(Utf8Length("a\xE3\x81\x82"
                       "b"),
            3u);
  // Two characters here are four bytes: one for the "a" and three for the kana.
  EXPECT_EQ(Utf8Prefix("a\xE3\x81\x82"
                       "b",
                       2),
            "a\xE3\x81\x82");
  // A sequence cut short at the end of the text is one character and is not read past.
  EXPECT_EQ(Utf8Length("a\xE3\x81"), 2u);
  // A limit beyond the length returns the text unchanged, with its incomplete last sequence kept.
  EXPECT_EQ(Utf8Prefix("a\xE3\x81", 5), "a\xE3\x81");
}

}  // namespace
