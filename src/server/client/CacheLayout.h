#pragma once
// Where the download manager keeps each file under the private data directory, and the
// checks that keep names from the server inside it.
//
//   content files (format "content"):  data / "content" / name[.ext]
//   every other format:                data / type / format / name[.ext]
//
// The name is the content code, the item code of a list image or the client id of a
// marker set ("stamp_data" when none is given); every "." is dropped from the extension
// and an empty extension gives the bare name. Each part must be one plain file name:
// no separator, no "..", no control character, not longer than kMaxFileName bytes.
#include <optional>
#include <string>

#include "engine/Result.h"

namespace arstage {

struct CacheLayout {
  // A cache file name stays well below the file system's 255-byte limit, so the
  // transfer's temporary name beside it (name + ".part<pid>_<n>") fits too.
  static constexpr size_t kMaxFileName = 200;

  using OptText = std::optional<std::string>;

  // The path under dataDir, creating its folders (a folder that cannot be made is a
  // warning in the developer log; writing into it fails later). A decode error naming
  // the part when the link has no type or format, or when a part is not a plain name.
  static Result<std::string> Path(const std::string& dataDir, const OptText& name, const OptText& type,
                                  const OptText& format, const OptText& ext);

  // Removes what cut-off transfers left in the cache folders under dataDir (the
  // folder itself and up to two levels below it): files named NAME.partPID_N whose
  // process is gone, or no longer holds them open. Files of this process, and files of
  // a running process that cannot be looked into, are kept. Returns how many went.
  static size_t RemoveStaleParts(const std::string& dataDir);

  // For log lines: control characters shown as \xNN, long texts cut.
  static std::string Printable(const std::string& s);
};

}  // namespace arstage
