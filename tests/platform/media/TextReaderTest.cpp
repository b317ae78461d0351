/*
 * Checks that bytes are decoded to UTF-8 according to their byte-order mark, and that reading a
 * file gives either the decoded text or an error naming the path. The decoding cases form a table
 * run through one parameterised test, while the file test works in a temporary folder that is
 * removed when it ends.
 */
#include <gtest/gtest.h>

#include "MediaFiles.h"
#include "engine/Debug.h"
#include "engine/services/TextReader.h"

using namespace arstage;

namespace {

struct TextCase {
  // Used as the test's name, so GoogleTest needs it unique and made of letters, digits or
  // underscores.
  const char* label;
  std::vector<uint8_t> bytes;
  std::string expected;
};

class TextDecoding : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextDecoding, HonoursTheByteOrderMark) { EXPECT_EQ(DecodeText(GetParam().bytes), GetParam().expected); }

// "Aé日😀" in every encoding a byte-order mark can announce.
const std::string kText = "A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";

// The emoji is U+1F600, past the 16-bit range, so the UTF-16 rows hold the surrogate pair D83D
// DE00. The UTF-32LE mark begins with the UTF-16LE one (FF FE), so its row fails if the shorter
// mark is matched first.
INSTANTIATE_TEST_SUITE_P(
    Text, TextDecoding,
    ::testing::Values(
        TextCase{"Utf8NoMark", {'A', 0xC3, 0xA9, 0xE6, 0x97, 0xA5, 0xF0, 0x9F, 0x98, 0x80}, kText},
        TextCase{"Utf8Mark", {0xEF, 0xBB, 0xBF, 'A', 0xC3, 0xA9, 0xE6, 0x97, 0xA5, 0xF0, 0x9F, 0x98, 0x80}, kText},
        TextCase{"Utf16LE", {0xFF, 0xFE, 'A', 0, 0xE9, 0, 0xE5, 0x65, 0x3D, 0xD8, 0x00, 0xDE}, kText},
        TextCase{"Utf16BE", {0xFE, 0xFF, 0, 'A', 0, 0xE9, 0x65, 0xE5, 0xD8, 0x3D, 0xDE, 0x00}, kText},
        TextCase{
            "Utf32LE", {0xFF, 0xFE, 0, 0, 'A', 0, 0, 0, 0xE9, 0, 0, 0, 0xE5, 0x65, 0, 0, 0x00, 0xF6, 0x01, 0}, kText},
        TextCase{
            "Utf32BE", {0, 0, 0xFE, 0xFF, 0, 0, 0, 'A', 0, 0, 0, 0xE9, 0, 0, 0x65, 0xE5, 0, 0x01, 0xF6, 0x00}, kText},
        TextCase{"OnlyTheMark", {0xEF, 0xBB, 0xBF}, ""}, TextCase{"Empty", {}, ""},
        // Invalid bytes become U+FFFD instead of passing through as broken UTF-8.
        TextCase{"InvalidUtf8",
                 {'a', 0xFF, 'b', 0xC3},
                 "a\xEF\xBF\xBD"
                 "b\xEF\xBF\xBD"},
        TextCase{"OverlongUtf8", {0xC0, 0xAF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"LoneSurrogateUtf16", {0xFF, 0xFE, 0x3D, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},
        TextCase{"CrLfKept", {'a', '\r', '\n', 'b'}, "a\r\nb"}),
    [](const auto& c) { return std::string(c.param.label); });

TEST(TextReader, ReadsFilesAndReportsFailures) {
  arstage::testing::MediaFolder folder("text");
  folder.Write("note.txt", std::vector<uint8_t>{0xEF, 0xBB, 0xBF, 'h', 'i', '\n'});
  TextReadResult r = ReadTextFile(folder.File("note.txt"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.text, "hi\n");

  // Emptied first, so that only the read below can satisfy the Contains check.
  Debug::Clear();
  r = ReadTextFile(folder.File("missing.txt"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("missing.txt"), std::string::npos);
  EXPECT_TRUE(Debug::Contains("missing.txt", LogLevel::Error));
  r = ReadTextFile(folder.File(""));  // the folder itself
  EXPECT_FALSE(r.ok);
}

}  // namespace
