#pragma once
// The system's share sheet: offers one file to the apps that can take it.
#include <string>

namespace arstage {

struct ShareRequest {
  std::string filePath;
  std::string mimeType;  // empty: the system guesses
  std::string subject;
  std::string text;
};

class IShareSheet {
 public:
  virtual ~IShareSheet() = default;
  // False with *error when the sheet cannot be opened.
  virtual bool Share(const ShareRequest& request, std::string* error) = 0;
};

}  // namespace arstage
