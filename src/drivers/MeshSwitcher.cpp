/*
 * Hands the target a mesh from a list, chosen by wrapping steps or by a direct index.
 */
#include "drivers/MeshSwitcher.h"

#include <stdexcept>
#include <string>

namespace arstage {

void MeshSwitcher::SwitchMesh(bool isPlus) {
  if (m_Meshes.empty() || !m_MeshFiltTarget) return;
  const int count = static_cast<int>(m_Meshes.size());
  // With three meshes, forward from 2 gives 0 and backward from 0 gives 2.
  if (isPlus)
    Index_ = Index_ + 1 >= count ? 0 : Index_ + 1;
  else
    Index_ = Index_ == 0 ? count - 1 : Index_ - 1;
  // A null entry still takes its step but leaves the old mesh in place.
  if (MeshFilter* source = m_Meshes[Index_]) m_MeshFiltTarget->mesh = source->mesh;
}

void MeshSwitcher::SwitchMesh(int index) {
  if (index < 0 || index >= static_cast<int>(m_Meshes.size()))
    throw std::out_of_range("Mesh index " + std::to_string(index) + " is outside the list");
  if (m_MeshFiltTarget && m_Meshes[index]) m_MeshFiltTarget->mesh = m_Meshes[index]->mesh;
}

}  // namespace arstage
