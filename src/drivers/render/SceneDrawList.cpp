/*
 * Walks the scene depth first and sorts what it finds into the surfaces, meshes and panels of a
 * DrawList. Build sets the scale, camera and background, then Visit goes down the tree and hands
 * group alpha and the content flag to the children. View and MeshFor keep one entry per texture or
 * mesh, with its GPU id, and mark it used. Sweep ends the build by dropping entries whose owner
 * died, and the Take methods hand out the ids collected for release. Pixels are borrowed, so the
 * textures must stay alive and unchanged until the list is drawn.
 */
#include "drivers/render/SceneDrawList.h"

#include <string>
#include <utility>

#include "drivers/DriverSupport.h"
#include "drivers/IDriver.h"
#include "drivers/MediaBridge.h"
#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Mesh.h"
#include "engine/SceneManager.h"
#include "engine/UI.h"

namespace arstage {

namespace {
// On false, out is left unset: the caller may read it only after true, and draws the object as an
// ordinary mesh otherwise.
bool SurfaceMaterialOf(const std::string& shader, SurfaceMaterial& out) {
  if (shader == Shaders::VIDEO_REGULAR || shader == Shaders::IMAGE)
    out = SurfaceMaterial::Regular;
  else if (shader == Shaders::VIDEO_ALPHA)
    out = SurfaceMaterial::AlphaPacked;
  else if (shader == Shaders::VIDEO_CHROMA_KEY)
    out = SurfaceMaterial::ChromaKey;
  else
    return false;
  return true;
}

// Starts at the parent because Visit applies the object's own group. With alpha 0.5 on the parent
// and 0.5 above it the result is 0.25; if the parent ignores its parent groups, the walk stops
// there with 0.5.
float AlphaAbove(Transform* t) {
  float a = 1;
  for (Transform* p = t ? t->parent() : nullptr; p; p = p->parent()) {
    if (auto* g = p->gameObject()->GetComponent<CanvasGroup>()) {
      a *= g->alpha;
      if (g->ignoreParentGroups) break;
    }
  }
  return a;
}
}  // namespace

TextureView SceneDrawList::View(const std::shared_ptr<Texture2D>& texture) {
  TextureView view;
  if (!texture || texture->width <= 0 || texture->height <= 0 ||
      texture->pixels.size() < static_cast<size_t>(texture->width) * texture->height * 4)
    return view;
  TextureEntry& e = textures_[texture.get()];
  // The map key is a bare address, so the weak owner tells whether the entry still belongs to this
  // texture. A fresh entry has no owner and takes this path too, with id 0 and nothing to release.
  if (e.owner.lock() != texture) {
    // A new texture (possibly where a dead one lived).
    if (e.id) releasedTextures_.push_back(e.id);
    e = TextureEntry{};
    e.owner = texture;
    e.id = NewRenderResourceId();
  }
  // The width and height of a new entry are 0, so its first view always counts as a change and
  // uploads starts at 1.
  if (e.version != texture->version || e.width != texture->width || e.height != texture->height) {
    e.version = texture->version;
    e.width = texture->width;
    e.height = texture->height;
    ++e.uploads;
  }
  e.used = true;
  view.id = e.id;
  // The GL side uploads again when this changes; it only grows.
  view.version = e.uploads;
  view.width = e.width;
  view.height = e.height;
  // Engine textures keep the renderer's row order: the pixels are lent as they are.
  view.rgba = texture->pixels.data();
  return view;
}

bool SceneDrawList::MeshFor(const std::shared_ptr<Mesh>& mesh, MeshView& view) {
  if (!mesh || mesh->vertices().empty() || mesh->triangles.size() < 3) return false;
  MeshEntry& e = meshes_[mesh.get()];
  if (e.owner.lock() != mesh) {
    if (e.id) releasedMeshes_.push_back(e.id);
    e = MeshEntry{};
    e.owner = mesh;
    e.id = NewRenderResourceId();
  }
  if (e.vertices != mesh->vertices().size() || e.triangles != mesh->triangles.size()) {
    // Zero vertices mark an entry made just now, whose id was never handed out and can be kept.
    if (e.vertices != 0) {
      // The mesh changed under its holder: a new GPU copy.
      releasedMeshes_.push_back(e.id);
      e.id = NewRenderResourceId();
    }
    e.indices.assign(mesh->triangles.begin(), mesh->triangles.end());
    e.vertices = mesh->vertices().size();
    e.triangles = mesh->triangles.size();
  }
  e.used = true;
  view.id = e.id;
  // Constant, because a changed mesh gets a new id instead of a new version.
  view.version = 1;
  view.positions = mesh->vertices();
  // Normals and uvs are passed on only when there is exactly one per vertex; otherwise the view
  // goes without them.
  if (mesh->normals.size() == mesh->vertices().size()) view.normals = mesh->normals;
  if (mesh->uv.size() == mesh->vertices().size()) view.uvs = mesh->uv;
  view.indices = e.indices;
  return true;
}

void SceneDrawList::Visit(GameObject* g, float groupAlpha, bool inContent, DrawList& list) {
  if (g->destroyed()) return;
  // Once set, the flag holds for the whole subtree, so images below a driver count as content at
  // any depth.
  if (!inContent && g->GetComponent<IDriver>()) inContent = true;
  if (auto* group = g->GetComponent<CanvasGroup>())
    groupAlpha = group->ignoreParentGroups ? group->alpha : groupAlpha * group->alpha;

  Matrix4x4 model = g->transform()->localToWorldMatrix();
  for (Renderer* r : g->GetComponents<Renderer>()) {
    if (!r->enabled()) continue;
    std::shared_ptr<Mesh> mesh;
    if (auto* skinned = dynamic_cast<SkinnedMeshRenderer*>(r)) {
      mesh = skinned->sharedMesh;
    } else if (auto* filter = g->GetComponent<MeshFilter>()) {
      mesh = filter->mesh;
    }
    const Material* mat = r->sharedMaterial.get();
    SurfaceMaterial kind;
    if (mat && SurfaceMaterialOf(mat->shader, kind)) {
      SurfaceItem s;
      s.texture = View(mat->mainTexture);
      if (!s.texture.Valid()) continue;  // no picture yet: nothing to show
      // The surface is drawn over its mesh's extent on x and z (the unit square by default).
      s.model = model;
      // A mesh with bounds centre (1, 0, 0) and size (4, 0, 2) stretches the unit square to 4 by 2
      // and moves it by 1 on x. Without usable bounds the plain square stays.
      if (mesh && mesh->bounds.size.x > 0 && mesh->bounds.size.z > 0)
        s.model = model * Matrix4x4::TRS(mesh->bounds.center, Quaternion::Identity(),
                                         {mesh->bounds.size.x, 1, mesh->bounds.size.z});
      s.material = kind;
      s.tint = mat->color;
      s.keyingColor = mat->GetColor("_keyingColor", s.keyingColor);
      s.thresh = mat->GetFloat("_thresh", s.thresh);
      // A video's back face is an object of its own; a picture shows on both sides.
      s.doubleSided = mat->GetFloat("_Cull", 2) == 0;
      list.surfaces.push_back(s);
      continue;
    }
    MeshItem m;
    // A renderer with no mesh ends here, while a surface above needs only its picture.
    if (!MeshFor(mesh, m.mesh)) continue;
    m.model = model;
    if (mat) {
      m.texture = View(mat->mainTexture);
      m.baseColor = mat->color;
      m.doubleSided = mat->GetFloat("_Cull", 2) == 0;
      m.unlit = mat->shader == Shaders::UNLIT;
      m.transparent = mat->GetFloat("_Mode", 0) == 3;
    }
    list.meshes.push_back(m);
  }

  // Alpha 0 skips this object's images but not its children: a group below that ignores its
  // parents can be visible again.
  if (groupAlpha > 0 && (inContent || !panelsOnlyInContent_))
    for (Image* image : g->GetComponents<Image>()) {
      if (!image->enabled()) continue;
      PanelItem p;
      Rect r = image->ScreenRect();
      // Screen rects start at the bottom left; frame rects at the top left.
      p.rect = Rect{r.x * scaleX_, static_cast<float>(height_) - (r.y + r.height) * scaleY_, r.width * scaleX_,
                    r.height * scaleY_};
      p.color = image->color;
      p.color.a *= groupAlpha;
      p.texture = View(image->texture);
      if (p.color.a > 0) list.panels.push_back(p);
    }

  for (size_t i = 0; i < g->transform()->childCount(); ++i) {
    GameObject* child = g->transform()->GetChild(i)->gameObject();
    if (child->activeSelf()) Visit(child, groupAlpha, inContent, list);
  }
}

// An entry goes only when it was not used in this build and its owner is dead, so a hidden but
// living texture keeps its GPU copy. The used marks are cleared for the next build.
void SceneDrawList::Sweep() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (!it->second.used && it->second.owner.expired()) {
      releasedTextures_.push_back(it->second.id);
      it = textures_.erase(it);
    } else {
      it->second.used = false;
      ++it;
    }
  }
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (!it->second.used && it->second.owner.expired()) {
      releasedMeshes_.push_back(it->second.id);
      it = meshes_.erase(it);
    } else {
      it->second.used = false;
      ++it;
    }
  }
}

void SceneDrawList::Build(const Camera* camera, Transform* contentRoot, int width, int height,
                          const Background& background, DrawList& list) {
  list = DrawList{};
  height_ = height;
  scaleX_ = Screen::width() > 0 ? static_cast<float>(width) / Screen::width() : 1;
  scaleY_ = Screen::height() > 0 ? static_cast<float>(height) / Screen::height() : 1;
  if (camera) {
    list.clearColor = camera->backgroundColor;
    list.view = DrawList::ViewFromCamera(camera->transform()->position(), camera->transform()->rotation());
    list.projection = camera->projectionMatrix();
  }
  if (background.rgba && background.width > 0 && background.height > 0) {
    list.background.id = backgroundId_;
    // One id serves all camera pictures, so the version has to tell them apart; frame 0 becomes
    // version 1.
    list.background.version = background.frame + 1;
    list.background.width = background.width;
    list.background.height = background.height;
    list.background.rgba = background.rgba;
  }
  if (contentRoot) {
    GameObject* root = contentRoot->gameObject();
    // The walk starts below the root's ancestors, so their active state and group alpha are taken
    // in here. Scene roots have no ancestors, and activeSelf is enough for them.
    if (root->activeInHierarchy()) Visit(root, AlphaAbove(contentRoot), true, list);
  } else {
    for (Scene* s : SceneManager::LoadedScenes())
      for (auto& r : s->roots())
        if (r->activeSelf()) Visit(r.get(), 1, false, list);
  }
  // Has to follow the visits, which set the used marks it reads.
  Sweep();
}

// The exchange leaves an empty list behind, so each collected id is handed out once.
std::vector<uint64_t> SceneDrawList::TakeReleasedTextures() { return std::exchange(releasedTextures_, {}); }
std::vector<uint64_t> SceneDrawList::TakeReleasedMeshes() { return std::exchange(releasedMeshes_, {}); }

}  // namespace arstage
