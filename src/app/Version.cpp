/*
 * Builds the version text, adding the revision in parentheses only when the build supplied a
 * non-empty one.
 */
#include "app/Version.h"

#include "arstage/VersionInfo.h"

namespace arstage {

std::string VersionLine(const std::string& program) {
  std::string line = program + " " + ARSTAGE_VERSION_NUMBER;
  const std::string revision = ARSTAGE_SOURCE_REVISION;
  if (!revision.empty()) line += " (rev " + revision + ")";
  return line;
}

}  // namespace arstage
