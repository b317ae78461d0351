#include "engine/UI.h"

#include <algorithm>
#include <functional>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/SceneManager.h"
#include "engine/UIHandlers.h"
#include "engine/UIWidgets.h"

namespace arstage {

using uihandlers::FindHandler;
using uihandlers::HandlerObject;
using uihandlers::IsSelfOrAncestor;
using uihandlers::SendToHandlers;

namespace {
// The finger moved from old to now: exit what it left, enter what it reached. Moving between
// an object and its children stays inside the object: no exit, no second enter.
void MoveHover(UIEventSystemState& ui, const PointerEventData& data, GameObject* now) {
  auto it = ui.hovered.find(data.fingerId);
  std::shared_ptr<GameObject> old = it != ui.hovered.end() ? it->second.lock() : nullptr;
  if (old && old->destroyed()) old = nullptr;
  if (old.get() == now) return;
  if (now)
    ui.hovered[data.fingerId] = now->weak();
  else
    ui.hovered.erase(data.fingerId);
  if (old)
    if (GameObject* h = HandlerObject<IPointerExitHandler>(old.get()); h && !IsSelfOrAncestor(h, now))
      SendToHandlers<IPointerExitHandler>(h, [&](IPointerExitHandler* x) { x->OnPointerExit(data); });
  if (now && !now->destroyed())
    if (GameObject* h = HandlerObject<IPointerEnterHandler>(now); h && !IsSelfOrAncestor(h, old.get()))
      SendToHandlers<IPointerEnterHandler>(h, [&](IPointerEnterHandler* x) { x->OnPointerEnter(data); });
}
}  // namespace

EventSystem* EventSystem::current() { return Engine::Current()->ui().current; }
void EventSystem::OnEnable() {
  auto& ui = Engine::Current()->ui();
  if (!ui.current || ui.current->destroyed()) ui.current = this;
}
void EventSystem::OnDisable() {
  // Switched off (a fade, a screen that blocks input): nothing stays selected, as the
  // engines this one follows clear the selection when their input module goes off.
  auto& ui = Engine::Current()->ui();
  if (ui.current == this) ui.selected.reset();
}
void EventSystem::OnDestroy() {
  auto& ui = Engine::Current()->ui();
  if (ui.current == this) {
    ui.current = nullptr;
    ui.selected.reset();
  }
}

GameObject* EventSystem::currentSelectedGameObject() {
  std::shared_ptr<GameObject> g = Engine::Current()->ui().selected.lock();
  return g && !g->destroyed() ? g.get() : nullptr;
}

void EventSystem::SetSelectedGameObject(GameObject* selected) {
  auto& ui = Engine::Current()->ui();
  if (selected && !selected->destroyed())
    ui.selected = selected->weak();
  else
    ui.selected.reset();
}

GameObject* EventSystem::RaycastTop(Vector2 p) {
  // Draw order: canvas sorting order, then scene load order, then hierarchy order.
  struct Hit {
    int order;
    size_t sceneIndex;
    size_t seq;
    GameObject* obj;
  };
  std::vector<Hit> hits;
  size_t sceneIndex = 0;
  for (Scene* s : SceneManager::LoadedScenes()) {
    ++sceneIndex;
    size_t seq = 0;
    for (auto& root : s->roots()) {
      std::function<void(GameObject*, int)> visit = [&](GameObject* g, int order) {
        if (!g->activeInHierarchy() || g->destroyed()) return;
        if (auto* c = g->GetComponent<Canvas>(); c && c->enabled()) order = c->sortingOrder;
        for (auto* cg : g->GetComponents<CanvasGroup>())
          if (cg->enabled() && !cg->blocksRaycasts) return;  // the whole subtree ignores pointers
        ++seq;
        // A point outside a clipping rect reaches nothing inside it.
        if (auto* mask = g->GetComponent<RectMask2D>(); mask && mask->enabled() && !mask->ClipRect().Contains(p))
          return;
        for (auto* gr : g->GetComponents<Graphic>())
          if (gr->isActiveAndEnabled() && gr->raycastTarget && gr->ScreenRect().Contains(p)) {
            hits.push_back({order, sceneIndex, seq, g});
            break;
          }
        for (size_t i = 0; i < g->transform()->childCount(); ++i)
          visit(g->transform()->GetChild(i)->gameObject(), order);
      };
      visit(root.get(), 0);
    }
  }
  if (hits.empty()) return nullptr;
  auto top = std::max_element(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.sceneIndex != b.sceneIndex) return a.sceneIndex < b.sceneIndex;
    return a.seq < b.seq;
  });
  return top->obj;
}

namespace {
float DragThreshold(const UIEventSystemState& ui) {
  if (ui.dragThreshold > 0) return ui.dragThreshold;
  // About 1.5 mm on a phone: 10 pixels of a 1920-pixel-high screen, scaled.
  float longSide = static_cast<float>(std::max(Screen::width(), Screen::height()));
  return std::max(4.0f, longSide * 10.0f / 1920.0f);
}

template <typename T>
T* DragTarget(GameObject* obj) {
  if (!obj || obj->destroyed()) return nullptr;
  return FindHandler<T>(obj);
}

// A press moves the selection: a press on anything but the selected element (or on
// nothing) deselects it, and a press on an interactable selectable selects that one.
void UpdateSelection(GameObject* hit) {
  Selectable* target = hit ? FindHandler<Selectable>(hit) : nullptr;
  GameObject* now = target ? target->gameObject() : nullptr;
  if (now != EventSystem::currentSelectedGameObject()) EventSystem::SetSelectedGameObject(nullptr);
  if (target && target->IsInteractable()) EventSystem::SetSelectedGameObject(now);
}

// The drag of a finger ends (lifted, or the dispatcher went off).
void EndDrag(UIEventSystemState::Finger& f, const PointerEventData& data) {
  if (!f.dragging) return;
  f.dragging = false;
  if (auto g = f.drag.lock())
    if (auto* h = DragTarget<IEndDragHandler>(g.get())) h->OnEndDrag(data);
}
}  // namespace

void DispatchUIInput(Engine& engine) {
  // Colliders hear of the frame's presses and releases first, as in the engines this one
  // follows: a tap handler asking whether a finger is on the UI then still sees the UI the
  // finger pressed, not what a button's click has closed meanwhile.
  DispatchColliderInput(engine);
  auto& ui = engine.ui();
  uilayout::Rebuild();
  for (const PointerEvent& e : engine.input().frameEvents()) {
    EventSystem* es = ui.current;
    if (!es || !es->isActiveAndEnabled()) {
      ui.pressed.erase(e.fingerId);
      ui.hovered.erase(e.fingerId);
      if (auto f = ui.fingers.find(e.fingerId); f != ui.fingers.end()) {
        EndDrag(f->second, PointerEventData{e.position, e.fingerId, f->second.pressPosition, {}, false});
        ui.fingers.erase(f);
      }
      continue;
    }
    PointerEventData data{e.position, e.fingerId, e.position, {}, false};
    if (auto f = ui.fingers.find(e.fingerId); f != ui.fingers.end()) {
      data.pressPosition = f->second.pressPosition;
      data.delta = e.position - f->second.lastPosition;
      data.dragging = f->second.dragging;
    }
    if (e.kind == PointerEvent::Move) {
      MoveHover(ui, data, EventSystem::RaycastTop(e.position));
      auto f = ui.fingers.find(e.fingerId);
      if (f == ui.fingers.end()) continue;
      UIEventSystemState::Finger& finger = f->second;
      finger.lastPosition = e.position;
      std::shared_ptr<GameObject> dragObj = finger.drag.lock();
      if (!dragObj || dragObj->destroyed()) continue;
      if (!finger.dragging && (e.position - finger.pressPosition).Magnitude() >= DragThreshold(ui)) {
        finger.dragging = true;
        data.dragging = true;
        // The press becomes a drag: whatever was pressed hears the release now and
        // will not be clicked.
        auto p = ui.pressed.find(e.fingerId);
        std::shared_ptr<GameObject> pressed = p != ui.pressed.end() ? p->second.lock() : nullptr;
        if (pressed && pressed != dragObj && !pressed->destroyed()) {
          SendToHandlers<IPointerUpHandler>(pressed.get(), [&](IPointerUpHandler* h) { h->OnPointerUp(data); });
          finger.eligibleForClick = false;
        }
        if (auto* h = DragTarget<IBeginDragHandler>(dragObj.get())) h->OnBeginDrag(data);
      }
      if (finger.dragging)
        if (auto* h = DragTarget<IDragHandler>(dragObj.get())) h->OnDrag(data);
    } else if (e.kind == PointerEvent::Down) {
      GameObject* hit = EventSystem::RaycastTop(e.position);
      ui.fingers.erase(e.fingerId);
      UpdateSelection(hit);
      if (!hit) {
        ui.pressed.erase(e.fingerId);
        ui.hovered.erase(e.fingerId);
        continue;
      }
      UIEventSystemState::Finger finger;
      finger.pressPosition = finger.lastPosition = e.position;
      if (GameObject* d = HandlerObject<IDragHandler>(hit)) {
        finger.drag = d->weak();
        SendToHandlers<IInitializePotentialDragHandler>(
            d, [&](IInitializePotentialDragHandler* h) { h->OnInitializePotentialDrag(data); });
      }
      ui.fingers[e.fingerId] = finger;
      ui.pressed[e.fingerId] = hit->weak();
      MoveHover(ui, data, hit);
      SendToHandlers<IPointerDownHandler>(hit, [&](IPointerDownHandler* h) { h->OnPointerDown(data); });
    } else if (e.kind == PointerEvent::Up) {
      GameObject* hit = EventSystem::RaycastTop(e.position);
      bool eligible = true;
      if (auto f = ui.fingers.find(e.fingerId); f != ui.fingers.end()) {
        eligible = f->second.eligibleForClick;
        // A release that moved since the last move event still drags there first.
        if (f->second.dragging && !(e.position == f->second.lastPosition))
          if (auto g = f->second.drag.lock())
            if (auto* h = DragTarget<IDragHandler>(g.get())) h->OnDrag(data);
        EndDrag(f->second, data);
        ui.fingers.erase(f);
      }
      auto it = ui.pressed.find(e.fingerId);
      std::shared_ptr<GameObject> pressed = it != ui.pressed.end() ? it->second.lock() : nullptr;
      ui.pressed.erase(e.fingerId);
      ui.hovered.erase(e.fingerId);
      if (!eligible) continue;
      if (pressed && !pressed->destroyed())
        SendToHandlers<IPointerUpHandler>(pressed.get(), [&](IPointerUpHandler* h) { h->OnPointerUp(data); });
      if (!hit || !pressed) continue;
      // A click needs press and release on the same handler.
      auto* a = FindHandler<IPointerClickHandler>(hit);
      auto* b = FindHandler<IPointerClickHandler>(pressed.get());
      if (a && a == b) a->OnPointerClick(data);
    }
  }
}

}  // namespace arstage
