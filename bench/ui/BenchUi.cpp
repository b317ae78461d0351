// The UI's costs on this machine's software GL (llvmpipe):
//   - one frame of the busiest screen: a long scrolling list of 80 entries, each a card
//     with its own thumbnail, a title, two lines of detail and a chevron, under a top bar,
//     scrolling every frame; laid out, drawn at the player's default view (540 x 960) and
//     read back, as the windowed player does. Goal: under 6 ms. Anchor: a blank frame
//     (cleared and read back), the fixed cost of any frame.
//   - laying out a 500-character Japanese paragraph (shaped afresh each time, wrapped to a
//     dialog's width). Goal: under 1 ms. Anchor: shaping the same paragraph alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/UIDraw.h"
#include "engine/UIText.h"
#include "platform/render/GlRenderer.h"
#include "platform/render/UiRenderer.h"
#include "platform/text/FontLibrary.h"
#include "scenes/UiKit.h"
#include "support/GoalRow.h"

using namespace arstage;

namespace {

constexpr int kW = 540, kH = 960;

std::shared_ptr<Texture2D> Thumbnail(int seed) {
  auto t = std::make_shared<Texture2D>();
  t->width = t->height = 128;
  t->pixels.resize(128 * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      uint8_t* p = &t->pixels[(static_cast<size_t>(y) * 128 + x) * 4];
      p[0] = static_cast<uint8_t>((x * 2 + seed * 37) & 255);
      p[1] = static_cast<uint8_t>((y * 2 + seed * 71) & 255);
      p[2] = static_cast<uint8_t>((x + y + seed * 13) & 255);
      p[3] = 255;
    }
  return t;
}

// The busiest screen: what the content browser's list looks like, long and scrolling.
struct ListScreen {
  Engine engine;
  std::unique_ptr<GlRenderer> gl;
  UiRenderer ui;
  ScrollRect* list = nullptr;
  std::vector<uint8_t> pixels;
  float y = 0;

  bool Setup(std::string* error) {
    SceneManager::Register("bench", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("bench"));
    Screen::SetResolution(kW, kH);
    if (!InstallFontService()) {
      *error = "no font";
      return false;
    }
    gl = GlRenderer::CreateOffscreen(kW, kH, error);
    if (!gl) return false;
    using namespace kit;
    ScreenRoot screen = MakeScreen();
    TopBar(screen.safe, "History", "", true);
    list = ui::MakeScrollView(screen.safe, "List", ui::Fill(0, 0, 0, size::TopBar), space::S);
    auto* column = list->content->GetComponent<VerticalLayoutGroup>();
    column->padding = {space::M, space::M, space::S, space::XL};
    for (int i = 0; i < 80; ++i) {
      GameObject* row = ui::MakeRect(list->content->transform(), "Item" + std::to_string(i), ui::TopBand(228));
      row->AddComponent<LayoutElement>()->preferredHeight = 228;
      Card(row->transform(), "Card", ui::Fill());
      RawImage* thumb =
          ui::MakeRect(row->transform(), "Thumbnail", ui::At({0, 0.5f}, {space::S, 0}, {180, 180}))->AddComponent<RawImage>();
      thumb->texture = Thumbnail(i);
      Label(row->transform(), "Title", "Content number " + std::to_string(i + 1) + " of the spring campaign",
            ui::Fill(228, 114, 96, space::S), type::Body, palette::Ink, TextAnchor::MiddleLeft, true)
          ->ellipsis = true;
      Text* detail = Label(row->transform(), "Detail", "Publisher " + std::to_string(i % 7) + "  ·  12.4 MB\n2026-05-0" +
                                                           std::to_string(i % 9 + 1) + " まで公開",
                           ui::Fill(228, space::S, 96, 114), type::Caption, palette::InkSecondary, TextAnchor::UpperLeft);
      detail->ellipsis = true;
      ui::MakeImage(row->transform(), "Chevron", ui::At({1, 0.5f}, {-space::M, 0}, {60, 60}), palette::InkTertiary)
          ->sprite = "ChevronRight";
    }
    engine.RunFrames(2);
    return Frame();
  }

  // One frame: scroll a little, lay out, draw over a cleared view, read it back.
  bool Frame() {
    y += 7;
    if (y > 80 * 252 - 1200) y = 0;
    auto* rt = list->content->GetComponent<RectTransform>();
    rt->anchoredPosition.y = y;
    DrawList blank;
    blank.clearColor = Color::Black();
    return gl->Render(blank) && ui.DrawCurrentUi(kW, kH) && gl->ReadPixels(pixels);
  }
  bool Blank() {
    DrawList blank;
    blank.clearColor = Color::Black();
    return gl->Render(blank) && gl->ReadPixels(pixels);
  }
  ~ListScreen() {
    if (gl) {
      DrawList none;
      gl->Render(none);
      ui.ReleaseGl();
    }
  }
};

std::string JapaneseParagraph(size_t offset) {
  static const std::u32string pool =
      U"カメラを印刷されたマーカーやQRコードに向けると、登録されたコンテンツが画面に表示されます。"
      U"動画や3Dモデル、音声、画像、テキストなど、さまざまな種類のコンテンツに対応しています。"
      U"スタンプラリーでは、決められたマーカーをすべて読み取るとスタンプが集まり、特典と交換できます。"
      U"一度再生したコンテンツは履歴に残り、通信がない場所でも見返すことができます。"
      U"設定画面では言語の切り替えや、通知、カメラ、マイクの許可を確認できます。";
  // A number of its own at the start makes every paragraph new to the font's shape cache.
  std::u32string cut;
  for (char c : std::to_string(offset)) cut += static_cast<char32_t>(c);
  cut += U'：';
  for (size_t i = cut.size(); i < 500; ++i) cut += pool[(offset + i) % pool.size()];
  std::string out;
  for (char32_t c : cut) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
    else
      out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F>
double TimeMs(F&& f, int reps) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / reps;
}

void BM_BusiestScreenFrame(benchmark::State& state) {
  ListScreen s;
  std::string error;
  if (!s.Setup(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) s.Frame();
  state.counters["quads"] = s.ui.lastStats().quads;
  state.counters["draw_calls"] = s.ui.lastStats().drawCalls;
  state.counters["glyph_uploads"] = s.ui.lastStats().glyphUploads;
}
BENCHMARK(BM_BusiestScreenFrame)->Unit(benchmark::kMillisecond);

// The CPU side alone: layout and the draw list of the same screen.
void BM_BusiestScreenDrawList(benchmark::State& state) {
  ListScreen s;
  std::string error;
  if (!s.Setup(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  UiDrawList list;
  for (auto _ : state) {
    s.y += 7;
    if (s.y > 80 * 252 - 1200) s.y = 0;
    s.list->content->GetComponent<RectTransform>()->anchoredPosition.y = s.y;
    list.Build();
    benchmark::DoNotOptimize(list.items.size());
  }
  state.counters["items"] = static_cast<double>(list.items.size());
}
BENCHMARK(BM_BusiestScreenDrawList)->Unit(benchmark::kMicrosecond);

void BM_BlankFrame(benchmark::State& state) {
  ListScreen s;
  std::string error;
  if (!s.Setup(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) s.Blank();
}
BENCHMARK(BM_BlankFrame)->Unit(benchmark::kMillisecond);

void BM_JapaneseParagraphLayout(benchmark::State& state) {
  auto fonts = FontLibrary::Load();
  if (!fonts) {
    state.SkipWithError("no font");
    return;
  }
  TextSettings st;
  st.fontSize = 42;
  size_t offset = 0;
  for (auto _ : state) {
    TextLayout l = LayoutText(*fonts, JapaneseParagraph(offset++), st, 792, 1e5f);
    benchmark::DoNotOptimize(l.lines.size());
  }
}
BENCHMARK(BM_JapaneseParagraphLayout)->Unit(benchmark::kMicrosecond);

// The goals: medians of interleaved rounds, each figure beside its anchor.
void ReportGoals() {
  {
    ListScreen s;
    std::string error;
    if (!s.Setup(&error)) {
      std::printf("busiest screen: skipped (%s)\n", error.c_str());
    } else {
      std::vector<double> frame, blank;
      for (int round = 0; round < 15; ++round) {
        blank.push_back(TimeMs([&] { s.Blank(); }, 10));
        frame.push_back(TimeMs([&] { s.Frame(); }, 10));
      }
      double f = Median(frame), a = Median(blank);
      bench::GoalRow("busiest screen: 80-entry list with thumbnails, 540x960, llvmpipe",
                     bench::Fmt("%.2f ms/frame (%d quads, %d draws)", f, s.ui.lastStats().quads, s.ui.lastStats().drawCalls),
                     bench::Fmt("blank frame %.2f ms", a), a > 0 ? f / a : 0, "< 6 ms", f < 6);
    }
  }
  auto fonts = FontLibrary::Load();
  if (!fonts) return;
  TextSettings st;
  st.fontSize = 42;
  std::vector<double> layout, shape;
  size_t offset = 1000;
  std::vector<IFontService::Glyph> glyphs;
  for (int round = 0; round < 15; ++round) {
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) texts.push_back(JapaneseParagraph(offset++));
    size_t k = 0;
    shape.push_back(TimeMs([&] { fonts->Shape(texts[k++], FontStyle::Normal, glyphs); }, 20));
    layout.push_back(TimeMs([&] { benchmark::DoNotOptimize(LayoutText(*fonts, texts[k++], st, 792, 1e5f).lines.size()); }, 20));
  }
  double l = Median(layout), a = Median(shape);
  bench::GoalRow("layout of a 500-character Japanese paragraph (fresh text, 792 wide)", bench::Fmt("%.3f ms", l),
                 bench::Fmt("shaping alone %.3f ms", a), a > 0 ? l / a : 0, "< 1 ms", l < 1);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ReportGoals();
  return 0;
}
