#pragma once
#include <any>
#include <memory>
#include <string>
#include <vector>

namespace arstage {

// Screen parameters: an array of objects that may be null. Elements are shared, so a
// shallow copy of the array keeps referring to the same records.
using ParameterArray = std::vector<std::any>;
using ParameterList = std::shared_ptr<ParameterArray>;

inline ParameterList MakeParameters(ParameterArray items) { return std::make_shared<ParameterArray>(std::move(items)); }
inline ParameterList ShallowCopy(const ParameterList& p) { return p ? std::make_shared<ParameterArray>(*p) : nullptr; }

// One entry of the back stack.
struct SceneData {
  std::string SceneName;
  ParameterList Parameters;
  bool IsDefaultCamera = true;
};

}  // namespace arstage
