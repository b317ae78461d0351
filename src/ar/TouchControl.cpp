/*
 * Each frame's touches are tested separately for a drag, a pinch and the start or end of a single
 * touch. Drag and pinch write the transform directly, while a touch's start position is kept in a
 * member until its end, which may toggle the spinner.
 */
#include "ar/TouchControl.h"

#include "engine/Input.h"
#include "engine/UI.h"
#include "ui/ActivatedScript.h"

namespace arstage {

void TouchControl::Start() {
  activate = GetComponent<ActivatedScript>();
  if (activate) activate->set_enabled(false);
}

void TouchControl::Update() {
  const auto& touches = Input::state().touches();

  if (touches.size() == 1 && touches[0].phase == TouchPhase::Moved) {
    const Vector2 d = touches[0].deltaPosition;
    const Vector3 e = transform()->eulerAngles();
    // Sideways movement turns about y and vertical movement about x: at speed 2, a drag of 10 to
    // the right lowers the y angle by 20 degrees.
    transform()->set_rotation(Quaternion::Euler(e.x - d.y * moveSpeed, e.y - d.x * moveSpeed, e.z));
  }

  if (touches.size() == 2 && (touches[0].phase == TouchPhase::Moved || touches[1].phase == TouchPhase::Moved)) {
    // Position minus the frame's movement is where the finger was before, which gives the earlier
    // spread without storing it. A spread growing from 100 to 104 at zoom speed 0.5 adds 2 to the
    // scale.
    const Vector2 a0 = touches[0].position - touches[0].deltaPosition;
    const Vector2 b0 = touches[1].position - touches[1].deltaPosition;
    const float p = (a0 - b0).Magnitude();
    const float c = (touches[0].position - touches[1].position).Magnitude();
    // The change of spread, weighted by the zoom speed, moves the scale; weighting the
    // scale itself would shrink the object on every pinch frame, whichever way it goes.
    const float s = transform()->localScale.x - (p - c) * zoomSpeed;
    transform()->localScale = {s, s, s};
  }

  if (touches.size() == 1) {
    const Touch& t = touches[0];
    if (t.phase == TouchPhase::Began && !EventSystem::IsPointerOverGameObject(t.position)) {
      startPos = t.position;
    } else if (t.phase == TouchPhase::Ended) {
      endPos = t.position;
      if (std::fabs(endPos.Magnitude() - startPos.Magnitude()) < roughDiff && activate)
        activate->set_enabled(!activate->enabled());
    }
  }
}

}  // namespace arstage
