#pragma once
// The UI: canvases, canvas groups, graphics (images, raw images, texts) laid out by rect
// transforms, buttons, toggles, scroll views with drag and inertia, an animator with
// named states and their motions, and the event dispatcher with clicks and drags.
// Screen coordinates are pixels with the origin at the bottom left.
//
// A graphic with a RectTransform is laid out (engine/RectTransform.h); one without keeps
// the absolute screen rect in `rect` (an empty rect is the whole screen).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/AnimationCurve.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/RectTransform.h"
#include "engine/UILayout.h"
#include "engine/UIText.h"

namespace arstage {

class Engine;
struct PointerEvent;

// An RGBA8 picture in memory (camera frames, loaded images, video frames, captures).
struct Texture2D {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // width * height * 4, rows top to bottom (as decoders give them)
  std::string name;
  // Grows whenever the pixels change (a new video frame), so a renderer uploads again.
  uint64_t version = 0;
};

class Canvas : public Component {
 public:
  int sortingOrder = 0;
  // Lays out every canvas now (the frame does it before input and before drawing).
  static void ForceUpdateCanvases();

 protected:
  bool WantsUpdate() const override { return false; }
};

class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;

 protected:
  bool WantsUpdate() const override { return false; }
};

class Graphic : public Component {
 public:
  Color color = Color::White();
  bool raycastTarget = true;
  // Absolute screen rect of a graphic without a RectTransform; empty: the whole screen.
  Rect rect;
  // Where the graphic is on screen (pixels, origin bottom-left).
  Rect ScreenRect() const;
  // Its layout: the map to the screen and its rect size (a legacy rect maps 1:1).
  UiNode Node() const;
  // Its rect in canvas units (the legacy rect's size for graphics without a layout).
  Vector2 Size() const;
  bool HasLayout() const { return uilayout::RectOf(gameObject()) != nullptr; }

 protected:
  bool WantsUpdate() const override { return false; }
};

class Image : public Graphic {
 public:
  enum class Type { Simple, Sliced, Filled };
  enum class FillMethod { Horizontal, Vertical };
  float fillAmount = 1;
  std::string sprite;  // name of the picture asset (built-in shapes: see UIDraw.h)
  std::shared_ptr<Texture2D> texture;
  bool preserveAspect = false;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  int fillOrigin = 0;  // horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top
  // Sliced: the picture's borders in its pixels (left, bottom, right, top), kept unscaled
  // at one canvas unit per pixel times borderScale while the middle stretches.
  Vector4 border{};
  float borderScale = 1;
  // A rectangle with rounded corners (canvas units), drawn without a picture.
  float cornerRadius = 0;
  // An outline inside the edge (canvas units) in its own colour; 0: none.
  float outlineWidth = 0;
  Color outlineColor = Color::Clear();
  // The picture's natural size in canvas units (0 without a picture).
  Vector2 NativeSize() const;
};

// A texture shown as it is, through a part of it (uvRect, 0..1 from the bottom-left).
class RawImage : public Graphic {
 public:
  std::shared_ptr<Texture2D> texture;
  Rect uvRect{0, 0, 1, 1};
};

class Text : public Graphic {
 public:
  Text() { raycastTarget = false; }
  std::string text;
  float fontSize = 36;
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  bool ellipsis = false;  // a text cut by its rect ends with an ellipsis
  float lineSpacing = 1;
  int maxLines = 0;

  TextSettings Settings() const;
  // Measured with the engine's font service: the unwrapped width, and the height wrapped
  // to the text's own width.
  float preferredWidth() const;
  float preferredHeight() const;
  // The layout in the text's rect (cached until the text, its settings or size change).
  const TextLayout& GetLayout() const;
  // The same text laid out in a box of another size (what a fitter asks).
  float PreferredHeightForWidth(float width) const;

 private:
  mutable std::optional<TextLayout> layout_;
  mutable std::string layoutText_;
  mutable TextSettings layoutSettings_;
  mutable Vector2 layoutBox_{-1, -1};
  mutable const IFontService* layoutFonts_ = nullptr;
};

struct PointerEventData {
  Vector2 position;
  int fingerId = 0;
  Vector2 pressPosition;  // where the finger went down
  Vector2 delta;          // movement since the last event of this finger
  bool dragging = false;
};

class IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(const PointerEventData& e) = 0;
};
class IPointerDownHandler {
 public:
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(const PointerEventData& e) = 0;
};
class IPointerUpHandler {
 public:
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(const PointerEventData& e) = 0;
};
// A finger enters an object when it goes down on it or moves onto it, and exits when it
// moves off it. Lifting a finger is not an exit.
class IPointerEnterHandler {
 public:
  virtual ~IPointerEnterHandler() = default;
  virtual void OnPointerEnter(const PointerEventData& e) = 0;
};
class IPointerExitHandler {
 public:
  virtual ~IPointerExitHandler() = default;
  virtual void OnPointerExit(const PointerEventData& e) = 0;
};

// Drags: the first object up from the pressed one with a drag handler gets the drag once
// the finger has moved past the drag threshold; the press then no longer clicks.
class IInitializePotentialDragHandler {
 public:
  virtual ~IInitializePotentialDragHandler() = default;
  virtual void OnInitializePotentialDrag(const PointerEventData& e) = 0;
};
class IBeginDragHandler {
 public:
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(const PointerEventData& e) = 0;
};
class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnDrag(const PointerEventData& e) = 0;
};
class IEndDragHandler {
 public:
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(const PointerEventData& e) = 0;
};

// The tints of a selectable's states, multiplied into its target graphic's colour when it
// is drawn.
struct ColorBlock {
  Color normalColor = Color::White();
  Color highlightedColor = Color::FromBytes(245, 245, 245);
  Color pressedColor = Color::FromBytes(200, 200, 200);
  Color selectedColor = Color::FromBytes(245, 245, 245);
  Color disabledColor = Color::FromBytes(200, 200, 200, 128);
  float colorMultiplier = 1;
  float fadeDuration = 0.1f;
};

class Selectable : public Component {
 public:
  enum class Transition { None, ColorTint, SpriteSwap, Animation };
  bool interactable = true;
  Transition transition = Transition::ColorTint;
  ColorBlock colors;
  Graphic* targetGraphic = nullptr;  // the graphic the tints apply to (usually its own image)
  // Interactable, enabled, active, and no enclosing canvas group forbids it.
  bool IsInteractable() const;
  // A finger is down on it and still over it.
  bool IsPressed() const;
  // The tint of its current state (white without a colour transition).
  Color CurrentTint() const;
  // The graphic the tints apply to: targetGraphic, or the graphic on its own object.
  Graphic* TintedGraphic() const;

 protected:
  bool WantsUpdate() const override { return false; }
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  Event<> onClick;
  void OnPointerClick(const PointerEventData& e) override;
};

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler {
 public:
  bool isOn() const { return isOn_; }
  void set_isOn(bool v);
  void SetIsOnWithoutNotify(bool v);
  Event<bool> onValueChanged;
  void OnPointerClick(const PointerEventData& e) override;
  // Shown while on (a check mark, a knob's "on" colour); optional.
  Graphic* graphic = nullptr;
  // Toggles of one group: turning one on turns the others off.
  ToggleGroup* group = nullptr;

 private:
  bool isOn_ = false;
};

class ToggleGroup : public Component {
 public:
  bool allowSwitchOff = false;
  std::vector<Toggle*> toggles;
  void NotifyToggleOn(Toggle* t);

 protected:
  bool WantsUpdate() const override { return false; }
};

// A scroll view: the content moves under the viewport as a finger drags it, keeps moving
// after a fling (inertia, slowing by decelerationRate per second) and springs back when
// pulled past an edge (elastic). Positions are the content's anchored position, in canvas
// units. Without content (or content that fits) the normalised positions are only kept.
class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
 public:
  enum class MovementType { Unrestricted, Elastic, Clamped };
  GameObject* content = nullptr;
  GameObject* viewport = nullptr;  // null: its own object
  bool horizontal = false;
  bool vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;  // seconds to spring back
  bool inertia = true;
  float decelerationRate = 0.135f;  // velocity kept after one second
  Vector2 velocity{};

  float verticalNormalizedPosition() const;
  void set_verticalNormalizedPosition(float v);
  float horizontalNormalizedPosition() const;
  void set_horizontalNormalizedPosition(float v);
  Event<Vector2> onValueChanged;
  bool dragging() const { return dragging_; }
  // Stops a fling.
  void StopMovement() { velocity = {}; }

  // Content and viewport bounds in the viewport's space (canvas units).
  struct Bounds2 {
    Vector2 min, max;
    Vector2 size() const { return max - min; }
  };
  Bounds2 ViewBounds() const;
  Bounds2 ContentBounds() const;

  void OnInitializePotentialDrag(const PointerEventData& e) override;
  void OnBeginDrag(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void OnEndDrag(const PointerEventData& e) override;

 protected:
  void LateUpdate() override;

 private:
  RectTransform* ContentRect() const;
  Vector2 LocalCursor(Vector2 screen) const;
  Vector2 CalculateOffset(Vector2 delta) const;
  void SetContentPosition(Vector2 p);
  void SetNormalized(float v, int axis);
  float Normalized(int axis) const;
  float vertical_ = 1, horizontal_ = 0;
  bool dragging_ = false;
  int dragFinger_ = -1;
  Vector2 pointerStart_{}, contentStart_{}, prevPosition_{};
  bool hasPrev_ = false;
};

// One motion of an animator state: a property of the animator's object (or of a child
// found by a '/' path) following a curve over the state's time.
struct AnimationTrack {
  enum class Property { PositionX, PositionY, ScaleX, ScaleY, ScaleXY, RotationZ, Alpha, ColorAlpha };
  std::string path;  // empty: the animator's own object
  Property property = Property::PositionX;
  AnimationCurve curve;
};
struct AnimationClip {
  std::vector<AnimationTrack> tracks;
  float Length() const;
};

// Named states and parameters. A state with a clip plays its motion over time (from its
// start, or jumping to its end); a state without one changes nothing visible.
class Animator : public Component {
 public:
  void Play(const std::string& state);
  // Plays the state's motion from normalised time t (1: straight to its end).
  void Play(const std::string& state, float normalizedTime);
  const std::string& currentState() const { return state_; }
  void SetStateClip(const std::string& state, AnimationClip clip);
  bool IsPlaying() const { return playing_; }
  float speed = 1;
  void SetBool(const std::string& name, bool v);
  bool GetBool(const std::string& name) const;
  void SetTrigger(const std::string& name);
  bool ConsumeTrigger(const std::string& name);
  void SetFloat(const std::string& name, float v) { floats_[name] = v; }
  float GetFloat(const std::string& name) const;
  // Optional rules: when a bool parameter takes a value, go to a state.
  void AddBoolTransition(const std::string& param, bool value, const std::string& state);
  Event<const std::string&> onStateEntered;

 protected:
  void Update() override;

 private:
  void Apply(const AnimationClip& clip, float time);
  std::map<std::string, AnimationClip> clips_;
  bool playing_ = false;
  float time_ = 0;
  std::string state_;
  std::map<std::string, bool> bools_;
  std::map<std::string, float> floats_;
  std::map<std::string, int> triggers_;
  struct Rule {
    std::string param;
    bool value;
    std::string state;
  };
  std::vector<Rule> rules_;
};

// The UI event dispatcher. While it is off, pointer events reach nothing.
class EventSystem : public Component {
 public:
  static EventSystem* current();
  // The topmost raycast target under the point, or null.
  static GameObject* RaycastTop(Vector2 screenPoint);
  static bool IsPointerOverGameObject(Vector2 screenPoint) { return RaycastTop(screenPoint) != nullptr; }
  // The selected UI element: the interactable selectable a finger last pressed. It stays
  // selected after the release (a button keeps it after its click) until a press lands on
  // anything else or on nothing, or the dispatcher is switched off. Null when nothing is
  // selected or the selected object has been destroyed.
  static GameObject* currentSelectedGameObject();
  static void SetSelectedGameObject(GameObject* selected);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }
};

struct UIEventSystemState {
  EventSystem* current = nullptr;
  std::map<int, std::weak_ptr<GameObject>> pressed;          // finger -> object pressed
  std::map<int, std::weak_ptr<GameObject>> hovered;          // finger -> object under it
  std::map<int, std::weak_ptr<GameObject>> colliderPressed;  // finger -> collider object pressed
  std::weak_ptr<GameObject> selected;                        // see EventSystem::currentSelectedGameObject
  struct Finger {
    Vector2 pressPosition, lastPosition;
    std::weak_ptr<GameObject> drag;  // the object with the drag handler
    bool dragging = false;
    bool eligibleForClick = true;
  };
  std::map<int, Finger> fingers;
  // Movement (screen pixels) before a press turns into a drag; 0: from the screen size.
  float dragThreshold = 0;
};

// Called by the frame loop: lays out the canvases, then delivers the frame's pointer events.
void DispatchUIInput(Engine& engine);

// The translated text of a term on a sibling text; refreshed when enabled and when the
// language changes.
class Localize : public Component {
 public:
  std::string Term;
  void OnLocalize(bool force = true);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  bool WantsUpdate() const override { return false; }

 private:
  Subscription sub_;
};

// Translation through the current engine's localisation service. A missing term logs a
// warning and shows the key itself.
struct LocalizationManager {
  static std::string GetTranslation(const std::string& term);
  static std::vector<std::string> GetTermsList(const std::string& category);
  static std::string CurrentLanguage();
  static std::string CurrentLanguageCode();
  static bool SetCurrentLanguage(const std::string& language);
  static std::vector<std::string> GetAllLanguages();
};

// Screen facts of the current run.
struct Screen {
  static int width();
  static int height();
  static void SetResolution(int w, int h);
  static Rect safeArea();
  static void SetSafeArea(Rect r);
};

}  // namespace arstage
