#pragma once
// Shows 3D content. ModelDriver ("model"): a packed scene file whose root object is named
// "default", with its materials. ObjDriver ("obj", ObjDriver.h) derives from it for zipped
// OBJ models. Both hang the model under a pivot of their own ("Rotate Parent"), give it
// colliders and a body for tapping and centring, scale it to the marker, report their
// full-screen values, turn it slowly while full screen and take taps with a ray of their
// own. Every asynchronous step carries the load number of its showing and is dropped when
// that showing was hidden or replaced.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/AsyncWork.h"
#include "drivers/DriverEntity.h"
#include "drivers/IDriver.h"
#include "drivers/ModelBridge.h"
#include "engine/GameObject.h"

namespace arstage {

// What the model drivers need of the gesture component on their pivot (turning and scaling
// the model by hand): the orientation it reads fingers in, and whether the user has touched
// the model since it was last unpinned.
class IModelGesture {
 public:
  virtual ~IModelGesture() = default;
  virtual void SetOrientation(DeviceOrientation orientation) = 0;
  virtual bool IsTouch() const = 0;
  virtual void SetIsTouch(bool touched) = 0;
};

class ModelDriver : public Component, public IDriver {
 public:
  std::function<void()> m_OnClick;
  bool m_IsPin = false;
  GameObject* m_Parent = nullptr;  // the pivot "Rotate Parent" of the current model
  GameObject* m_Model = nullptr;
  Vector3 m_Offset{0, 0, 0};
  Vector3 m_Eular{0, 0, 0};
  bool m_StartShow = false;
  int m_LoadingCount = 0;
  float m_StartTime = 0;

  // Models past these are refused through the error callback.
  ModelLimits m_Limits;
  // Called with every new pivot: where a scene gives it its gesture component.
  std::function<void(GameObject* pivot)> m_OnPivotCreated;

  static constexpr float TURN_DEGREES_PER_SECOND = 10;
  static constexpr float SHOW_DELAY = 0.3f;

  void Pin(DeviceOrientation orientation) override;
  void Unpin() override;
  void Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) override;
  void Hide() override;
  void AddListener(std::function<void()> action) override { m_OnClick = std::move(action); }

  // Archives loaded and not yet released (the parsed files behind the current showing).
  size_t LoadedArchiveCount() const { return archives_.size(); }

 protected:
  void LateUpdate() override;
  void OnDestroy() override;

  // The shared setup once a model is loaded: colliders and body, pivot, fit, report.
  void ActiveModel(GameObject* model, Vector2 markerSize, float scale, const DriverLoadedCallback& loaded, int n);
  void SetCenterOfMass(GameObject* model);
  void SetRotateParent(GameObject* model);
  // Both archive releases drop the parsed files; a full release is also what a stale or
  // failed step does.
  void ReleaseArchives(bool full);
  bool IsCurrent(int n) const { return m_StartShow && n == m_LoadingCount; }
  IModelGesture* Gesture() const;
  void StartShowing(const DriverEntity& entity, int& n);

  std::vector<std::shared_ptr<PreparedModel>> archives_;
  LifeToken life_ = MakeLifeToken();

 private:
  void ContinueWithArchive(std::shared_ptr<PreparedModel> archive, DriverEntity entity, DriverLoadedCallback loaded,
                           DriverErrorCallback error, int n);
  void FailStep(const std::string& message, const DriverErrorCallback& error);
  void TapCheck();
  AsyncHandle archiveLoad_;
};

}  // namespace arstage
