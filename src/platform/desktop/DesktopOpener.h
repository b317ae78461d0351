#pragma once
// The desktop's opener (xdg-open): shows an address in the browser, or a file in the app
// the desktop gives its type to. The target is one argument of the program (no shell), so
// it cannot turn into a command.
#include <string>

namespace arstage {

// False with *error when the opener cannot be started. The opener runs on its own; it is
// waited for on a thread of its own, so no finished process is left behind.
bool LaunchDesktopOpener(const std::string& target, std::string* error = nullptr);

}  // namespace arstage
