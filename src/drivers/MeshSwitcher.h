#pragma once
// Gives a mesh holder one of a list of meshes, stepping through the list with wrap-around.
// The scenes bind its operations to controls. On purpose, no screen of this player has a
// mesh list to step through yet: it is kept (and tested) for the screens that will.
#include <vector>

#include "engine/Mesh.h"
#include "shell/Singleton.h"

namespace arstage {

class MeshSwitcher : public Singleton<MeshSwitcher> {
 public:
  MeshFilter* m_MeshFiltTarget = nullptr;
  std::vector<MeshFilter*> m_Meshes;

  // Forward (true) or backward through the list; nothing without a list or a target.
  void SwitchMesh(bool isPlus = true);
  // The list's mesh at index, which must lie within the list; the step index stays.
  void SwitchMesh(int index);
  int Index() const { return Index_; }

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  int Index_ = 0;
};

}  // namespace arstage
