#include "engine/UI.h"

#include <algorithm>
#include <functional>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Services.h"

namespace arstage {

namespace {
AppFacts& Facts() { return Engine::Current()->services().app; }

// Canvas groups from the object up to the first one that ignores its parents.
template <typename F>
bool GroupsAllow(const GameObject* g, F&& test) {
  for (const Transform* t = g->transform(); t; t = t->parent()) {
    for (auto* cg : t->gameObject()->GetComponents<CanvasGroup>()) {
      if (!cg->enabled()) continue;
      if (!test(cg)) return false;
      if (cg->ignoreParentGroups) return true;
    }
  }
  return true;
}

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

bool IsSelfOrAncestor(const GameObject* a, const GameObject* g) {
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

Rect Graphic::ScreenRect() const {
  if (rect.width <= 0 || rect.height <= 0)
    return {0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
  return rect;
}

bool Selectable::IsInteractable() const {
  if (!interactable || !isActiveAndEnabled()) return false;
  return GroupsAllow(gameObject(), [](CanvasGroup* cg) { return cg->interactable; });
}

void Button::OnPointerClick(const PointerEventData&) {
  if (!IsInteractable()) return;
  onClick.Raise();
}

void Toggle::set_isOn(bool v) {
  if (isOn_ == v) return;
  isOn_ = v;
  onValueChanged.Raise(v);
}

void Toggle::OnPointerClick(const PointerEventData&) {
  if (!IsInteractable()) return;
  set_isOn(!isOn_);
}

void ScrollRect::set_verticalNormalizedPosition(float v) {
  vertical_ = std::clamp(v, 0.0f, 1.0f);
  onValueChanged.Raise({horizontal_, vertical_});
}
void ScrollRect::set_horizontalNormalizedPosition(float v) {
  horizontal_ = std::clamp(v, 0.0f, 1.0f);
  onValueChanged.Raise({horizontal_, vertical_});
}

void Animator::Play(const std::string& state) {
  state_ = state;
  onStateEntered.Raise(state);
}
void Animator::SetBool(const std::string& name, bool v) {
  bools_[name] = v;
  for (auto& r : rules_)
    if (r.param == name && r.value == v) Play(r.state);
}
bool Animator::GetBool(const std::string& name) const {
  auto it = bools_.find(name);
  return it != bools_.end() && it->second;
}
void Animator::SetTrigger(const std::string& name) { triggers_[name]++; }
bool Animator::ConsumeTrigger(const std::string& name) {
  auto it = triggers_.find(name);
  if (it == triggers_.end() || it->second == 0) return false;
  it->second = 0;
  return true;
}
float Animator::GetFloat(const std::string& name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}
void Animator::AddBoolTransition(const std::string& param, bool value, const std::string& state) {
  rules_.push_back({param, value, state});
}

EventSystem* EventSystem::current() { return Engine::Current()->ui().current; }
void EventSystem::OnEnable() {
  auto& ui = Engine::Current()->ui();
  if (!ui.current || ui.current->destroyed()) ui.current = this;
}
void EventSystem::OnDestroy() {
  auto& ui = Engine::Current()->ui();
  if (ui.current == this) ui.current = nullptr;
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
        for (auto* gr : g->GetComponents<Graphic>())
          if (gr->isActiveAndEnabled() && gr->raycastTarget && gr->ScreenRect().Contains(p)) {
            hits.push_back({order, sceneIndex, seq, g});
            break;
          }
        for (size_t i = 0; i < g->transform()->childCount(); ++i) visit(g->transform()->GetChild(i)->gameObject(), order);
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

void DispatchUIInput(Engine& engine) {
  // Colliders hear of the frame's presses and releases first, as in the engines this one
  // follows: a tap handler asking whether a finger is on the UI then still sees the UI the
  // finger pressed, not what a button's click has closed meanwhile.
  DispatchColliderInput(engine);
  auto& ui = engine.ui();
  for (const PointerEvent& e : engine.input().frameEvents()) {
    EventSystem* es = ui.current;
    if (!es || !es->isActiveAndEnabled()) {
      ui.pressed.erase(e.fingerId);
      ui.hovered.erase(e.fingerId);
      continue;
    }
    PointerEventData data{e.position, e.fingerId};
    if (e.kind == PointerEvent::Move) {
      MoveHover(ui, data, EventSystem::RaycastTop(e.position));
    } else if (e.kind == PointerEvent::Down) {
      GameObject* hit = EventSystem::RaycastTop(e.position);
      if (!hit) {
        ui.pressed.erase(e.fingerId);
        ui.hovered.erase(e.fingerId);
        continue;
      }
      ui.pressed[e.fingerId] = hit->weak();
      MoveHover(ui, data, hit);
      SendToHandlers<IPointerDownHandler>(hit, [&](IPointerDownHandler* h) { h->OnPointerDown(data); });
    } else if (e.kind == PointerEvent::Up) {
      GameObject* hit = EventSystem::RaycastTop(e.position);
      auto it = ui.pressed.find(e.fingerId);
      std::shared_ptr<GameObject> pressed = it != ui.pressed.end() ? it->second.lock() : nullptr;
      ui.pressed.erase(e.fingerId);
      ui.hovered.erase(e.fingerId);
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

void Localize::OnEnable() {
  auto loc = Engine::Current()->services().localization;
  std::weak_ptr<GameObject> self = gameObject()->weak();
  sub_ = Subscription(loc->OnLocalizeEvent(), [this, self] {
    if (auto g = self.lock(); g && !g->destroyed()) OnLocalize(true);
  });
  OnLocalize(true);
}
void Localize::OnDisable() {
  sub_.Reset();
}
void Localize::OnLocalize(bool) {
  if (Term.empty()) return;
  if (auto* t = GetComponent<Text>()) t->text = LocalizationManager::GetTranslation(Term);
}

std::string LocalizationManager::GetTranslation(const std::string& term) {
  auto r = Engine::Current()->services().localization->Translate(term);
  if (!r) {
    Debug::LogWarning("Missing translation for term: " + term);
    return term;
  }
  return *r;
}
std::vector<std::string> LocalizationManager::GetTermsList(const std::string& category) {
  return Engine::Current()->services().localization->GetTermsList(category);
}
std::string LocalizationManager::CurrentLanguage() { return Engine::Current()->services().localization->CurrentLanguage(); }
std::string LocalizationManager::CurrentLanguageCode() {
  return Engine::Current()->services().localization->CurrentLanguageCode();
}
bool LocalizationManager::SetCurrentLanguage(const std::string& language) {
  return Engine::Current()->services().localization->SetCurrentLanguage(language);
}
std::vector<std::string> LocalizationManager::GetAllLanguages() {
  return Engine::Current()->services().localization->GetAllLanguages();
}

int Screen::width() { return Facts().screenWidth; }
int Screen::height() { return Facts().screenHeight; }
void Screen::SetResolution(int w, int h) {
  Facts().screenWidth = w;
  Facts().screenHeight = h;
}
Rect Screen::safeArea() {
  auto& f = Facts();
  if (f.safeW <= 0 || f.safeH <= 0) return {0, 0, static_cast<float>(f.screenWidth), static_cast<float>(f.screenHeight)};
  return {f.safeX, f.safeY, f.safeW, f.safeH};
}
void Screen::SetSafeArea(Rect r) {
  auto& f = Facts();
  f.safeX = r.x;
  f.safeY = r.y;
  f.safeW = r.width;
  f.safeH = r.height;
}

}  // namespace arstage
