/*
 * Turns a JSON description into an animator's states, bool parameters and transitions, then
 * installs them on an Animator. Load reads the resource text and passes it to Parse, which stops
 * at the first problem it reports and hands out a controller once the checks have passed. ApplyTo
 * can therefore rely on the default state and the transition targets being known states.
 */
#include "ui/AnimatorController.h"

#include <nlohmann/json.hpp>

#include "engine/Resources.h"
#include "engine/UI.h"

namespace arstage {

Result<std::shared_ptr<AnimatorController>> AnimatorController::Parse(const std::string& json,
                                                                      const std::string& name) {
  using Json = nlohmann::json;
  // With exceptions turned off here, malformed text gives a discarded value, which the next check
  // turns into an error.
  const Json j = Json::parse(json, nullptr, false);
  auto fail = [&](const std::string& why) { return DecodeError("animator controller " + name + ": " + why); };
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  auto c = std::make_shared<AnimatorController>();
  c->name_ = name;
  if (j.contains("parameters")) {
    if (!j["parameters"].is_array()) return fail("parameters is not an array");
    for (const auto& p : j["parameters"]) {
      if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || p.value("type", "") != "bool")
        return fail("every parameter needs a name and the type bool");
      const auto& d = p.contains("default") ? p["default"] : Json(false);
      if (!d.is_boolean()) return fail("default of " + p["name"].get<std::string>() + " is not a bool");
      c->bools_.emplace_back(p["name"].get<std::string>(), d.get<bool>());
    }
  }
  if (!j.contains("states") || !j["states"].is_array() || j["states"].empty()) return fail("no states");
  for (const auto& s : j["states"]) {
    if (!s.is_object() || !s.contains("name") || !s["name"].is_string()) return fail("a state without a name");
    // A state without a scale gets 1.
    State state{s["name"].get<std::string>(), 1.0f};
    if (s.contains("scale")) {
      if (!s["scale"].is_number()) return fail("scale of " + state.name + " is not a number");
      state.scale = s["scale"].get<float>();
    }
    c->states_.push_back(state);
  }
  // The first state is the fallback; front() is valid because an empty list was refused above.
  c->defaultState_ = j.value("defaultState", c->states_.front().name);
  if (!c->FindState(c->defaultState_)) return fail("default state " + c->defaultState_ + " is not a state");
  if (j.contains("transitions")) {
    if (!j["transitions"].is_array()) return fail("transitions is not an array");
    for (const auto& t : j["transitions"]) {
      if (!t.is_object() || !t.contains("when") || !t["when"].is_string() || !t.contains("is") ||
          !t["is"].is_boolean() || !t.contains("to") || !t["to"].is_string())
        return fail("every transition needs when (a parameter), is (a bool) and to (a state)");
      Transition tr{t["when"].get<std::string>(), t["is"].get<bool>(), t["to"].get<std::string>()};
      // Checked after the states have been read, so a transition may name a state from anywhere in
      // the list.
      if (!c->FindState(tr.to)) return fail("transition to unknown state " + tr.to);
      c->transitions_.push_back(tr);
    }
  }
  return c;
}

Result<std::shared_ptr<AnimatorController>> AnimatorController::Load(const std::string& resource) {
  auto text = Resources::LoadText(resource);
  if (!text)
    return Error(Error::Kind::NotFound, "animator controller " + resource + " not found in " + Resources::Root());
  return Parse(*text, resource);
}

// The pointer refers into states_ and would dangle if that vector grew. Of two states with the
// same name, the first is found.
const AnimatorController::State* AnimatorController::FindState(const std::string& state) const {
  for (const auto& s : states_)
    if (s.name == state) return &s;
  return nullptr;
}

void AnimatorController::ApplyTo(Animator& animator) const {
  for (const auto& t : transitions_) animator.AddBoolTransition(t.parameter, t.value, t.to);
  animator.Play(defaultState_);
  for (const auto& [name, value] : bools_) animator.SetBool(name, value);
  // Setting a parameter can set off a transition added above, for example one that waits for true
  // when the default is true. Playing the default state again makes it the starting state
  // regardless.
  animator.Play(defaultState_);
}

}  // namespace arstage
