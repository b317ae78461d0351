// Drawing on offscreen renders, checked by pixels.
#include <gtest/gtest.h>

#include "ui/UiFrame.h"
