#pragma once
#include "engine/UI.h"

namespace arstage {

// A selectable list entry: its background takes the selected or the deselected colour.
class ScrollItem : public Component {
 public:
  Color DeselectedColor_ = Color(0, 0, 0, 0);
  Color SelectedColor_ = Color(0, 0, 0, 0.09f);
  Image* CurrentImage_ = nullptr;  // the entry's own background

  void SetSelectColor(bool isSelected);
  bool IsSelected() const { return selected_; }

 protected:
  void Awake() override;
  bool WantsUpdate() const override { return false; }

 private:
  bool selected_ = false;
};

}  // namespace arstage
