/*
 * Keeps the object tree and drives the component hooks that depend on it. A parent's child list or
 * a scene's root list holds the shared pointer to each object, while links upward are raw; the
 * scene pointer is kept on the root alone, so lookups climb to it. Changes of active flag or
 * parent compare the effective state before and after, and when it differs PropagateActive walks
 * the subtree and runs the enable or disable hooks. While a scene is being built, the enabling
 * hooks are held back.
 */
#include "engine/GameObject.h"

#include <algorithm>
#include <exception>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Guard.h"

namespace arstage {

namespace {
// Needs a current engine. Code that can run after the engine has gone tests Engine::Current()
// itself.
Engine& Eng() { return *Engine::Current(); }
}  // namespace

// ---------- Transform ----------

Transform* Transform::GetChild(size_t i) const { return i < children_.size() ? children_[i]->transform() : nullptr; }

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

int Transform::GetSiblingIndex() const {
  // Siblings are the parent's children or, for a root, the scene's roots. An object in neither
  // list reports index 0.
  const auto* list = parent_ ? &parent_->children_ : (owner_->scene_ ? &owner_->scene_->roots_ : nullptr);
  if (!list) return 0;
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i].get() == owner_) return static_cast<int>(i);
  return 0;
}

void Transform::SetSiblingIndex(int index) {
  auto* list = parent_ ? &parent_->children_ : (owner_->scene_ ? &owner_->scene_->roots_ : nullptr);
  if (!list) return;
  auto it = std::find_if(list->begin(), list->end(), [&](auto& p) { return p.get() == owner_; });
  if (it == list->end()) return;
  // This copy keeps the object alive between the erase and the insert, as the list may hold the
  // last reference.
  auto self = *it;
  list->erase(it);
  // The index counts positions after removal: moving A to 1 in [A, B, C] first leaves [B, C], then
  // gives [B, A, C]. Out-of-range values go to the nearest end.
  index = std::clamp(index, 0, static_cast<int>(list->size()));
  list->insert(list->begin() + index, self);
}

// Relies on the clamp in SetSiblingIndex to turn the huge index into the end of the list.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// Follows one name per level, so "a/b" means child a, then its child b. The first live child with
// a matching name is taken and there is no backtracking: if that one lacks the next part, the
// result is null even when a later sibling of the same name has it. Inactive children match too.
Transform* Transform::Find(const std::string& path) const {
  const Transform* cur = this;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const Transform* next = nullptr;
    for (auto& c : cur->children_)
      if (!c->destroyed() && c->name == part) {
        next = c->transform();
        break;
      }
    if (!next) return nullptr;
    cur = next;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return const_cast<Transform*>(cur);
}

Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 local = Matrix4x4::TRS(localPosition, localRotation, localScale);
  // The local matrix applies first, then each ancestor's on the way up to the root.
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition) : localPosition; }

void Transform::set_position(Vector3 p) { localPosition = parent_ ? parent_->InverseTransformPoint(p) : p; }

Quaternion Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation : localRotation; }

void Transform::set_rotation(Quaternion q) {
  // World rotation is parent * local, so the local one is the parent's inverse times q;
  // normalizing keeps rounding errors from building up.
  localRotation = parent_ ? (parent_->rotation().Inverse() * q).Normalized() : q;
}

// Multiplies scales axis by axis and ignores rotations, so under a rotated, unevenly scaled parent
// it is only an approximation.
Vector3 Transform::lossyScale() const {
  Vector3 s = localScale;
  for (Transform* p = parent_; p; p = p->parent_) s = Vector3::Scale(s, p->localScale);
  return s;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  for (Transform* p = parent; p; p = p->parent_)
    if (p == this) return;  // would make a cycle
  // The world values and the active state must be read here, while the old parent is still linked.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  bool wasActive = owner_->activeInHierarchy();
  std::shared_ptr<GameObject> self;
  if (parent_) {
    auto& list = parent_->children_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& c) { return c.get() == owner_; });
    self = *it;
    list.erase(it);
  } else if (owner_->scene_) {
    auto& list = owner_->scene_->roots_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& c) { return c.get() == owner_; });
    if (it != list.end()) {
      self = *it;
      list.erase(it);
    }
  }
  if (!self) self = owner_->shared_from_this();
  // Must come before parent_ changes: a child finds its scene through its old ancestors, and its
  // own scene_ is null.
  Scene* oldScene = owner_->scene();
  parent_ = parent;
  if (parent) {
    owner_->scene_ = nullptr;
    parent->children_.push_back(self);
  } else {
    // An object detached from its parent becomes a root of the scene it was already in.
    owner_->scene_ = oldScene;
    if (oldScene) oldScene->roots_.push_back(self);
  }
  if (worldPositionStays) {
    set_position(wp);
    set_rotation(wr);
    Vector3 ps = parent ? parent->lossyScale() : Vector3::One();
    // Divides out the new parent's scale: world 6 under a parent of 2 gives local 3. On an axis
    // where the parent's scale is 0, the world value is kept to avoid dividing by zero.
    localScale = {ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y, ps.z != 0 ? ws.z / ps.z : ws.z};
  }
  bool nowActive = owner_->activeInHierarchy();
  if (wasActive != nowActive) owner_->PropagateActive(nowActive);
}

// ---------- Component ----------

Component::~Component() {
  // The engine lists components, routines and delayed calls by raw pointer, so these entries must
  // go before the memory does. With no current engine there is nothing to leave.
  if (Engine* e = Engine::Current()) {
    e->UnregisterComponent(this);
    e->StopRoutinesOf(this);
    e->CancelInvokesOf(this);
  }
}

Transform* Component::transform() const { return gameObject_->transform(); }
const std::string& Component::name() const { return gameObject_->name; }

void Component::set_enabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  if (!gameObject_ || destroyed_) return;
  // Before Awake only the flag is stored; RunAwakeAndEnable reads it when the component wakes.
  if (gameObject_->activeInHierarchy() && awoken_) {
    if (e)
      RunAwakeAndEnable();
    else
      RunDisable();
  }
}

bool Component::isActiveAndEnabled() const { return enableCalled_ && !destroyed_; }

// Safe to call repeatedly: Awake runs once, even for a disabled component, and OnEnable runs once
// per enabled stretch. Both flags are set before their hook, so a nested call from inside the hook
// doesn't run it again.
void Component::RunAwakeAndEnable() {
  if (destroyed_ || pendingDestroy_) return;
  if (!awoken_) {
    awoken_ = true;
    Guarded(gameObject_->name + ".Awake", [&] { Awake(); });
  }
  // Tested after Awake, which may itself have disabled the component or deactivated its object.
  if (enabled_ && !enableCalled_ && gameObject_->activeInHierarchy() && !destroyed_) {
    enableCalled_ = true;
    Guarded(gameObject_->name + ".OnEnable", [&] { OnEnable(); });
  }
}

// Pairs with an earlier OnEnable and does nothing without one. Routines end here, but delayed
// calls are not cancelled.
void Component::RunDisable() {
  if (!enableCalled_) return;
  enableCalled_ = false;
  Guarded(gameObject_->name + ".OnDisable", [&] { OnDisable(); });
  if (Engine* e = Engine::Current()) e->StopRoutinesOf(this);
}

RoutineHandle Component::StartRoutine(Routine r) { return Eng().StartRoutine(this, std::move(r)); }
void Component::StopRoutine(RoutineHandle h) { Eng().StopRoutine(h); }
void Component::StopAllRoutines() { Eng().StopRoutinesOf(this); }
void Component::Invoke(std::function<void()> fn, float seconds) { Eng().AddInvoke(this, std::move(fn), seconds, 0); }
void Component::InvokeRepeating(std::function<void()> fn, float seconds, float repeat) {
  // Invoke passes 0 for a call that doesn't repeat, so a zero or negative interval is raised to a
  // tiny positive one.
  Eng().AddInvoke(this, std::move(fn), seconds, repeat > 0 ? repeat : 0.0001f);
}
void Component::CancelInvoke() { Eng().CancelInvokesOf(this); }

// ---------- GameObject ----------

GameObject* GameObject::Create(const std::string& name, Transform* parent) {
  std::shared_ptr<GameObject> obj(new GameObject(name));
  if (parent) {
    obj->transform_.parent_ = parent;
    parent->children_.push_back(obj);
  } else {
    Engine& e = Eng();
    // A new root goes to the scene being built, else the active one, else the first loaded.
    Scene* s = e.buildingScene ? e.buildingScene : (e.activeScene ? e.activeScene : e.scenes.front().get());
    obj->scene_ = s;
    s->roots_.push_back(obj);
  }
  // The caller gets a plain pointer; ownership stays with the list the object was just added to.
  return obj.get();
}

GameObject::~GameObject() = default;

Scene* GameObject::scene() const {
  const GameObject* g = this;
  while (g->transform_.parent_) g = g->transform_.parent_->owner_;
  return g->scene_;
}

// One inactive or destroyed object on the way up makes everything below it inactive.
bool GameObject::activeInHierarchy() const {
  for (const GameObject* g = this; g; g = g->transform_.parent_ ? g->transform_.parent_->owner_ : nullptr)
    if (!g->activeSelf_ || g->destroyed_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  bool was = activeInHierarchy();
  activeSelf_ = active;
  bool now = activeInHierarchy();
  // Under an inactive parent only the flag changes; the hooks run later, when the parent is
  // activated.
  if (was != now) PropagateActive(now);
}

void GameObject::PropagateActive(bool nowActive) {
  Engine& e = Eng();
  // While a scene is being built, Awake waits until the builder has set every field.
  if (nowActive && e.buildingScene && scene() == e.buildingScene) return;
  // Hooks may add or remove components, so the loop runs over a copy, which also keeps each one
  // alive until it ends. The children are copied below for the same reason.
  auto comps = components_;
  for (auto& c : comps) {
    if (nowActive)
      c->RunAwakeAndEnable();
    else
      c->RunDisable();
    // A hook may have flipped the state back; stop following a stale direction.
    if (activeInHierarchy() != nowActive) return;
  }
  auto children = transform_.children_;
  // A child that is switched off itself was inactive before and stays so, hence its subtree is
  // skipped.
  for (auto& ch : children)
    if (ch->activeSelf_ && !ch->destroyed_) ch->PropagateActive(nowActive);
}

void GameObject::Attach(std::shared_ptr<Component> c) {
  // The owner must be set first, as the hooks below reach the object through it.
  c->gameObject_ = this;
  Component* raw = c.get();
  components_.push_back(std::move(c));
  Engine& e = Eng();
  e.RegisterComponent(raw);
  raw->OnAttached();
  if (e.buildingScene && scene() == e.buildingScene) return;
  if (activeInHierarchy()) raw->RunAwakeAndEnable();
}

std::string GameObject::Path() const {
  std::string p = name;
  for (Transform* t = transform_.parent_; t; t = t->parent_) p = t->owner_->name + "/" + p;
  return p;
}

// Visits a parent before its children. False means the visitor asked to stop, and it ends the
// whole walk; a skipped subtree returns true so that its siblings are still visited.
bool GameObject::VisitPreOrder(GameObject* root, bool includeInactive, const std::function<bool(GameObject*)>& visit) {
  if (root->destroyed()) return true;
  if (!includeInactive && !root->activeInHierarchy()) return true;
  if (!visit(root)) return false;
  auto children = root->transform_.children_;
  for (auto& c : children)
    if (!VisitPreOrder(c.get(), includeInactive, visit)) return false;
  return true;
}

namespace {
// A plain name is searched at every depth, root by root. With a slash the first part must name a
// root: "UI/Panel/Ok" takes root UI and asks its transform for "Panel/Ok".
GameObject* FindImpl(const std::string& nameOrPath, bool includeInactive) {
  auto slash = nameOrPath.find('/');
  for (Scene* s : SceneManager::LoadedScenes()) {
    for (auto& root : s->roots()) {
      if (slash != std::string::npos) {
        if (root->destroyed() || root->name != nameOrPath.substr(0, slash)) continue;
        Transform* t = root->transform()->Find(nameOrPath.substr(slash + 1));
        if (t && (includeInactive || t->gameObject()->activeInHierarchy())) return t->gameObject();
        continue;
      }
      GameObject* found = nullptr;
      GameObject::VisitPreOrder(root.get(), includeInactive, [&](GameObject* g) {
        if (g->name == nameOrPath) found = g;
        return found == nullptr;
      });
      if (found) return found;
    }
  }
  return nullptr;
}
}  // namespace

GameObject* GameObject::Find(const std::string& nameOrPath) { return FindImpl(nameOrPath, false); }
GameObject* GameObject::FindIncludingInactive(const std::string& nameOrPath) { return FindImpl(nameOrPath, true); }

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(const std::string& tag) {
  std::vector<GameObject*> out;
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& root : s->roots())
      VisitPreOrder(root.get(), false, [&](GameObject* g) {
        if (g->tag == tag && !g->destroyed()) out.push_back(g);
        return true;
      });
  return out;
}

GameObject* GameObject::FindWithTag(const std::string& tag) {
  GameObject* found = nullptr;
  for (Scene* s : SceneManager::LoadedScenes()) {
    for (auto& root : s->roots()) {
      VisitPreOrder(root.get(), false, [&](GameObject* g) {
        if (g->tag == tag && !g->destroyed()) found = g;
        // Returning false ends the walk at the first match.
        return found == nullptr;
      });
      if (found) return found;
    }
  }
  return nullptr;
}

// Null is accepted. The destroy is deferred to the end of the frame, so the pointer isn't freed
// under the code now using it, unlike with DestroyImmediate.
void Destroy(GameObject* obj) {
  if (obj) Eng().ScheduleDestroy(obj);
}
void Destroy(Component* c) {
  if (c) Eng().ScheduleDestroy(c);
}
void DestroyImmediate(GameObject* obj) {
  if (obj) Eng().DestroyObjectNow(obj);
}

}  // namespace arstage
