/*
 * Update lays the tagged objects over a limited number of slots by position, so slot i follows the
 * i-th object found. Comparing a slot with what it held on the last frame tells a start from a
 * stop, and both are logged along with the names of objects still tracked.
 */
#include "ar/MarkererlessEvents.h"

#include "engine/Debug.h"
#include "engine/SceneManager.h"

namespace arstage {

std::vector<GameObject*> MarkererlessEvents::FindTagged(const std::string& tag) {
  std::vector<GameObject*> out;
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& root : s->roots())
      GameObject::VisitPreOrder(root.get(), false, [&](GameObject* g) {
        if (g->tag == tag && !g->destroyed()) out.push_back(g);
        return true;
      });
  return out;
}

void MarkererlessEvents::Update() {
  const size_t slots = numMaxEventTracking > 0 ? static_cast<size_t>(numMaxEventTracking) : 0;
  markerlessArray = FindTagged(TAG);
  // Padded with nulls so that every slot index is valid; with 10 slots and 12 objects, the last
  // two are found but not followed.
  if (markerlessArray.size() < slots) markerlessArray.resize(slots, nullptr);
  if (markerlessObjs.size() != slots) markerlessObjs.resize(slots);
  for (size_t i = 0; i < slots; ++i) {
    markerStruct& slot = markerlessObjs[i];
    GameObject* obj = markerlessArray[i];
    if (!obj) {
      slot.isActive = false;
      if (slot.wasActive) Debug::Log("Markerless tracking stopped: " + slot.name);
      slot.wasActive = false;
      slot.markerless = nullptr;
      continue;
    }
    slot.isActive = true;
    if (!slot.wasActive || slot.markerless != obj) {
      slot.markerless = obj;
      // The name is copied so that the stop line can still be written when the object is gone.
      slot.name = obj->name;
      slot.wasActive = true;
      Debug::Log("Markerless tracking started: " + slot.name);
    }
    if (obj->activeInHierarchy())
      Debug::Log("Markerless tracked: " + slot.name);
    else
      slot.markerless = nullptr;
  }
}

}  // namespace arstage
