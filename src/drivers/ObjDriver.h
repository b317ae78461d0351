#pragma once
// Shows a zipped Wavefront OBJ model ("obj" content). The archive is unpacked on a worker
// thread into the folder named after the content code beside the downloaded file; the
// folder stays and is reused by later showings of the same cached file.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/ModelDriver.h"
#include "engine/Mesh.h"

namespace arstage {

class ObjDriver : public ModelDriver {
 public:
  // Scene-supplied: the material every OBJ model gets.
  std::shared_ptr<Material> m_DefaultMaterial;
  // An archive that would unpack past these is refused whole (zip bombs).
  uint64_t m_MaxUnpackedBytes = 1ull << 30;
  uint64_t m_MaxEntries = 20000;

  // The render layer of OBJ models ("ObjDriver" in the project's layer settings).
  static constexpr const char* LAYER_NAME = "ObjDriver";
  static constexpr int LAYER = 8;

  void Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) override;
  void Hide() override;

  // The unpack folder: the directory of the archive joined with the content code. Throws
  // when the code could name anything but one folder there.
  static std::string UnpackFolder(const DriverEntity& entity);
  // "*.obj" directly in the folder, then directly in each immediate subfolder.
  static bool HasObjFile(const std::string& folder);
  // "*.obj" directly in the folder, in listing order.
  static std::vector<std::string> ObjFiles(const std::string& folder);
  // Picture candidates anywhere below the folder: files whose lower-case extension (with
  // its dot) occurs in "*.jpg,*.jpeg,*.png", which takes files without an extension too.
  static std::vector<std::string> ImageFiles(const std::string& folder);

 protected:
  void OnDestroy() override;

 private:
  void ReadArchive(const DriverEntity& entity, std::string folder, DriverErrorCallback error, int n);
  void Extract(std::vector<uint8_t> bytes, std::string folder, DriverErrorCallback error, int n);
  void LoadStep(const DriverEntity& entity, const std::string& folder, const DriverLoadedCallback& loaded,
                const DriverErrorCallback& error, int n);
  void ModelLoad(const DriverEntity& entity, const std::string& objPath, std::optional<std::string> imagePath,
                 const DriverLoadedCallback& loaded, const DriverErrorCallback& error, int n);
  void OnObjLoaded(std::shared_ptr<PreparedModel> prepared, DriverEntity entity, std::optional<std::string> imagePath,
                   DriverLoadedCallback loaded, DriverErrorCallback error, int n);
  void FinishLoad(GameObject* obj, const DriverEntity& entity, const DriverLoadedCallback& loaded, int n);
  // True (and the object gone) when the showing n is over.
  bool DisposeIfStale(GameObject* obj, int n);
  void Teardown();

  AsyncHandle ZipFileDisposable_;
  AsyncHandle ImgFileDisposeable_;
  AsyncHandle ZipTask_;
  std::function<void()> LoadModelAction_;
  // The loader of the current OBJ load. Letting go of it does not stop a parse under way:
  // its object still arrives and is thrown away as stale.
  std::shared_ptr<int> AssetLoader_;
  // A loaded model not yet under its pivot; gone with the showing.
  std::weak_ptr<GameObject> pending_;
};

}  // namespace arstage
