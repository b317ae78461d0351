#pragma once
// Objects, components and transforms. The lifecycle follows the usual component-engine
// order: Awake when the object is first active, OnEnable/OnDisable with the effective
// active state, Start before the first Update, Update, LateUpdate, OnDestroy at the end
// of the frame in which Destroy was called.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Math.h"
#include "engine/Routine.h"

namespace arstage {

class GameObject;
class Component;
class Scene;
class Engine;

class Transform {
 public:
  explicit Transform(GameObject* owner) : owner_(owner) {}

  GameObject* gameObject() const { return owner_; }
  Transform* parent() const { return parent_; }
  // Reparents; with worldPositionStays the world pose is kept, otherwise the local one.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  size_t childCount() const { return children_.size(); }
  Transform* GetChild(size_t i) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  // Finds a descendant by a '/'-separated path of names ("Panel/OK").
  Transform* Find(const std::string& path) const;
  Transform* root();

  Vector3 localPosition{};
  Quaternion localRotation{};
  Vector3 localScale{1, 1, 1};

  Vector3 position() const;
  void set_position(Vector3 p);
  Quaternion rotation() const;
  void set_rotation(Quaternion q);
  Vector3 lossyScale() const;
  Vector3 localEulerAngles() const { return localRotation.EulerAngles(); }
  void set_localEulerAngles(Vector3 e) { localRotation = Quaternion::Euler(e); }
  Vector3 eulerAngles() const { return rotation().EulerAngles(); }
  void set_eulerAngles(Vector3 e) { set_rotation(Quaternion::Euler(e)); }
  Vector3 forward() const { return rotation() * Vector3::Forward(); }
  Vector3 up() const { return rotation() * Vector3::Up(); }
  Vector3 right() const { return rotation() * Vector3::Right(); }
  // Rotates about the object's own axes by Euler angles (degrees).
  void Rotate(Vector3 euler) { localRotation = localRotation * Quaternion::Euler(euler); }
  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().Inverse(); }
  Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
  Vector3 InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }

 private:
  friend class GameObject;
  friend class Scene;
  friend class Engine;
  GameObject* owner_;
  Transform* parent_ = nullptr;
  std::vector<std::shared_ptr<GameObject>> children_;
};

class Component {
 public:
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;
  const std::string& name() const;

  // Switching a component off runs OnDisable and stops its routines; on runs OnEnable.
  bool enabled() const { return enabled_; }
  void set_enabled(bool e);
  bool isActiveAndEnabled() const;
  bool destroyed() const { return destroyed_; }

  // Routines belong to the component: they stop when it is disabled, deactivated or destroyed.
  RoutineHandle StartRoutine(Routine r);
  void StopRoutine(RoutineHandle h);
  void StopAllRoutines();
  // Delayed calls on scaled time; cancelled when the component is destroyed.
  void Invoke(std::function<void()> fn, float seconds);
  void InvokeRepeating(std::function<void()> fn, float seconds, float repeat);
  void CancelInvoke();

  template <typename T>
  T* GetComponent() const;
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const;

 protected:
  Component() = default;
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Right after the component is attached to its object, before Awake: the place for
  // registrations that need the complete object (a constructor cannot downcast itself).
  virtual void OnAttached() {}
  // Components whose Update/LateUpdate do nothing can opt out of the per-frame calls.
  virtual bool WantsUpdate() const { return true; }

 private:
  friend class GameObject;
  friend class Engine;
  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableCalled_ = false;  // OnEnable ran without a matching OnDisable
  bool destroyed_ = false;
  bool pendingDestroy_ = false;
  void RunAwakeAndEnable();
  void RunDisable();
};

class GameObject : public std::enable_shared_from_this<GameObject> {
 public:
  // New objects go under parent, or else to the scene being built, or else the active scene.
  static GameObject* Create(const std::string& name, Transform* parent = nullptr);
  ~GameObject();

  std::string name;
  std::string tag = "Untagged";
  int layer = 0;

  Transform* transform() { return &transform_; }
  const Transform* transform() const { return &transform_; }
  Scene* scene() const;

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);
  bool destroyed() const { return destroyed_ || pendingDestroy_; }

  template <typename T, typename... A>
  T* AddComponent(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_shared<T>(std::forward<A>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  template <typename T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (!c->pendingDestroy_)
        if (auto t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <typename T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (!c->pendingDestroy_)
        if (auto t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    VisitPreOrder(const_cast<GameObject*>(this), includeInactive, [&](GameObject* g) {
      if (!found) found = g->GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <typename T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    VisitPreOrder(const_cast<GameObject*>(this), includeInactive, [&](GameObject* g) {
      for (auto* t : g->GetComponents<T>()) out.push_back(t);
      return true;
    });
    return out;
  }
  template <typename T>
  T* GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent())
      if (auto c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }
  std::weak_ptr<GameObject> weak() { return weak_from_this(); }

  // Path of names from the scene root ("Canvas/Popup/OK").
  std::string Path() const;

  // The first active object of that name in any loaded scene; a path with '/' is
  // matched from a root object.
  static GameObject* Find(const std::string& nameOrPath);
  // Any object of that name, active or not, in any loaded scene.
  static GameObject* FindIncludingInactive(const std::string& nameOrPath);
  // The first active object with that tag in any loaded scene, and all of them (in scene
  // load order, then hierarchy order).
  static GameObject* FindWithTag(const std::string& tag);
  static std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag);
  bool CompareTag(const std::string& t) const { return tag == t; }

  // Visits the subtree in pre-order; the visitor returns false to stop.
  static bool VisitPreOrder(GameObject* root, bool includeInactive, const std::function<bool(GameObject*)>& visit);

 private:
  friend class Transform;
  friend class Component;
  friend class Engine;
  friend class Scene;
  friend class SceneManager;
  explicit GameObject(std::string n) : name(std::move(n)), transform_(this) {}
  void Attach(std::shared_ptr<Component> c);
  void PropagateActive(bool nowActive);
  Transform transform_;
  std::vector<std::shared_ptr<Component>> components_;
  Scene* scene_ = nullptr;  // for root objects; children follow their root
  bool activeSelf_ = true;
  bool destroyed_ = false;
  bool pendingDestroy_ = false;
};

template <typename T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}
template <typename T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return gameObject_->GetComponentInChildren<T>(includeInactive);
}

// Destroys at the end of the current frame (children and components with it).
void Destroy(GameObject* obj);
void Destroy(Component* c);
// Destroys at once; for builders and tear-down, never during iteration.
void DestroyImmediate(GameObject* obj);

// Finds a component of that type among every loaded scene's objects.
template <typename T>
T* FindObjectOfType(bool includeInactive = false);
template <typename T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false);

}  // namespace arstage

#include "engine/SceneManager.h"

namespace arstage {
template <typename T>
T* FindObjectOfType(bool includeInactive) {
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& root : s->roots())
      if (auto c = root->GetComponentInChildren<T>(includeInactive)) return c;
  return nullptr;
}
template <typename T>
std::vector<T*> FindObjectsOfType(bool includeInactive) {
  std::vector<T*> out;
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& root : s->roots())
      for (auto* c : root->GetComponentsInChildren<T>(includeInactive)) out.push_back(c);
  return out;
}
}  // namespace arstage
