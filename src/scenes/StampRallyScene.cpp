// The stamp-rally screen "14.stamp.rally": the campaign list in two sections
// (discovered, undiscovered) and a campaign's detail with its stamps and reward.
#include "drivers/TextScrollingController.h"
#include "engine/UIBuilder.h"
#include "library/browser/Thumbnail.h"
#include "scenes/BrowserScenes.h"
#include "scenes/UiKit.h"
#include "shell/GlobalManager.h"
#include "stamp/StampItem.h"
#include "stamp/StampRallyCanvas.h"
#include "stamp/StampRallyEvent.h"

namespace arstage {

using namespace kit;

namespace {
// Builds the object tree of the stamp-rally screen and hands its parts to a StampRallyCanvas by
// filling that component's fields. The canvas component is created first, because the button
// handlers made later capture a pointer to it. Two panels share the safe area: the list, and over
// it the detail of one campaign, which starts inactive. Campaign rows and stamp tiles are not
// built with the screen; the canvas receives MakeRow and MakeTile as functions that build one
// under a given parent. Presses go straight from a button to a method of the canvas, row or tile
// it belongs to.
constexpr float kRowHeight = 348;
// Taken from the canvas class so that the tile and the canvas share one number: the stamp column
// has no size fitter, and a height of its own here would let tiles and column length drift apart.
constexpr float kTileHeight = StampRallyCanvas::STAMP_ROW_HEIGHT;

// An object a column sizes to the height given.
GameObject* Block(Transform* column, const std::string& name, float height) {
  GameObject* g = ui::MakeRect(column, name, ui::TopBand(height));
  // A column that controls its children's heights asks for their preferred height. A bare rect
  // reports none and would collapse, so the block states its height here as well as in its rect.
  g->AddComponent<LayoutElement>()->preferredHeight = height;
  return g;
}

// A column that grows with its rows (a section of the list, the stamp tiles).
GameObject* Column(Transform* parent, const std::string& name, bool fit = true) {
  GameObject* g = ui::MakeRect(parent, name, ui::TopBand(0));
  auto* column = g->AddComponent<VerticalLayoutGroup>();
  column->childControlWidth = true;
  column->childControlHeight = true;
  column->childForceExpandWidth = true;
  // With the fitter, the column is as tall as its rows' preferred heights together: three campaign
  // rows of 348 give 1044, and an empty section gives 0. Without it, the height stays at the 0 set
  // above until some other code or layout sizes the column.
  if (fit) g->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  return g;
}

Text* SectionHeader(Transform* column, const std::string& name, const std::string& term) {
  GameObject* g = Block(column, name, 96);
  TermLabel(g->transform(), "Text", term, ui::Fill(space::L, 0, space::L, space::S), type::Caption,
            palette::InkSecondary, TextAnchor::LowerLeft);
  // Looks the label up again by the child name "Text" given just above, so the two names must
  // change together.
  return g->transform()->Find("Text")->gameObject()->GetComponent<Text>();
}

// Builds three nested levels: a clip that masks, a transparent strip that carries the scrolling
// component, and the label. The label overflows instead of wrapping, so a long text stays on one
// line, and the mask cuts off what sticks out of the clip.
TextScrollingController* Caption(Transform* parent, const std::string& name, const ui::Place& place) {
  GameObject* clip = ui::MakeRect(parent, name + "Clip", place);
  clip->AddComponent<RectMask2D>();
  Image* strip = ui::MakeImage(clip->transform(), name + "Strip", ui::Fill(), Color::Clear());
  // This needs a place of fixed size, such as ui::At gives. In a stretched place size.x is a
  // difference from the parent's width and can be negative, as in BottomButtonPlace.
  strip->rect.width = place.size.x;  // the strip's width as the scrolling compares it
  auto* scroll = strip->gameObject()->AddComponent<TextScrollingController>();
  scroll->m_ParentRect = strip;
  scroll->m_TextToScroll = Label(strip->transform(), name, "", ui::Fill(), type::Caption, palette::InkSecondary);
  scroll->m_TextToScroll->horizontalOverflow = HorizontalWrapMode::Overflow;
  return scroll;
}

// One campaign row; the section's column places it.
StampRallyEvent* MakeRow(Transform* parent) {
  Image* bg = ui::MakeImage(parent, "Campaign", ui::TopBand(kRowHeight), palette::Surface, true);
  bg->gameObject()->AddComponent<LayoutElement>()->preferredHeight = kRowHeight;
  auto* button = bg->gameObject()->AddComponent<Button>();
  button->targetGraphic = bg;
  auto* row = bg->gameObject()->AddComponent<StampRallyEvent>();
  row->m_Background = bg;
  Transform* t = bg->transform();
  Image* frame = Card(t, "ThumbnailFrame", ui::At({0, 0.5f}, {space::L, 0}, {240, 240}), size::RadiusSmall);
  frame->color = palette::Divider;
  row->m_Thumbnail = MakeThumbnail(frame->transform(), "Thumbnail", ui::Fill());
  // In numbers, left is 48 + 240 + 36 = 324 and width is 1080 - 324 - 48 = 708, which keeps the
  // texts clear of the thumbnail and 48 from the right edge of the reference screen.
  const float left = space::L + 240 + space::M, width = 1080 - left - space::L;
  auto line = [&](const std::string& name, float top, float height, float size, Color color, bool bold = false) {
    Text* text =
        Label(t, name, "", ui::At({0, 1}, {left, -top}, {width, height}), size, color, TextAnchor::MiddleLeft, bold);
    text->ellipsis = true;
    text->horizontalOverflow = HorizontalWrapMode::Overflow;
    return text;
  };
  row->m_Title = line("Title", 30, 60, type::Body, palette::Ink, true);
  row->m_Description = line("Description", 96, 48, type::Caption, palette::Ink);
  row->m_Publisher = line("Publisher", 150, 42, type::Small, palette::InkSecondary);
  row->m_CopyRight = line("Copyright", 194, 42, type::Small, palette::InkTertiary);
  // A date line is a title 132 wide with its detail right after it: the detail starts at 324 + 132
  // = 456 and takes the remaining 576.
  auto date = [&](const std::string& name, float x, float top, float w) {
    Text* text = Label(t, name, "", ui::At({0, 1}, {left + x, -top}, {w, 42}), type::Small, palette::InkSecondary);
    text->horizontalOverflow = HorizontalWrapMode::Overflow;
    return text;
  };
  row->m_StartDateTitle = date("StartDateTitle", 0, 240, 132);
  row->m_StartDateDetail = date("StartDateDetail", 132, 240, width - 132);
  row->m_EndDateTitle = date("EndDateTitle", 0, 286, 132);
  row->m_EndDateDetail = date("EndDateDetail", 132, 286, width - 132);
  DividerLine(t, "Divider", ui::BottomBand(2, 0, space::L, 0));
  // The handler copies the row pointer. Row and button sit on the same object, so the pointer
  // lasts as long as the button that uses it.
  button->onClick.Add([row] { row->BrowseDetail(); });
  return row;
}

// Follows the pattern of MakeRow: the image takes the touches, the button and the StampItem sit on
// the same object, and the LayoutElement gives the column the tile's height.
StampItem* MakeTile(Transform* parent) {
  Image* bg = ui::MakeImage(parent, "Stamp", ui::TopBand(kTileHeight), palette::Surface, true);
  bg->gameObject()->AddComponent<LayoutElement>()->preferredHeight = kTileHeight;
  auto* button = bg->gameObject()->AddComponent<Button>();
  button->targetGraphic = bg;
  auto* tile = bg->gameObject()->AddComponent<StampItem>();
  // A corner radius of 100 is half the side of 200, which turns the frame into a disc. Change both
  // together.
  Image* frame = Card(bg->transform(), "ThumbnailFrame", ui::At({0, 0.5f}, {space::L, 0}, {200, 200}), 100);
  frame->color = palette::AccentSoft;
  tile->m_Thumbnail = MakeThumbnail(frame->transform(), "Thumbnail", ui::Fill());
  tile->m_TitleText =
      Label(bg->transform(), "Title", "", ui::Fill(space::L + 200 + space::M, 0, space::L, 0), type::Body);
  tile->m_TitleText->ellipsis = true;
  DividerLine(bg->transform(), "Divider", ui::BottomBand(2, 0, space::L, 0));
  button->onClick.Add([tile] { tile->OnSelectStamp(); });
  return tile;
}
}  // namespace

void BuildStampRallyScreen() {
  ScreenRoot screen = MakeScreen();
  // This object is a sibling of the two panels, not their parent or child, so deactivating a panel
  // leaves the canvas component active.
  GameObject* stampRally = ui::MakeRect(screen.safe, "StampRally", ui::Fill());
  auto* rally = stampRally->AddComponent<StampRallyCanvas>();
  rally->m_Animator = stampRally->AddComponent<Animator>();

  // The list.
  GameObject* list = ui::MakeRect(screen.safe, "ListPanel", ui::Fill());
  rally->m_ListPanel = list;
  TopBarMenuButton(TopBar(list->transform(), "", "STAMP/TITLE", true));
  ScrollRect* rows = ui::MakeScrollView(list->transform(), "Rows", ui::Fill(0, 0, 0, size::TopBar));
  Transform* column = rows->content->transform();
  rows->content->GetComponent<VerticalLayoutGroup>()->padding.bottom = space::XL;
  // The field gets the header's 96-high block, not the text inside it, since the block is what
  // takes up room in the column. Header and section are created in turn because a layout column
  // places its children in the order they were added.
  rally->m_DiscoveredTopic = SectionHeader(column, "DiscoveredTopic", "STAMP/DISCOVERED")->transform()->parent();
  rally->m_DiscoveredParent = Column(column, "DiscoveredParent")->transform();
  rally->m_UndiscoveredTopic = SectionHeader(column, "UndiscoveredTopic", "STAMP/UNDISCOVERED")->transform()->parent();
  rally->m_UndiscoveredParent = Column(column, "UndiscoveredParent")->transform();
  rally->m_StampRallyEvent = MakeRow;
  // Belongs to the panel and not to the scrolled column, so it stays centred on the list and takes
  // no room among the rows.
  Text* none = TermLabel(list->transform(), "NoContentText", "STAMP/NO_CAMPAIGN", ui::Centered({900, 96}),
                         type::Headline, palette::InkSecondary, TextAnchor::MiddleCenter, true);
  none->gameObject()->SetActive(false);
  rally->m_NoContentText = none->gameObject();

  // A campaign's detail, over the list.
  GameObject* show = ui::MakeRect(screen.safe, "ShowPanel", ui::Fill());
  rally->m_ShowPanel = show;
  Transform* s = show->transform();
  // Opaque and touchable, so the list underneath neither shows through nor reacts to presses while
  // the detail is open.
  ui::MakeImage(s, "Background", ui::Fill(), palette::Background, true);
  // A bar of its own instead of TopBar, whose back button leaves the scene; here the press has to
  // go to the canvas's OnBack.
  GameObject* bar = ui::MakeRect(s, "ShowBar", ui::TopBand(size::TopBar));
  Button* back = IconButton(bar->transform(), "StampBackButton",
                            ui::At({0, 0.5f}, {space::S, 0}, {size::Button, size::Button}), "ChevronLeft");
  back->onClick.Add([rally] { rally->OnBack(); });
  rally->m_StampBackButton = back->gameObject();
  rally->m_ShowTitleText = Label(bar->transform(), "ShowTitle", "", ui::Fill(size::Button + space::M, 0, space::L, 0),
                                 type::Title, palette::Ink, TextAnchor::MiddleLeft, true);
  rally->m_ShowTitleText->horizontalOverflow = HorizontalWrapMode::Overflow;
  rally->m_ShowTitleText->ellipsis = true;

  // The bottom inset of 132 + 2 * 48 = 228 keeps the scrolled part above the reward button, which
  // covers 48 to 180 from the bottom.
  ScrollRect* detailView =
      ui::MakeScrollView(s, "Detail", ui::Fill(0, size::Button + space::L * 2, 0, size::TopBar), space::S);
  Transform* body = detailView->content->transform();
  rally->m_ContentSizeFitterList.push_back(detailView->content->GetComponent<ContentSizeFitter>());

  // The height is the 24 above the thumbnail frame plus the frame's 336.
  GameObject* head = Block(body, "Head", 360);
  Image* frame =
      Card(head->transform(), "ThumbnailFrame", ui::At({0, 1}, {space::L, -space::S}, {336, 336}), size::RadiusMedium);
  frame->color = palette::Divider;
  rally->m_ShowThumbnail = MakeThumbnail(frame->transform(), "ShowThumbnail", ui::Fill());
  const float left = space::L + 336 + space::M, width = 1080 - left - space::L;
  rally->m_UrlButton = SecondaryButton(head->transform(), "UrlButton",
                                       ui::At({0, 0}, {left, space::S}, {width, size::Button}), "Web site");
  // The hide and show buttons share one square in the head's corner, so they are meant to take
  // turns: while both are active, the later one lies on top and gets the touch.
  Button* hide =
      IconButton(head->transform(), "StampHideButton", ui::At({1, 1}, {-space::S, -space::S}, {132, 132}), "Close");
  hide->onClick.Add([rally] { rally->OnSetDetailShow(false); });
  rally->m_StampHideButton = hide->gameObject();
  Button* expand =
      IconButton(head->transform(), "StampShowButton", ui::At({1, 1}, {-space::S, -space::S}, {132, 132}), "Plus");
  expand->onClick.Add([rally] { rally->OnSetDetailShow(true); });
  rally->m_StampShowButton = expand->gameObject();

  // The part of the detail that folds away.
  GameObject* detail = Block(body, "DetailPanel", 456);
  rally->m_DetailPanel = detail;
  Transform* d = detail->transform();
  rally->m_ShowDetailText = Label(d, "ShowDetail", "", ui::TopBand(132, 0, space::L, space::L), type::Body,
                                  palette::Ink, TextAnchor::UpperLeft);
  rally->m_ShowRewardText = Label(d, "ShowReward", "", ui::TopBand(96, 144, space::L, space::L), type::Body,
                                  palette::Accent, TextAnchor::UpperLeft, true);
  rally->m_ShowPublisherDetailText =
      Caption(d, "ShowPublisher", ui::At({0, 1}, {space::L, -252}, {1080 - space::L * 2, 48}));
  rally->m_ShowCopyrightText = Caption(d, "ShowCopyright", ui::At({0, 1}, {space::L, -312}, {1080 - space::L * 2, 48}));
  // Both dates share one line of 1080 - 96 = 984: start title 0 to 160, its detail to 480, end
  // title 492 to 652, and the last detail takes the remaining 332.
  auto date = [&](const std::string& name, float x, float w) {
    return Label(d, name, "", ui::At({0, 1}, {space::L + x, -384}, {w, 48}), type::Caption, palette::InkSecondary);
  };
  rally->m_ShowStartDateTitleText = date("StartDateTitle", 0, 160);
  rally->m_ShowStartDateDetailText = date("StartDateDetail", 160, 320);
  rally->m_ShowEndDateTitleText = date("EndDateTitle", 492, 160);
  rally->m_ShowEndDateDetailText = date("EndDateDetail", 652, 1080 - space::L * 2 - 652);

  GameObject* count = Block(body, "StampCount", 96);
  rally->m_StampCountTitleText = Label(count->transform(), "StampCountTitle", "", ui::Fill(space::L, 0, 540, 0),
                                       type::Body, palette::Ink, TextAnchor::MiddleLeft, true);
  rally->m_StampCountDetailText = Label(count->transform(), "StampCountDetail", "", ui::Fill(540, 0, space::L, 0),
                                        type::Body, palette::InkSecondary, TextAnchor::MiddleRight);
  GameObject* tiles = Column(body, "StampList", false);  // its height is the rally's: 250 per stamp
  rally->m_ListTransform = uilayout::RectOf(tiles);
  rally->m_StampListParent = tiles->transform();
  rally->m_StampItem = MakeTile;

  // A child of the panel rather than of the scrolled body, so it stays at the bottom while the
  // stamps scroll.
  Button* reward = PrimaryButton(s, "StampRewardButton", ui::BottomBand(size::Button, space::L, space::L, space::L),
                                 "Reward", "STAMP/REWARD_EXCHANGE");
  reward->onClick.Add([rally] { rally->OnGetReward(); });
  rally->m_StampRewardButton = reward->gameObject();
  // The panel would cover the list with its opaque background, so it starts inactive and the list
  // is what shows first.
  show->SetActive(false);
}

}  // namespace arstage
