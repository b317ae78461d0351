#pragma once
// Picking a screen's driver by the content's type keyword. Keywords compare exactly
// (case-sensitive): "Video" names no driver.
#include <optional>
#include <string>
#include <string_view>

#include "drivers/IDriver.h"
#include "server/ServerVocabulary.h"

namespace arstage {

struct DriverSet {
  IDriver* m_VideoDriver = nullptr;
  IDriver* m_ImageDriver = nullptr;
  IDriver* m_ModelDriver = nullptr;
  IDriver* m_ObjDriver = nullptr;
  IDriver* m_AudioDriver = nullptr;
  IDriver* m_TextDriver = nullptr;
  IDriver* m_UrlDriver = nullptr;

  static bool IsDriverType(std::string_view type) {
    return type == DriverTypes::VIDEO || type == DriverTypes::IMAGE || type == DriverTypes::MODEL ||
           type == DriverTypes::OBJ || type == DriverTypes::AUDIO || type == DriverTypes::TEXT ||
           type == DriverTypes::URL;
  }

  // The driver field for the keyword. known (when given) tells whether the keyword names a
  // content type at all, so the caller can tell "no such type" from "this screen has no
  // driver of that type".
  IDriver* Pick(const std::optional<std::string>& type, bool* known = nullptr) const {
    IDriver* d = nullptr;
    bool k = true;
    std::string_view t = type ? std::string_view(*type) : std::string_view();
    if (!type)
      k = false;
    else if (t == DriverTypes::VIDEO)
      d = m_VideoDriver;
    else if (t == DriverTypes::IMAGE)
      d = m_ImageDriver;
    else if (t == DriverTypes::MODEL)
      d = m_ModelDriver;
    else if (t == DriverTypes::OBJ)
      d = m_ObjDriver;
    else if (t == DriverTypes::AUDIO)
      d = m_AudioDriver;
    else if (t == DriverTypes::TEXT)
      d = m_TextDriver;
    else if (t == DriverTypes::URL)
      d = m_UrlDriver;
    else
      k = false;
    if (known) *known = k;
    return d;
  }
};

}  // namespace arstage
