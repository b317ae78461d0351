/*
 * Loads a local video into a player and shows it on a surface that is scaled to fit the marker.
 * Show collapses the surface to zero size, loads the file, picks the material for the video type
 * and subscribes to the player's events. The ready event queues PreparedStep on the main thread,
 * which sizes the surface, reports the pose and starts playback; the first frame event turns the
 * renderers on. Hide reverses this. Both raise showing_, the counter that lets a queued step tell
 * whether its showing is still current.
 */
#include "drivers/VideoDriver.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "drivers/DriverPose.h"
#include "drivers/DriverSupport.h"
#include "drivers/MainThreadDispatcher.h"
#include "drivers/TransformHelper.h"
#include "engine/Debug.h"

namespace arstage {

// Blanks around the number are trimmed, then one sign and digits are accepted: " +2 " gives 2,
// while "2.0", "-" and "" give 0.
int VideoDriver::ParseVideoType(const std::optional<std::string>& text) {
  if (!text) return 0;
  // A whole number, optionally signed and surrounded by blanks; anything else is 0.
  const std::string& s = *text;
  // The casts to unsigned char matter because isspace and isdigit are undefined for negative char
  // values.
  size_t i = 0, n = s.size();
  while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  while (n > i && std::isspace(static_cast<unsigned char>(s[n - 1]))) --n;
  if (i == n) return 0;
  size_t start = i;
  if (s[i] == '+' || s[i] == '-') ++i;
  if (i == n) return 0;
  long long v = 0;
  for (; i < n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return 0;
    v = v * 10 + (s[i] - '0');
    // Checked after every digit, so v cannot overflow however long the text is. The limit is one
    // above the largest int to let "-2147483648" through; the unsigned "2147483648" is turned down
    // after the sign is applied.
    if (v > 2147483648LL) return 0;
  }
  if (s[start] == '-') v = -v;
  if (v > 2147483647LL) return 0;
  return static_cast<int>(v);
}

void VideoDriver::SetRenderers(bool on) {
  if (auto* r = GetComponent<Renderer>()) r->set_enabled(on);
  if (m_BackSide)
    if (auto* r = m_BackSide->GetComponent<Renderer>()) r->set_enabled(on);
}

// Drops only the subscriptions. A prepared step already in the dispatcher's queue is not affected,
// which is why showing_ exists.
void VideoDriver::RemoveHandlers() {
  preparedSub_.Reset();
  frameReadySub_.Reset();
  endSub_.Reset();
  errorSub_.Reset();
}

void VideoDriver::Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) {
  try {
    MainThreadDispatcher::Instance();
    const ContentData& data = RequireData(entity);
    SetMarkerPose(data);
    if (!Player) throw std::runtime_error("The video driver has no player");
    VideoTexturePlayer& player = Player->native();
    // Still playing what it was given: nothing to load and nothing to report.
    if (player.State() == VideoState::Ready || player.State() == VideoState::Playing) return;

    transform()->localScale = {0, 0, 0};
    player.Load(FileUrl(entity.Path));
    player.SetLoop(data.LoopFlag);

    const int type = ParseVideoType(Require(data.VideoSpecification, "The video specification").VideoType);
    // Missing or unreadable type text parses to 0 and ends here, so the index type - 1 stays
    // within 0 to 2.
    if (type < 1 || type > 3)
      throw std::out_of_range("Index was outside the bounds of the array (video type " + std::to_string(type) + ")");
    std::shared_ptr<Material> material = m_Materials[type - 1];
    auto* front = GetComponent<Renderer>();
    if (front) front->sharedMaterial = material;
    if (type == static_cast<int>(Type::Mask)) {
      const Mask& mask = Require(data.VideoSpecification->Mask, "The chroma key mask");
      const Matrix& c = Require(mask.Color, "The chroma key colour");
      if (material) {
        material->SetFloat("_thresh", mask.Treshold);
        // The server's 0-255 integers, unchanged: the keying material reads them so.
        material->SetColor("_keyingColor",
                           Color(static_cast<float>(c.X), static_cast<float>(c.Y), static_cast<float>(c.Z), 1));
      }
    }
    if (m_BackSide)
      if (auto* back = m_BackSide->GetComponent<Renderer>())
        back->sharedMaterial = front ? front->sharedMaterial : material;

    gameObject()->SetActive(true);

    // Handlers of an earlier showing that was not hidden go first: one showing, one report.
    RemoveHandlers();
    const uint64_t showing = ++showing_;
    FrameReady_ = [this] { SetRenderers(true); };
    WeakLife alive = life_;
    Prepared_ = [this, alive, entity, type, loaded, error, showing] {
      try {
        // The step runs later, when the driver may be gone, so the life token is tested before
        // this is used. Entity and callbacks are captured by value because Show's arguments have
        // ended by then.
        MainThreadDispatcher::Instance().Enqueue([this, alive, entity, type, loaded, showing] {
          if (alive.lock()) PreparedStep(entity, type, loaded, showing);
        });
      } catch (const std::exception& e) {
        // Copied because the exception ends with this handler, while the queued report runs
        // afterwards.
        std::string message = e.what();
        Debug::LogError("Video prepared step could not be queued: " + message);
        try {
          MainThreadDispatcher::Instance().Enqueue([error, message] {
            if (error) error(message);
          });
        } catch (const std::exception&) {
        }
      }
    };
    OnError_ = [error](VideoError code, VideoError extra) {
      if (error) error(std::string(ToString(code)) + "\n" + ToString(extra));
    };
    const bool isAuto = entity.IsAuto;
    OnEnd_ = [this, isAuto] {
      if (!isAuto) return;
      // Calls a copy, so an action that replaces OnClick_ does not destroy the function being run.
      if (auto action = OnClick_) action();
    };
    frameReadySub_ = Subscription(player.OnFirstFrameReady, [this] { FrameReady_(); });
    preparedSub_ = Subscription(player.OnReady, [this] { Prepared_(); });
    errorSub_ = Subscription(player.OnError, [this](VideoError a, VideoError b) { OnError_(a, b); });
    endSub_ = Subscription(player.OnEnd, [this] { OnEnd_(); });
  } catch (const std::exception& e) {
    if (error) error(e.what());
  }
}

void VideoDriver::PreparedStep(const DriverEntity& entity, int type, const DriverLoadedCallback& loaded,
                               uint64_t showing) {
  // Hidden or shown again since the player got ready: this step belongs to nobody now.
  if (showing != showing_ || !Player) return;
  VideoTexturePlayer& player = Player->native();
  int h = player.Height();
  // An alpha-packed frame stacks picture and transparency, so a 1280 x 1440 frame shows a 1280 x
  // 720 picture.
  if (type == static_cast<int>(Type::Alpha)) h /= 2;
  int w = player.Width();
  float f = TransformHelper::FitScale2D({static_cast<float>(w), static_cast<float>(h)}, entity.MarkerSize, w, h);
  const float scale = entity.Data->Scale;
  // The surface lies in its x-z plane, so picture height goes to z. A fitted 400 x 200 with scale
  // 1 and divisor 100 becomes (4, 1, 2).
  transform()->localScale = Vector3{static_cast<float>(w), 1, static_cast<float>(h)} * scale / f;
  EnsureCollider(gameObject());
  if (m_BackSide) EnsureCollider(m_BackSide);
  DriverPose::Flat(w, h, scale, f).ReportTo(loaded);
  player.Play();
}

void VideoDriver::Hide() {
  SetRenderers(false);
  if (Player && Player->native().State() == VideoState::Playing) Player->native().Stop();
  gameObject()->SetActive(false);
  RemoveHandlers();
  // If Show set showing_ to 1 and its step is still queued, this makes it 2, and the step returns
  // without resizing or playing the hidden surface.
  ++showing_;
}

int VideoDriver::GetFrame() const { return Player ? static_cast<int>(Player->native().Position()) : 0; }

// Without a player the request is dropped, not remembered for later.
void VideoDriver::SetFrame(int frame) {
  if (Player) Player->native().Seek(frame);
}

}  // namespace arstage
