#pragma once
// Finding the UI handlers of an object: the pointer dispatch and the selectables look for
// them on the object and up through its parents.
#include <memory>
#include <vector>

#include "engine/GameObject.h"

namespace arstage::uihandlers {

template <typename T>
T* FindHandler(GameObject* g) {
  for (Transform* t = g->transform(); t; t = t->parent())
    for (auto& c : t->gameObject()->components())
      if (c->isActiveAndEnabled())
        if (auto h = dynamic_cast<T*>(c.get())) return h;
  return nullptr;
}

// Every handler on the first object up from g that has one (a button and an effect on the
// same object both hear the press). Returns that object, or null.
template <typename T, typename F>
GameObject* SendToHandlers(GameObject* g, F&& call) {
  for (Transform* t = g->transform(); t; t = t->parent()) {
    std::vector<T*> handlers;
    for (auto& c : t->gameObject()->components())
      if (c->isActiveAndEnabled())
        if (auto h = dynamic_cast<T*>(c.get())) handlers.push_back(h);
    if (handlers.empty()) continue;
    std::weak_ptr<GameObject> keep = t->gameObject()->weak();
    for (T* h : handlers) {
      if (keep.expired()) break;
      call(h);
    }
    return t->gameObject();
  }
  return nullptr;
}

inline bool IsSelfOrAncestor(const GameObject* a, const GameObject* g) {
  for (const Transform* t = g ? g->transform() : nullptr; t; t = t->parent())
    if (t->gameObject() == a) return true;
  return false;
}

// The first object up from g with a T handler, or null.
template <typename T>
GameObject* HandlerObject(GameObject* g) {
  for (Transform* t = g->transform(); t; t = t->parent())
    for (auto& c : t->gameObject()->components())
      if (c->isActiveAndEnabled() && dynamic_cast<T*>(c.get())) return t->gameObject();
  return nullptr;
}

}  // namespace arstage::uihandlers
