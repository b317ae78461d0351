#pragma once
#include <string>

#include "engine/Services.h"

namespace arstage {

// Preferences persisted as one JSON file, replaced atomically on every change, so a value
// written is there after a restart and a crash never leaves a torn store. A store file that
// cannot be read back is reported in the developer log and the store starts empty.
class FilePreferenceStore : public MemoryPreferenceStore {
 public:
  explicit FilePreferenceStore(std::string path);
  void Save() override;
  const std::string& path() const { return path_; }

 private:
  void Load();
  std::string path_;
  bool loading_ = false;
};

}  // namespace arstage
