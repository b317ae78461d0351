/*
 * Puts pictures into the device's gallery and raises a static event with the plugin's answer.
 * Textures, packaged files and screenshots first become a file in the album folder, while an
 * ordinary file is passed on where it lies. CallPlugin hands over path, name and album, and the
 * answer looks up the listener object by name before it reaches the events. The save calls
 * therefore begin with Ensure: without a listener the answer is dropped.
 */
#include "capture/EZGallery.h"

#include <filesystem>

#include "capture/CaptureFiles.h"
#include "drivers/render/SceneRenderer.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Resources.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/UI.h"
#include "engine/services/AtomicFile.h"
#include "engine/services/Gallery.h"
#include "engine/services/RenderToTexture.h"

namespace arstage {

namespace fs = std::filesystem;

EZGallery::~EZGallery() {
  // The constructor makes the newest component the Instance, so an older one that dies later must
  // not clear the pointers.
  if (Instance == this) {
    Instance = nullptr;
    Listener = nullptr;
  }
}

EZGallery& EZGallery::Ensure() {
  if (!Instance) {
    GameObject* listener = GameObject::Create(LISTENER_NAME);
    DontDestroyOnLoad(listener);
    // Constructing the component sets Instance, which the return below dereferences.
    listener->AddComponent<EZGallery>();
    Listener = listener;
  }
  return *Instance;
}

std::string EZGallery::AlbumFolder(const std::string& album) {
  return (fs::path(Application::persistentDataPath()) / (album.empty() ? PRODUCT_NAME : album)).string();
}

void EZGallery::CallPlugin(const std::string& path, const std::string& fileName, const std::string& album) {
  if (Application::isEditor()) return;
  auto plugin = Engine::Current()->services().Get<IGalleryPlugin>();
  // The plugin answers by name, as a native one does: a listener gone by then hears nothing.
  auto answer = [](bool ok, const std::string& result) {
    GameObject* g = GameObject::Find(LISTENER_NAME);
    EZGallery* listener = g ? g->GetComponent<EZGallery>() : nullptr;
    if (!listener) return;
    if (ok)
      listener->EZGallery_SaveFinnish(result);
    else
      listener->EZGallery_Error(result);
  };
  if (!plugin) {
    // Posted to the engine instead of called here, so the error takes the listener's path like an
    // answer from the plugin.
    Engine::Current()->Post([answer] { answer(false, "no gallery on this device"); });
    return;
  }
  plugin->Native_SaveMediaToGallery(path, fileName, album, answer);
}

void EZGallery::SaveTextureToGallery(const std::shared_ptr<Texture2D>& texture, const std::string& album) {
  Ensure();
  const std::string name = album.empty() ? PRODUCT_NAME : album;
  const std::string folder = AlbumFolder(name);
  // A folder that already exists is no error here, and the error_code keeps a real failure from
  // throwing. The folder comes before the name because the name is checked against its contents.
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string fileName = CaptureFiles::NewGalleryFileName(folder);
  const std::string path = (fs::path(folder) / fileName).string();
  Debug::Log("FinalPath : " + path);
  std::string error;
  if (!texture)
    Debug::LogError("There is no picture to save");
  else if (!CaptureFiles::WritePng(*texture, path, &error))
    Debug::LogError(error);
  CallPlugin(path, fileName, name);
}

void EZGallery::SaveMediaToGallery(const std::string& path, const std::string& album) {
  Ensure();
  const std::string name = album.empty() ? PRODUCT_NAME : album;
  // rfind from position 0 can match only at the start, so an address further inside a path does
  // not count.
  const bool web = path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0;
  const std::string packaged = Resources::Root();
  // An empty root would be a prefix of every path and make each file look packaged, so it is ruled
  // out first.
  const bool inPackage = !packaged.empty() && path.rfind(packaged, 0) == 0;
  if (web) {
    // The app's transport only posts forms; a page's picture cannot be fetched by address.
    Debug::LogError("Error :cannot download " + path + " for the gallery");
    return;
  }
  if (inPackage) {
    // Packaged files are read-only to the gallery: a copy goes to the album folder first,
    // under a name of the local time (a packaged name is not trusted as a gallery name).
    const std::string folder = AlbumFolder(name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string bytes, error;
    if (!ReadWholeFile(path, bytes)) {
      Debug::LogError("Error :cannot read " + path);
      return;
    }
    const std::string fileName = CaptureFiles::NewGalleryFileName(folder);
    const std::string copy = (fs::path(folder) / fileName).string();
    if (!WriteFileAtomically(copy, bytes, &error)) {
      Debug::LogError("Error :" + error);
      return;
    }
    CallPlugin(copy, fileName, name);
    return;
  }
  // The gallery name is the last part of the path: "/a/b/c.png" is offered as "c.png".
  CallPlugin(path, fs::path(path).filename().string(), name);
}

void EZGallery::SaveScreenShotToGallery(const std::string& album) {
  // The routine runs on the listener, which survives scene loads, so leaving the calling screen
  // does not end it.
  Ensure().StartRoutine(Ensure().CaptureScreen(album));
}

// The album is taken by value: the routine resumes at the end of the frame, when a reference to
// the caller's string could dangle.
Routine EZGallery::CaptureScreen(std::string album) {
  co_await EndOfFrame{};
  auto texture = std::make_shared<Texture2D>();
  std::string error;
  if (!RenderSceneToTexture(*texture, &error)) {
    Debug::LogError("The screen cannot be saved: " + error);
    co_return;
  }
  SaveTextureToGallery(texture, album);
}

void EZGallery::EZGallery_SaveFinnish(const std::string& result) { OnSaveFinished.Raise(result); }

void EZGallery::EZGallery_Error(const std::string& result) { OnSaveError.Raise(result); }

}  // namespace arstage
