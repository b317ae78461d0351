#pragma once
// The one line every program answers --version with: its name, the project version and,
// when the build knew it, the source revision ("arstage 1.2.0 (rev 1a2b3c4)").
#include <string>

namespace arstage {

std::string VersionLine(const std::string& program);

}  // namespace arstage
