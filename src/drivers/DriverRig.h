#pragma once
// What a screen puts under its content anchor: one driver of every type, each hidden, with
// the surfaces, materials and panels it expects. The marker and markerless screens build
// this; so do the drivers' tests.
#include "drivers/AudioDriver.h"
#include "drivers/DriverSet.h"
#include "drivers/ImageDriver.h"
#include "drivers/MediaManager.h"
#include "drivers/ModelDriver.h"
#include "drivers/ObjDriver.h"
#include "drivers/TextDriver.h"
#include "drivers/VideoDriver.h"

namespace arstage {

struct DriverRig {
  VideoDriver* video = nullptr;
  ImageDriver* image = nullptr;
  ModelDriver* model = nullptr;
  ObjDriver* obj = nullptr;
  AudioDriver* audio = nullptr;
  TextDriver* text = nullptr;
  UrlDriver* url = nullptr;
  DriverSet Set() const;
};

// Panels are laid out for the current screen size.
DriverRig BuildDriverRig(Transform* anchor);

// The follow-up chooser: a dialog (with a canvas group) whose entries are buttons, and a
// close button, under the given canvas. Starts closed.
MediaManager* BuildMediaManager(Transform* canvas);

}  // namespace arstage
