#pragma once
// An animator controller read from a resource: its bool parameters, its states (each with
// the scale the object takes in it) and the transitions that a bool's value triggers.
#include <memory>
#include <string>
#include <vector>

#include "engine/Result.h"

namespace arstage {

class Animator;

class AnimatorController {
 public:
  struct State {
    std::string name;
    float scale = 1;
  };
  struct Transition {
    std::string parameter;
    bool value = false;
    std::string to;
  };

  static Result<std::shared_ptr<AnimatorController>> Parse(const std::string& json, const std::string& name);
  // From Resources; a missing or malformed resource is an error naming it.
  static Result<std::shared_ptr<AnimatorController>> Load(const std::string& resource);

  // Gives the animator this controller: default bool values, the transitions, the default state.
  void ApplyTo(Animator& animator) const;

  const std::string& name() const { return name_; }
  const std::string& defaultState() const { return defaultState_; }
  const std::vector<State>& states() const { return states_; }
  const std::vector<Transition>& transitions() const { return transitions_; }
  const State* FindState(const std::string& state) const;

 private:
  std::string name_, defaultState_;
  std::vector<std::pair<std::string, bool>> bools_;
  std::vector<State> states_;
  std::vector<Transition> transitions_;
};

}  // namespace arstage
