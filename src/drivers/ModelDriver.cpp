/*
 * Loads a packed model on a worker thread, builds its scene objects in two queued main-thread
 * steps, then pins, turns and hides the result and turns finger releases into taps. Show draws a
 * load number that travels through ContinueWithArchive into ActiveModel, and IsCurrent compares it
 * at each stage. The model hangs under a pivot, which hangs under the driver: the driver carries
 * the marker pose, the pivot the turning, the model its scale and centring shift. m_Parent is null
 * until a model is set up and again after Hide, so the per-frame work rests on it.
 */
#include "drivers/ModelDriver.h"

#include <algorithm>
#include <stdexcept>

#include "drivers/DriverPose.h"
#include "drivers/DriverSupport.h"
#include "drivers/MainThreadDispatcher.h"
#include "drivers/TransformHelper.h"
#include "engine/Camera.h"
#include "engine/Debug.h"
#include "engine/Input.h"
#include "engine/Mesh.h"
#include "engine/Physics.h"
#include "engine/Time.h"
#include "engine/UI.h"

namespace arstage {

namespace {
// Components of the model's parts that are switched on themselves (the driver holding the
// model may still be waiting to be shown).
template <class T>
std::vector<T*> ActiveParts(GameObject* root) {
  std::vector<T*> out;
  // A part that is switched off cuts off its whole subtree, even children that are switched on
  // themselves.
  std::function<void(GameObject*)> visit = [&](GameObject* g) {
    if (g->destroyed() || !g->activeSelf()) return;
    for (T* c : g->GetComponents<T>()) out.push_back(c);
    for (size_t i = 0; i < g->transform()->childCount(); ++i) visit(g->transform()->GetChild(i)->gameObject());
  };
  visit(root);
  return out;
}

const char* BoolText(bool b) { return b ? "True" : "False"; }
}  // namespace

// The count is raised before it is handed out, so the first showing gets 1 and a second Show makes
// the first one's number stale even without a Hide between them. The marker pose is only stored
// here; Unpin applies it.
void ModelDriver::StartShowing(const DriverEntity& entity, int& n) {
  m_StartTime = static_cast<float>(Time::realtimeSinceStartup());
  m_StartShow = true;
  n = ++m_LoadingCount;
  const ContentData& data = RequireData(entity);
  m_Offset = DriverPose::MarkerOffset(data);
  m_Eular = DriverPose::ModelMarkerRotation(data);
}

void ModelDriver::Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) {
  try {
    int n = 0;
    StartShowing(entity, n);
    // The callbacks can run after the driver is gone, so they must lock this token before they
    // touch any member.
    WeakLife alive = life_;
    // Limits and path are copied so that the worker function never reads the driver from another
    // thread.
    const ModelLimits limits = m_Limits;
    const std::string path = entity.Path;
    archiveLoad_ = RunOnWorker<std::shared_ptr<PreparedModel>>(
        [path, limits](const std::atomic<bool>&) {
          std::string why;
          auto model = PreparePackedScene(path, limits, &why);
          if (!model) throw std::runtime_error(why);
          return model;
        },
        [this, alive, entity, loaded, error, n](std::shared_ptr<PreparedModel> archive) {
          if (!alive.lock()) return;
          ContinueWithArchive(std::move(archive), entity, loaded, error, n);
        },
        [this, alive, error, n](const std::string& message) {
          if (!alive.lock()) return;
          // Hidden or replaced meanwhile: nobody waits for this failure.
          if (!IsCurrent(n)) {
            ReleaseArchives(true);
            return;
          }
          FailStep(message, error);
        });
  } catch (const std::exception& e) {
    if (error) error(e.what());
  }
}

// The archives are let go before the callback runs, so an error handler already finds none loaded.
void ModelDriver::FailStep(const std::string& message, const DriverErrorCallback& error) {
  ReleaseArchives(true);
  Debug::LogError(message);
  if (error) error(message);
}

void ModelDriver::ContinueWithArchive(std::shared_ptr<PreparedModel> archive, DriverEntity entity,
                                      DriverLoadedCallback loaded, DriverErrorCallback error, int n) {
  archives_.push_back(archive);
  // Only a hidden showing is caught here. One replaced by a newer Show still passes and is dropped
  // by stale() in the first queued step.
  if (!m_StartShow) {
    ReleaseArchives(true);
    return;
  }
  // The archive's "default" object, then its materials, each on a later frame, as an
  // engine's archive loads hand them out.
  WeakLife alive = life_;
  // Besides answering, this releases the archives. It uses the driver, so the token has to be
  // tested before it, as the order of the conditions below does.
  auto stale = [this, n] {
    if (IsCurrent(n)) return false;
    ReleaseArchives(true);
    return true;
  };
  try {
    MainThreadDispatcher::Instance().Enqueue([=, this] {
      if (!alive.lock() || stale()) return;
      // Each queued step needs a try of its own: it runs after the enclosing block has been left,
      // so the outer handlers cannot catch what it throws.
      try {
        if (archive->nodes.empty()) throw std::runtime_error("The archive holds no object named \"default\"");
        MainThreadDispatcher::Instance().Enqueue([=, this] {
          if (!alive.lock() || stale()) return;
          try {
            GameObject* model = InstantiateModel(*archive, transform());
            if (!model) throw std::runtime_error("The archive's \"default\" object cannot be made");
            ActiveModel(model, entity.MarkerSize, entity.Data->Scale, loaded, n);
          } catch (const std::exception& e) {
            FailStep(e.what(), error);
          }
        });
      } catch (const std::exception& e) {
        FailStep(e.what(), error);
      }
    });
  } catch (const std::exception& e) {
    FailStep(e.what(), error);
  }
}

// Gives each active part a box the size of its mesh bounds, then adds the body. The centre is
// reset last, once the boxes are in place; Pin reads it later.
void ModelDriver::SetCenterOfMass(GameObject* model) {
  auto fit = [](GameObject* holder, const std::shared_ptr<Mesh>& mesh) {
    auto* box = holder->AddComponent<BoxCollider>();
    if (mesh) {
      box->center = mesh->bounds.center;
      box->size = mesh->bounds.size;
    }
  };
  for (MeshFilter* f : ActiveParts<MeshFilter>(model)) fit(f->gameObject(), f->mesh);
  for (SkinnedMeshRenderer* s : ActiveParts<SkinnedMeshRenderer>(model)) fit(s->gameObject(), s->sharedMesh);
  auto* body = model->AddComponent<Rigidbody>();
  // The body only marks the centre; the model does not fall.
  body->isKinematic = true;
  body->useGravity = false;
  body->ResetCenterOfMass();
}

// The pivot joins the driver with its local pose kept, so it starts exactly at the driver's
// origin, while the model keeps its world pose as it moves under the pivot. m_Parent is set before
// the hook runs, so Gesture() already searches the new pivot.
void ModelDriver::SetRotateParent(GameObject* model) {
  GameObject* pivot = GameObject::Create("Rotate Parent");
  pivot->transform()->localRotation = Quaternion::Identity();
  pivot->transform()->localScale = {1, 1, 1};
  pivot->transform()->localPosition = {0, 0, 0};
  pivot->transform()->SetParent(transform(), false);
  model->transform()->SetParent(pivot->transform(), true);
  m_Parent = pivot;
  if (m_OnPivotCreated) m_OnPivotCreated(pivot);
}

void ModelDriver::ActiveModel(GameObject* model, Vector2 markerSize, float scale, const DriverLoadedCallback& loaded,
                              int n) {
  m_Model = model;
  model->transform()->localPosition = {0, 0, 0};
  model->transform()->localRotation = Quaternion::Identity();
  SetCenterOfMass(model);
  SetRotateParent(model);
  Debug::Log("Scale value : " + ToString(scale));
  Bounds bound;
  // Must be measured before the scale is changed below, because the fit includes the model's
  // present scale.
  float k = TransformHelper::FitScale3D(model, bound);
  const bool markerless = markerSize.x == 0 && markerSize.y == 0;
  // With a content scale of 1, a model 2 units across has k = 0.5 and s = 150, so it ends up 300
  // across. Without a marker size k is left out: s = 300 and the same model becomes 600 across.
  const float s = scale * 300 * (markerless ? 1 : k);
  model->transform()->localScale = model->transform()->localScale * s;
  // Footprint and height are those from before s was applied; the report gets s beside them.
  const float footprint = std::max(bound.size.x, bound.size.z);
  const float height = bound.size.y;
  WeakLife alive = life_;
  Invoke(
      [this, alive, n] {
        // Only the showing that set this model up may show it.
        if (alive.lock() && IsCurrent(n) && !gameObject()->destroyed()) gameObject()->SetActive(true);
      },
      SHOW_DELAY);
  DriverPose::Model(s, footprint, height).ReportTo(loaded);
  Debug::Log("Finish model in " + ToString(static_cast<float>(Time::realtimeSinceStartup()) - m_StartTime) +
             " seconds");
  ReleaseArchives(false);
}

// Drops only the driver's own references. A queued step that captured an archive keeps it alive
// until that step is done.
void ModelDriver::ReleaseArchives(bool) { archives_.clear(); }

// Looked up anew on each call, so a gesture component added to the pivot later is found too. Null
// without a pivot or such a component, which callers must allow for.
IModelGesture* ModelDriver::Gesture() const {
  if (!m_Parent) return nullptr;
  for (auto& c : m_Parent->components())
    if (auto* g = dynamic_cast<IModelGesture*>(c.get())) return g;
  return nullptr;
}

// Clears the marker pose from the driver; Unpin restores it from m_Offset and m_Eular. A centre of
// mass at (0, 2, 0) puts the model at (0, -2, 0) under the pivot.
void ModelDriver::Pin(DeviceOrientation orientation) {
  m_IsPin = true;
  transform()->localRotation = Quaternion::Identity();
  transform()->localPosition = {0, 0, 0};
  if (m_Model) {
    m_Model->transform()->localRotation = Quaternion::Identity();
    // Turn about the centre of mass, not about the model's origin.
    if (auto* body = m_Model->GetComponent<Rigidbody>()) m_Model->transform()->localPosition = -body->centerOfMass();
  }
  if (IModelGesture* g = Gesture()) g->SetOrientation(orientation);
}

// Resetting the pivot discards the turn gathered while pinned, and clearing the touch flag lets
// the slow turn start again at the next Pin.
void ModelDriver::Unpin() {
  m_IsPin = false;
  if (m_Parent) {
    m_Parent->transform()->localRotation = Quaternion::Identity();
    if (IModelGesture* g = Gesture()) g->SetIsTouch(false);
  }
  transform()->localPosition = m_Offset;
  transform()->set_localEulerAngles(m_Eular);
  if (m_Model) {
    m_Model->transform()->localPosition = {0, 0, 0};
    m_Model->transform()->localRotation = Quaternion::Identity();
  }
  transform()->localScale = {1, 1, 1};
}

void ModelDriver::LateUpdate() {
  if (!m_Parent) return;
  if (m_IsPin) {
    IModelGesture* g = Gesture();
    // At 10 degrees per second a full turn takes 36 seconds. Once the user has touched the model
    // it stays still until Unpin clears the flag.
    if (!g || !g->IsTouch()) m_Parent->transform()->Rotate({0, TURN_DEGREES_PER_SECOND * Time::deltaTime(), 0});
  }
  TapCheck();
}

// Looks only at finger 0 and, if it came up more than once in a frame, at the last release.
void ModelDriver::TapCheck() {
  const PointerEvent* release = nullptr;
  for (const PointerEvent& e : Input::state().frameEvents())
    if (e.kind == PointerEvent::Up && e.fingerId == 0) release = &e;
  if (!release) return;
  // A finger on the UI while a UI element is selected: the release belongs to the UI.
  for (const Touch& t : Input::state().touches()) {
    bool result =
        EventSystem::IsPointerOverGameObject(t.position) && EventSystem::currentSelectedGameObject() != nullptr;
    Debug::Log("FingerID " + std::to_string(t.fingerId) + " result is " + BoolText(result));
    if (result) return;
  }
  int hits = EventSystem::RaycastTop(release->position) ? 1 : 0;
  Debug::Log("Result count is " + std::to_string(hits));
  if (hits > 0) return;
  Camera* cam = Camera::main();
  if (!cam) return;
  Vector3 origin, direction;
  cam->ScreenPointToRay(release->position, origin, direction);
  // The handler is copied before the call, so it may replace or clear m_OnClick while it runs.
  if (Physics::Raycast(origin, direction, cam->farClipPlane))
    if (auto action = m_OnClick) action();
}

// Unpin comes first because it still needs the pivot and the model. Destroying the pivot takes the
// model below it along, so both pointers are cleared. With m_StartShow off, pending steps and the
// delayed switch-on turn stale.
void ModelDriver::Hide() {
  Unpin();
  gameObject()->SetActive(false);
  if (m_Parent) Destroy(m_Parent);
  m_Parent = nullptr;
  m_Model = nullptr;
  m_StartShow = false;
  ReleaseArchives(true);
}

void ModelDriver::OnDestroy() {
  m_StartShow = false;
  ReleaseArchives(true);
}

}  // namespace arstage
