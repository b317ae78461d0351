/*
 * Assembles in code the object trees the drivers and the follow-up chooser work on. BuildDriverRig
 * creates one object per content type under the anchor, adds its components, links them to each
 * other and switches the object off, so the rig starts hidden. Set then passes the same drivers on
 * as interface pointers for picking by type. The rig holds plain pointers, so it is usable only
 * while those objects exist.
 */
#include "drivers/DriverRig.h"

#include "drivers/DriverSupport.h"
#include "engine/UIBuilder.h"

namespace arstage {

// A driver left null stays null in the set, which Pick reports as a known type without a driver.
DriverSet DriverRig::Set() const {
  DriverSet s;
  s.m_VideoDriver = video;
  s.m_ImageDriver = image;
  s.m_ModelDriver = model;
  s.m_ObjDriver = obj;
  s.m_AudioDriver = audio;
  s.m_TextDriver = text;
  s.m_UrlDriver = url;
  return s;
}

namespace {
GameObject* Surface(Transform* parent, const std::string& name, const std::shared_ptr<Mesh>& mesh) {
  GameObject* g = GameObject::Create(name, parent);
  g->AddComponent<MeshFilter>()->mesh = mesh;
  g->AddComponent<MeshRenderer>();
  return g;
}
}  // namespace

DriverRig BuildDriverRig(Transform* anchor) {
  DriverRig rig;
  const float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  // The video's front, its back and the image surface share this one mesh, so altering it in place
  // would change all three.
  auto plane = MakeSurfaceMesh();

  // Video: the front face is the driver's own mesh, the back face a child turned about the
  // picture's vertical axis, so it reads the right way round from behind.
  GameObject* video = Surface(anchor, "VideoDriver", plane);
  GameObject* back = Surface(video->transform(), "BackSide", plane);
  back->transform()->localRotation = Quaternion::Euler(0, 0, 180);
  back->AddComponent<SurfaceTapRelay>();
  rig.video = video->AddComponent<VideoDriver>();
  // The back face was built before the driver existed, so its relay can be linked only now.
  back->GetComponent<SurfaceTapRelay>()->m_Surface = rig.video;
  rig.video->Player = video->AddComponent<VideoPlayer>();
  rig.video->m_BackSide = back;
  rig.video->m_Materials = {std::make_shared<Material>(Shaders::VIDEO_REGULAR, "Video"),
                            std::make_shared<Material>(Shaders::VIDEO_ALPHA, "Video Alpha"),
                            std::make_shared<Material>(Shaders::VIDEO_CHROMA_KEY, "Video Chroma Key")};
  // Renderers are switched off separately from the object, so activating the driver's object does
  // not draw either face until they are enabled.
  video->GetComponent<MeshRenderer>()->set_enabled(false);
  back->GetComponent<MeshRenderer>()->set_enabled(false);
  video->SetActive(false);

  GameObject* image = Surface(anchor, "ImageDriver", plane);
  // ImageDriver writes its picture into this shared material and clears it in Hide, so each rig
  // needs its own instance; two rigs sharing one would show and lose the same picture.
  auto imageMaterial = std::make_shared<Material>(Shaders::IMAGE, "Image");
  imageMaterial->SetFloat("_Cull", 0);
  image->GetComponent<MeshRenderer>()->sharedMaterial = imageMaterial;
  rig.image = image->AddComponent<ImageDriver>();
  image->SetActive(false);

  GameObject* model = GameObject::Create("ModelDriver", anchor);
  rig.model = model->AddComponent<ModelDriver>();
  model->SetActive(false);

  GameObject* obj = GameObject::Create("ObjDriver", anchor);
  rig.obj = obj->AddComponent<ObjDriver>();
  rig.obj->m_DefaultMaterial = std::make_shared<Material>(Shaders::STANDARD, "Obj Default");
  obj->SetActive(false);

  // Audio: panel (first child, with its group) > background, the visual element (second
  // child), and the button over the panel.
  GameObject* audio = GameObject::Create("AudioDriver", anchor);
  rig.audio = audio->AddComponent<AudioDriver>();
  rig.audio->m_AudioSource = audio->AddComponent<AudioSourceComponent>();
  // The player looks up its source with GetComponent on its own object, so both must sit here;
  // otherwise its fades would find no source and end at once.
  rig.audio->m_AudioPlayer = audio->AddComponent<AudioPlayer>();
  GameObject* panel = GameObject::Create("Panel", audio->transform());
  panel->AddComponent<CanvasGroup>()->alpha = 0;
  Rect panelRect{sw * 0.25f, sh * 0.1f, sw * 0.5f, sh * 0.1f};
  Image* bg = ui::MakeImage(panel->transform(), "Background", panelRect, false);
  bg->color = Color(0, 0, 0, 0.6f);
  // Must be created right after the background, because the driver finds it by child position. On
  // a 1000 x 2000 screen the panel is 500 x 200 at (250, 200) and this is a 120-pixel square at
  // (275, 240), centred vertically.
  Image* visual = ui::MakeImage(panel->transform(), "Visual",
                                Rect{panelRect.x + panelRect.width * 0.05f, panelRect.y + panelRect.height * 0.2f,
                                     panelRect.height * 0.6f, panelRect.height * 0.6f},
                                false);
  visual->color = Color(1, 1, 1, 1);
  visual->gameObject()->SetActive(false);
  rig.audio->m_BtnClick = ui::MakeButton(panel->transform(), "Button", panelRect, "");
  // The button covers the whole panel, so its image is fully transparent to leave the elements
  // beneath visible.
  rig.audio->m_BtnClick->GetComponent<Image>()->color = Color(1, 1, 1, 0);
  // The handler copies the driver pointer; rig is a local, and a reference to it would dangle
  // after the return.
  AudioDriver* audioDriver = rig.audio;
  rig.audio->m_BtnClick->onClick.Add([audioDriver] { audioDriver->Click(); });
  audio->SetActive(false);

  // Text: the driver's group, a scroll view with the text, and the next button.
  GameObject* text = GameObject::Create("TextDriver", anchor);
  text->AddComponent<CanvasGroup>()->alpha = 0;
  rig.text = text->AddComponent<TextDriver>();
  Rect textRect{sw * 0.08f, sh * 0.2f, sw * 0.84f, sh * 0.6f};
  Image* scrollBg = ui::MakeImage(text->transform(), "Scroll", textRect, true);
  scrollBg->color = Color(1, 1, 1, 0.85f);
  rig.text->m_Rect = scrollBg->gameObject()->AddComponent<ScrollRect>();
  rig.text->m_TextArea = ui::MakeText(scrollBg->transform(), "Text", "", textRect);
  rig.text->m_TextArea->color = Color::Black();
  rig.text->m_Rect->content = rig.text->m_TextArea->gameObject();
  // Parented to the driver's object rather than the scroll view, so it does not scroll with the
  // text. Its right edge lines up with the text area's: at width 1000 both end at 920.
  rig.text->m_BtnClick = ui::MakeButton(
      text->transform(), "Next",
      Rect{textRect.x + textRect.width - sw * 0.25f, textRect.y - sh * 0.07f, sw * 0.25f, sh * 0.06f}, "Next");
  TextDriver* textDriver = rig.text;
  rig.text->m_BtnClick->onClick.Add([textDriver] { textDriver->Click(); });
  text->SetActive(false);

  GameObject* url = GameObject::Create("UrlDriver", anchor);
  rig.url = url->AddComponent<UrlDriver>();
  url->SetActive(false);
  return rig;
}

MediaManager* BuildMediaManager(Transform* canvas) {
  const float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  GameObject* root = GameObject::Create("MediaManager", canvas);
  auto* manager = root->AddComponent<MediaManager>();
  GameObject* dialog = GameObject::Create("MediaDialog", root->transform());
  auto* group = dialog->AddComponent<CanvasGroup>();
  group->alpha = 0;
  group->blocksRaycasts = false;
  manager->m_Dialog = dialog->AddComponent<PopupScreenLayout>();
  Image* frame = ui::MakeImage(dialog->transform(), "Frame", Rect{sw * 0.1f, sh * 0.25f, sw * 0.8f, sh * 0.5f}, true);
  frame->color = Color(1, 1, 1, 0.95f);
  manager->m_Parent = GameObject::Create("Choices", dialog->transform())->transform();
  // Both sides come from the screen width, which keeps the button square at any aspect ratio.
  manager->m_BtnClose =
      ui::MakeButton(dialog->transform(), "Close", Rect{sw * 0.78f, sh * 0.7f, sw * 0.1f, sw * 0.1f}, "x");
  // One entry per choice, stacked from the top of the frame.
  Transform* parent = manager->m_Parent;
  // Captures by value because the manager keeps this function and calls it after the builder has
  // returned.
  manager->m_MediaChoise = [parent, sw, sh] {
    // Counted before the new button is added, so the first entry gets 0. At height 2000 entries
    // start at 1300, 1160, 1020 and so on, each 120 tall with a gap of 20. Entries still under the
    // parent push new ones further down.
    int index = static_cast<int>(parent->childCount());
    Rect r{sw * 0.15f, sh * 0.65f - index * sh * 0.07f, sw * 0.6f, sh * 0.06f};
    return ui::MakeButton(parent, "MediaChoise", r, "")->gameObject();
  };
  // Only the dialog is switched off; the root stays as it is, so the manager's own object is not
  // disabled with it.
  dialog->SetActive(false);
  return manager;
}

}  // namespace arstage
