/*
 * Checks the form-body codec in both directions: each sample value is encoded, compared and
 * decoded back, then whole bodies are joined from fields and split into ordered pairs.
 */
#include <gtest/gtest.h>

#include "engine/services/WebForm.h"

namespace arstage {
namespace {

TEST(WebForm, EncodesValuesForAFormBody) {
  struct Case {
    std::string in, out;
  };
  // A space turns into + while a literal + turns into %2B, which keeps decoding unambiguous. The
  // explicit length of 2 is needed because a plain literal would end at the NUL.
  const Case cases[] = {
      {"abcXYZ019", "abcXYZ019"},
      {"-_.*", "-_.*"},
      {"a b", "a+b"},
      {"a&b=c+d%", "a%26b%3Dc%2Bd%25"},
      {"2019-07-04 09:15:00", "2019-07-04+09%3A15%3A00"},
      {"$2a$10$x/y", "%242a%2410%24x%2Fy"},
      {"\xE6\x97\xA5\n", "%E6%97%A5%0A"},
      {std::string("\0z", 2), "%00z"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WebForm::UrlEncode(c.in), c.out);
    std::string back;
    ASSERT_TRUE(WebForm::UrlDecode(c.out, back));
    EXPECT_EQ(back, c.in);
  }
  WebForm form;
  form.Add("api_key", "k y");
  form.Add("id", 42);
  form.Add("type", "marker_condition");
  EXPECT_EQ(form.Encode(), "api_key=k+y&id=42&type=marker_condition");
}

TEST(WebForm, ParsesBodiesInOrderAndRejectsBrokenEscapes) {
  std::vector<std::pair<std::string, std::string>> fields;
  // The gap in && adds no field and flag counts without an =, while b stays twice, hence 4.
  ASSERT_TRUE(WebForm::Parse("b=2&a=1&&flag&b=%20x", fields));
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"b", "2"}));
  EXPECT_EQ(fields[1].first, "a");
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"flag", ""}));
  EXPECT_EQ(fields[3].second, " x");
  for (const char* bad : {"a=%", "a=%4", "a=%zz", "%g1=x"}) EXPECT_FALSE(WebForm::Parse(bad, fields)) << bad;
}

}  // namespace
}  // namespace arstage
