#pragma once
// A text held by reference: either inside a record that it keeps alive (a code of a
// MainInfoData) or on its own. The lookups of a list key on the codes of the records
// they hold, so building them copies no text, whatever its length.
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace arstage {

class SharedText {
 public:
  SharedText() = default;
  // A text of its own.
  SharedText(std::string text)  // NOLINT(google-explicit-constructor): a key built from a text
      : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  // A text inside a record, which stays alive as long as the text is held.
  template <class R>
  static SharedText In(const std::shared_ptr<R>& owner, const std::string& text) {
    SharedText t;
    t.text_ = std::shared_ptr<const std::string>(owner, &text);
    return t;
  }

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return str(); }    // NOLINT(google-explicit-constructor)

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;
};

}  // namespace arstage
