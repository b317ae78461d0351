#pragma once
// UI state: canvases, canvas groups, graphics with screen rects, buttons, toggles, scroll
// views, an animator with named states, and the event dispatcher. Screen coordinates are
// pixels with the origin at the bottom left.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Math.h"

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
  // Screen rect; an empty rect means the whole screen.
  Rect rect;
  Rect ScreenRect() const;
 protected:
  bool WantsUpdate() const override { return false; }
};

class Image : public Graphic {
 public:
  float fillAmount = 1;
  std::string sprite;  // name of the picture asset
  std::shared_ptr<Texture2D> texture;
  bool preserveAspect = false;
};

class Text : public Graphic {
 public:
  Text() { raycastTarget = false; }
  std::string text;
  float fontSize = 36;
};

struct PointerEventData {
  Vector2 position;
  int fingerId = 0;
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

// The tints of a selectable's states. The headless engine only keeps them: screens and
// effects configure them, and tests read what a pressed control would look like.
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
 protected:
  bool WantsUpdate() const override { return false; }
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  Event<> onClick;
  void OnPointerClick(const PointerEventData& e) override;
};

class Toggle : public Selectable, public IPointerClickHandler {
 public:
  bool isOn() const { return isOn_; }
  void set_isOn(bool v);
  void SetIsOnWithoutNotify(bool v) { isOn_ = v; }
  Event<bool> onValueChanged;
  void OnPointerClick(const PointerEventData& e) override;
 private:
  bool isOn_ = false;
};

class ScrollRect : public Component {
 public:
  GameObject* content = nullptr;
  float verticalNormalizedPosition() const { return vertical_; }
  void set_verticalNormalizedPosition(float v);
  float horizontalNormalizedPosition() const { return horizontal_; }
  void set_horizontalNormalizedPosition(float v);
  Event<Vector2> onValueChanged;
 protected:
  bool WantsUpdate() const override { return false; }
 private:
  float vertical_ = 1, horizontal_ = 0;
};

// Size fitters only matter to layout, which the headless engine does not do; kept so
// screens can carry them.
class ContentSizeFitter : public Component {
 protected:
  bool WantsUpdate() const override { return false; }
};

// Named states and parameters; a state change is immediate.
class Animator : public Component {
 public:
  void Play(const std::string& state);
  const std::string& currentState() const { return state_; }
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
  bool WantsUpdate() const override { return false; }
 private:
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
 protected:
  void OnEnable() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }
};

struct UIEventSystemState {
  EventSystem* current = nullptr;
  std::map<int, std::weak_ptr<GameObject>> pressed;  // finger -> object pressed
  std::map<int, std::weak_ptr<GameObject>> hovered;  // finger -> object under it
  std::map<int, std::weak_ptr<GameObject>> colliderPressed;  // finger -> collider object pressed
};

// Called by the frame loop: delivers the frame's pointer events.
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
