#pragma once
// Builders of the content browser, campaign and markerless screens, and the parts of
// them the marker screen shows too.
#include <memory>
#include <string>

#include "engine/Math.h"

namespace arstage {

class GameObject;
class LoadingContent;
class MarkerController;
class Mesh;
class MarkerTransform;
class StampModeController;
class Thumbnail;
class Transform;

// "14.stamp.rally": the campaign list and a campaign's detail.
void BuildStampRallyScreen();
// "07.markerless.menu": the markerless items of the server with the detail panel.
void BuildMarkerlessMenuScreen();
// "06.markerless.camera": the markerless session.
void BuildMarkerlessCameraScreen();
// The history tab of the notice screen "09.notice", under that screen's canvas: the
// scanned markers with the detail panel. Returns the tab's root object.
GameObject* BuildHistoryTab(Transform* canvas);

// Parts of the marker screen: its stamp panel and its download overlay.
StampModeController* BuildStampPanel(Transform* canvas);
LoadingContent* BuildLoadingContent(MarkerController* controller, MarkerTransform* placement);

// The ten-unit plane the flat drivers of the camera screens show on, and putting it on a
// driver's surface.
std::shared_ptr<Mesh> MakePlaneMesh();
void UsePlane(GameObject* surface, const std::shared_ptr<Mesh>& plane);

// A list image view: the picture with its loading and failure icons.
Thumbnail* MakeThumbnail(Transform* parent, const std::string& name, Rect rect);
// The same view on an object of the caller's (a button, say).
Thumbnail* AttachThumbnail(GameObject* object, Rect rect);

}  // namespace arstage
