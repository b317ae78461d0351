#pragma once
// Moves cached files of the older layout into the current one when its scene starts.
// It has to run at start-up, before the first file request.
#include <string>

#include "engine/GameObject.h"

namespace arstage {

class MigrationManager : public Component {
 public:
  // Moves every file and folder of the old content folders of dataDir into
  // dataDir/content, keeping what the target already holds (the source entry then
  // stays where it is). Source folders are not deleted.
  static void Migrate(const std::string& dataDir);

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
