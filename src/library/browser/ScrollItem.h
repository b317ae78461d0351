#pragma once
// An entry of a selectable list: its background shows whether it is the selected one.
#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class ScrollItem : public Component {
 public:
  Color DeselectedColor_ = Color(0, 0, 0, 0);
  Color SelectedColor_ = Color(0, 0, 0, 0.09f);
  Image* CurrentImage_ = nullptr;  // the entry's own background

  void SetSelectColor(bool isSelected);
  bool IsSelected() const { return selected_; }

 protected:
  void OnAttached() override;
  bool WantsUpdate() const override { return false; }

 private:
  bool selected_ = false;
};

}  // namespace arstage
