/*
 * Colours an entry's background by whether it is selected, looking up the Image on its own object
 * when none is assigned.
 */
#include "library/browser/ScrollItem.h"

namespace arstage {

void ScrollItem::OnAttached() {
  if (!CurrentImage_) CurrentImage_ = GetComponent<Image>();
}

void ScrollItem::SetSelectColor(bool isSelected) {
  selected_ = isSelected;
  if (!CurrentImage_) CurrentImage_ = GetComponent<Image>();
  if (CurrentImage_) CurrentImage_->color = isSelected ? SelectedColor_ : DeselectedColor_;
}

}  // namespace arstage
