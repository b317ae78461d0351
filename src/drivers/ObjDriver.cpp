/*
 * Turns a zipped OBJ archive into a model through a chain of steps. Show reuses an unpack folder
 * or has ReadArchive and Extract fill one; LoadStep, ModelLoad, OnObjLoaded and FinishLoad then
 * parse the model, add one picture and hand it to ActiveModel. Reading, unpacking, parsing and
 * decoding run on workers, and their results come back in callbacks. The showing number n travels
 * along the chain, and a callback that finds it outdated drops its result. pending_ tracks a model
 * that is built but not yet activated, so that a new Show or Teardown can destroy it.
 */
#include "drivers/ObjDriver.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "drivers/DriverPose.h"
#include "drivers/DriverSupport.h"
#include "drivers/MainThreadDispatcher.h"
#include "drivers/MediaBridge.h"
#include "engine/Debug.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/services/ZipExtractor.h"

namespace arstage {

namespace fs = std::filesystem;

namespace {
// Resource forks that macOS archivers add ("__MACOSX/", "._name"): never a model or a picture.
bool IsResourceFork(const fs::path& p) {
  return p.filename().string().rfind("._", 0) == 0 || p.filename() == "__MACOSX";
}

// The match is case-sensitive, so "Car.OBJ" does not count, and the length must exceed four, so a
// file named just ".obj" is passed over.
bool IsObjName(const fs::path& p) {
  std::string name = p.filename().string();
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".obj") == 0 && !IsResourceFork(p);
}

// Errors go into ec instead of being thrown: a missing or unreadable folder gives an empty list,
// and a failed step ends the walk with what was found so far.
std::vector<std::string> ObjFilesIn(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && IsObjName(it->path())) out.push_back(it->path().string());
  return out;
}

void SetLayerRecursively(GameObject* g, int layer) {
  g->layer = layer;
  for (size_t i = 0; i < g->transform()->childCount(); ++i)
    SetLayerRecursively(g->transform()->GetChild(i)->gameObject(), layer);
}

void RemoveFolder(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) Debug::LogWarning("Could not delete " + folder + ": " + ec.message());
}
}  // namespace

// Show calls this before touching the disk, and the exception ends up in its error callback. A
// missing code counts as empty and is refused, since joining it would name the archive's own
// directory. With an archive at "cache/a.zip" and the code "m1" the result is "cache/m1".
std::string ObjDriver::UnpackFolder(const DriverEntity& entity) {
  const std::string code = RequireData(entity).ContentCode.value_or("");
  // The code comes from the server and becomes a folder that may be deleted whole: it must
  // name one folder beside the archive and nothing else.
  bool safe = !code.empty() && code != "." && code != ".." && code.size() <= 255 &&
              code.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
  if (!safe) throw std::runtime_error("Content code \"" + code + "\" cannot name an unpack folder");
  return (fs::path(entity.Path).parent_path() / code).string();
}

bool ObjDriver::HasObjFile(const std::string& folder) {
  if (!ObjFilesIn(folder).empty()) return true;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && !IsResourceFork(it->path()) && !ObjFilesIn(it->path()).empty()) return true;
  return false;
}

std::vector<std::string> ObjDriver::ObjFiles(const std::string& folder) { return ObjFilesIn(folder); }

std::vector<std::string> ObjDriver::ImageFiles(const std::string& folder) {
  static const std::string kPattern = "*.jpg,*.jpeg,*.png";
  std::vector<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // A resource-fork directory is not descended into, so ordinary-looking names inside "__MACOSX"
    // stay out as well; a fork file is just passed over.
    if (IsResourceFork(it->path())) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (kPattern.find(ext) != std::string::npos) out.push_back(it->path().string());
  }
  return out;
}

// Decides between reusing and unpacking. With entity.IsLocal set, a folder that holds a model is
// loaded at once; with IsLocal false even a complete folder is deleted and filled again from the
// archive. Exceptions thrown in here, such as a refused content code, reach the error callback.
void ObjDriver::Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) {
  try {
    int n = 0;
    StartShowing(entity, n);
    // A model of an earlier showing still waiting for its picture goes now.
    if (auto old = pending_.lock()) Destroy(old.get());
    pending_.reset();
    const std::string folder = UnpackFolder(entity);
    std::error_code ec;
    // Done before the reuse check, so that an unpack folder without a model counts as absent
    // there.
    if (fs::exists(folder, ec) && !HasObjFile(folder)) RemoveFolder(folder);
    // Callbacks keep only a weak reference to life_ and test it before using the captured this, so
    // they do nothing once the driver is gone.
    WeakLife alive = life_;
    LoadModelAction_ = [this, alive, entity, folder, loaded, error, n] {
      if (alive.lock()) LoadStep(entity, folder, loaded, error, n);
    };
    if (entity.IsLocal && fs::exists(folder, ec)) {
      LoadModelAction_();
      return;
    }
    if (fs::exists(folder, ec)) RemoveFolder(folder);
    ReadArchive(entity, folder, error, n);
  } catch (const std::exception& e) {
    if (error) error(e.what());
  }
}

void ObjDriver::ReadArchive(const DriverEntity& entity, std::string folder, DriverErrorCallback error, int n) {
  WeakLife alive = life_;
  const std::string url = FileUrl(entity.Path);
  ZipFileDisposable_.Dispose();
  ZipFileDisposable_ = RunOnWorker<std::vector<uint8_t>>(
      [url](const std::atomic<bool>&) {
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadAllBytes(url, bytes, &why)) throw std::runtime_error(why);
        return bytes;
      },
      [this, alive, folder, error, n](std::vector<uint8_t> bytes) {
        if (!alive.lock() || !IsCurrent(n)) return;
        Extract(std::move(bytes), folder, error, n);
      },
      [this, alive, error, n](const std::string& message) {
        if (!alive.lock() || !IsCurrent(n)) return;
        // The archive cannot be read: report it, or the loading indicator would stay.
        Debug::LogError("Zip file cannot be read: " + message);
        if (error) error(message);
      });
}

void ObjDriver::Extract(std::vector<uint8_t> bytes, std::string folder, DriverErrorCallback error, int n) {
  WeakLife alive = life_;
  ZipTask_.Dispose();
  try {
    auto data = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    ZipExtractOptions options;
    options.maxTotalBytes = m_MaxUnpackedBytes;
    options.maxEntries = m_MaxEntries;
    ZipTask_ = RunOnWorker<int>(
        [data, folder, options](const std::atomic<bool>& cancel) mutable {
          // Checked whole before anything is written, written beside the folder and renamed
          // into place: a refused or broken archive leaves no half-unpacked model.
          options.cancel = &cancel;
          ZipExtractResult r = ExtractZipBytes(*data, folder, options);
          if (!r.ok) throw std::runtime_error(r.error);
          return 0;
        },
        [this, alive, n](int) {
          if (!alive.lock() || !IsCurrent(n)) return;
          // Runs a copy, so the closure stays alive even if a callback inside it leads to
          // Teardown, which clears the member.
          if (auto action = LoadModelAction_) action();
        },
        [this, alive, error, n](const std::string& message) {
          if (!alive.lock() || !IsCurrent(n)) return;
          Debug::LogError("Zip file cannot be unpacked: " + message);
          if (error) error(message);
        });
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Zip worker could not start: ") + e.what());
    if (error) error("Zip File Error");
  }
}

// The first listed file wins for both model and picture. Listing order is up to the file system,
// so with several .obj files in the archive the choice can differ between devices.
void ObjDriver::LoadStep(const DriverEntity& entity, const std::string& folder, const DriverLoadedCallback& loaded,
                         const DriverErrorCallback& error, int n) {
  try {
    std::vector<std::string> objs = ObjFiles(folder);
    std::vector<std::string> images = ImageFiles(folder);
    if (objs.empty()) {
      RemoveFolder(folder);
      if (error) error("No Obj data found");
      return;
    }
    std::optional<std::string> image;
    if (!images.empty()) image = images.front();
    ModelLoad(entity, objs.front(), image, loaded, error, n);
  } catch (const std::exception& e) {
    if (error) error(e.what());
  }
}

// A parse failure has two ways back: a null model goes through the success callback and is
// reported by OnObjLoaded, while an exception goes to the last callback. For a current showing
// both end in the same "Obj cannot be read".
void ObjDriver::ModelLoad(const DriverEntity& entity, const std::string& objPath, std::optional<std::string> imagePath,
                          const DriverLoadedCallback& loaded, const DriverErrorCallback& error, int n) {
  AssetLoader_ = std::make_shared<int>(n);
  WeakLife alive = life_;
  const ModelLimits limits = m_Limits;
  try {
    RunOnWorker<std::shared_ptr<PreparedModel>>(
        [objPath, limits](const std::atomic<bool>&) -> std::shared_ptr<PreparedModel> {
          std::string why;
          auto model = PrepareCombinedObj(objPath, limits, &why);
          // The loader hands over no object; why goes to the log.
          if (!model) Debug::LogError("[OBJ] " + why);
          return model;
        },
        [this, alive, entity, imagePath, loaded, error, n](std::shared_ptr<PreparedModel> prepared) {
          if (alive.lock()) OnObjLoaded(std::move(prepared), entity, imagePath, loaded, error, n);
        },
        [this, alive, error, n](const std::string& message) {
          if (!alive.lock() || !IsCurrent(n)) return;
          Debug::LogError("[OBJ] " + message);
          if (error) error("Obj cannot be read");
        });
  } catch (const std::exception& e) {
    if (error) error(e.what());
  }
}

// Callers must return at once when this gives true, since obj is then destroyed. obj may be null,
// which happens when parsing failed for an outdated showing.
bool ObjDriver::DisposeIfStale(GameObject* obj, int n) {
  if (IsCurrent(n)) return false;
  Debug::Log("[OBJ] Dispose obj before new load");
  if (obj) Destroy(obj);
  return true;
}

// Builds the scene object, then either finishes at once or waits for the picture. The model
// already hangs under the driver's transform while its picture loads, so a failure from there on
// has to destroy it before reporting.
void ObjDriver::OnObjLoaded(std::shared_ptr<PreparedModel> prepared, DriverEntity entity,
                            std::optional<std::string> imagePath, DriverLoadedCallback loaded,
                            DriverErrorCallback error, int n) {
  GameObject* obj = prepared ? InstantiateModel(*prepared, transform()) : nullptr;
  if (DisposeIfStale(obj, n)) return;
  std::vector<Renderer*> renderers = obj ? obj->GetComponentsInChildren<Renderer>(true) : std::vector<Renderer*>{};
  if (!obj || renderers.empty()) {
    if (obj) Destroy(obj);
    if (error) error("Obj cannot be read");
    return;
  }
  // From here on a new Show, Hide or the driver's destruction can find the half-finished model and
  // destroy it; the weak reference does not keep it alive.
  pending_ = obj->weak();
  if (!m_DefaultMaterial) m_DefaultMaterial = std::make_shared<Material>(Shaders::STANDARD, "Default");
  renderers.front()->sharedMaterial = m_DefaultMaterial;
  if (!imagePath) {
    // The material is shared by successive models, so the picture of an earlier one would show on
    // this one if it were not cleared.
    m_DefaultMaterial->mainTexture = nullptr;
    FinishLoad(obj, entity, loaded, n);
    return;
  }
  WeakLife alive = life_;
  // The picture callbacks hold the model weakly: it may be destroyed while decoding runs, and then
  // they return without reporting anything.
  std::weak_ptr<GameObject> weakObj = obj->weak();
  const std::string url = FileUrl(*imagePath);
  const int maxSide = m_Limits.maxTextureSide;
  ImgFileDisposeable_.Dispose();
  try {
    ImgFileDisposeable_ = RunOnWorker<std::shared_ptr<Texture2D>>(
        [url, maxSide](const std::atomic<bool>&) {
          std::vector<uint8_t> bytes;
          std::string why;
          if (!ReadAllBytes(url, bytes, &why)) throw std::runtime_error(why);
          DecodedPicture picture;
          if (!DecodePictureBytes(bytes, picture, &why, maxSide)) throw std::runtime_error(url + ": " + why);
          return MakeTexture(std::move(picture), url);
        },
        [this, alive, weakObj, entity, loaded, n](std::shared_ptr<Texture2D> texture) {
          auto o = weakObj.lock();
          if (!alive.lock() || !o || o->destroyed()) return;
          if (DisposeIfStale(o.get(), n)) return;
          m_DefaultMaterial->mainTexture = std::move(texture);
          FinishLoad(o.get(), entity, loaded, n);
        },
        [this, alive, weakObj, error, n](const std::string& message) {
          auto o = weakObj.lock();
          if (!alive.lock() || !o || o->destroyed()) return;
          if (DisposeIfStale(o.get(), n)) return;
          // The picture cannot be read: report it rather than leave the model half made.
          Debug::LogError("[OBJ] Texture cannot be read: " + message);
          Destroy(o.get());
          if (error) error(message);
        });
  } catch (const std::exception& e) {
    Destroy(obj);
    if (error) error(e.what());
  }
}

// Sets the layer and leaves activation to the dispatcher's queue. The showing can end between
// queuing and running, so life, object and n are all checked again there.
void ObjDriver::FinishLoad(GameObject* obj, const DriverEntity& entity, const DriverLoadedCallback& loaded, int n) {
  if (DisposeIfStale(obj, n)) return;
  SetLayerRecursively(gameObject(), LAYER);
  WeakLife alive = life_;
  std::weak_ptr<GameObject> weakObj = obj->weak();
  const Vector2 markerSize = entity.MarkerSize;
  const float scale = entity.Data->Scale;
  MainThreadDispatcher::Instance().Enqueue([this, alive, weakObj, markerSize, scale, loaded, n] {
    auto o = weakObj.lock();
    if (!alive.lock() || !o || o->destroyed()) return;
    if (DisposeIfStale(o.get(), n)) return;
    // Cleared before activation, because a later Show destroys whatever pending_ still points at,
    // and that must not be the activated model.
    pending_.reset();
    ActiveModel(o.get(), markerSize, scale, loaded, n);
  });
}

// Can run when nothing was ever shown: the weak pointer then locks to null and no object is
// destroyed. Dropping the stored action also frees the callbacks and the entity copy it captured.
void ObjDriver::Teardown() {
  AssetLoader_.reset();
  LoadModelAction_ = nullptr;
  m_StartShow = false;
  ZipFileDisposable_.Dispose();
  ImgFileDisposeable_.Dispose();
  // Asks the extraction to stop; its temporary folder goes with it.
  ZipTask_.Dispose();
  if (auto old = pending_.lock()) Destroy(old.get());
  pending_.reset();
}

void ObjDriver::Hide() {
  ModelDriver::Hide();
  Teardown();
}

void ObjDriver::OnDestroy() {
  ModelDriver::OnDestroy();
  Teardown();
}

}  // namespace arstage
