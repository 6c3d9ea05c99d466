// A transition picked in the effect area's transitions tab, on the photo
// slide-show screen and on the cut-and-join screen: it goes to the marked
// boundary only. With no boundary marked (never marked, the mark taken
// away by a click on a picture, or the marked transition deleted) the pick
// changes no boundary, sends the engine nothing, frames no tile and leaves
// the tab's line as it was.

#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/json/json_put.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/datacenter/effect_types.h"
#include "services/gui/editing/cut/qclip_connect_panel.h"
#include "services/gui/editing/cut/qclip_connect_video_container.h"
#include "services/gui/editing/cut/qclip_render_wnd.h"
#include "services/gui/editing/qimage_container.h"
#include "services/gui/editing/qoperation_container.h"
#include "services/gui/editing/qphoto_loaded_wnd.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/strip/qimage_panel.h"
#include "services/gui/effectarea/effect_panels.h"
#include "services/gui/effectarea/qeffect_container.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/effectarea/qtransitions_panel_wrapper.h"
#include "tests/services/gui/editing/editing_fixture.h"
#include "tests/services/gui/effectarea/framed_transitions.h"

namespace {

using editing_test::EditingTest;
using editing_test::settle;

// The engine's pick for every added clip, and the tile's transition.
constexpr int kAdded = 4;
// Must differ from kAdded, or a boundary that took the pick could not be told from one that kept
// its transition.
constexpr int kPicked = 9;

// The last two begin with boundary 1 marked and then take the mark away, so a mark that lingers
// would receive the pick.
enum class Unmarked { NEVER_MARKED, PICTURE_CLICKED, MARKED_TRANSITION_DELETED };

struct Pick_Case {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int feature;  // 1 photo slide-show, 5 cut-and-join
  Unmarked how;
};

const Pick_Case PICK_CASES[] = {
    {"photo_never_marked", 1, Unmarked::NEVER_MARKED},
    {"photo_picture_clicked_after_the_mark", 1, Unmarked::PICTURE_CLICKED},
    {"photo_marked_transition_deleted", 1, Unmarked::MARKED_TRANSITION_DELETED},
    {"join_never_marked", 5, Unmarked::NEVER_MARKED},
    {"join_picture_clicked_after_the_mark", 5, Unmarked::PICTURE_CLICKED},
    {"join_marked_transition_deleted", 5, Unmarked::MARKED_TRANSITION_DELETED},
};

// One strip as the test drives it: its boundaries in strip order.
struct Strip {
  // The functions look a cell up at the time of the call, so they follow the strip as it changes.
  // An index has to be below count().
  std::function<int()> count;
  std::function<int(int)> clipId;
  std::function<int(int)> fadeId;
  std::function<QWidget*(int)> transitionPart;
  std::function<QWidget*(int)> picturePart;
  std::function<int()> marked;  // the transition-marked boundary, -1 none
};

class TransitionPick : public EditingTest, public ::testing::WithParamInterface<Pick_Case> {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    // Set before any clip is added, since the engine gives a clip its transition on adding.
    engine.set_transitions({kAdded});
    effects = client->playWindow()->effectPanels();
    tab = qobject_cast<QTransitionsPanelWrapper*>(effects->container()->owner(EffectTransitions));
    ASSERT_NE(tab, nullptr);
    auto record = std::make_unique<TransitionInfo>();
    record->uuid = L"wipe";
    record->fade_id = kPicked;
    record->name = L"擦除";
    record->category_id = L"c1";
    record->downloaded = true;
    // The raw pointer has to be taken before the move below, which leaves record null. The panel
    // gets the address of records, so the list and the owner of its entry are both fixture members
    // that last for the whole test.
    records = {record.get()};
    kept = std::move(record);
    tab->addCategoryPanel(&records, L"c1");
    tab->setLoaded(true);
  }

  // Shows feature 1 or 5 with three clips; its strip.
  Strip open(int feature) {
    // EXPECT and not ASSERT here, because a fatal assertion can't be used in a method that returns
    // a value.
    EXPECT_TRUE(switchTo(feature));
    GuiMultimediaCommand mode("multimedia.set_mode");
    bo::common::json_put_wstring(mode.payload, L"mode", std::to_wstring(feature));
    EXPECT_TRUE(mode.sendAndConfirm());
    QOperationContainer* operations = client->operationContainer();
    if (feature == 1) {
      QPhotoContainer* photo = operations->photoContainer();
      // Clips are added first and events settled after, so the three cells exist before the
      // returned functions index them.
      photo->addFiles(files("p", "png", 3));
      settle();
      QImagePanel* strip = photo->imagePanel();
      auto cell = [strip](int i) { return qobject_cast<QPhotoLoadedWnd*>(strip->cells()[i]); };
      return {[strip] { return strip->cellCount(); },
              [cell](int i) { return cell(i)->clipId(); },
              [cell](int i) { return cell(i)->fadeId(); },
              [cell](int i) { return static_cast<QWidget*>(cell(i)->transitionWidget()); },
              [cell](int i) { return static_cast<QWidget*>(cell(i)->pictureWidget()); },
              [strip] {
                // indexOf gives -1 for a cell that is not in the list, which is the value Strip
                // uses for no mark.
                return static_cast<int>(strip->cells().indexOf(strip->transitionMarkedCell()));
              }};
    }
    QClipConnectVideoContainer* join = operations->cutJoinContainer();
    join->addFiles(files("a", "mp4", 2) + files("p", "png", 1));
    settle();
    QClipConnectPanel* strip = join->connectPanel();
    auto cell = [strip](int i) { return strip->cells()[i]; };
    // The same view over the other strip, whose marked cell and cell parts go by different names;
    // the test body then needs no branch on the feature.
    return {[strip] { return strip->cellCount(); },
            [cell](int i) { return cell(i)->clipId(); },
            [cell](int i) { return cell(i)->fadeId(); },
            [cell](int i) { return static_cast<QWidget*>(cell(i)->transitionPart()); },
            [cell](int i) { return static_cast<QWidget*>(cell(i)->thumbnailPart()); },
            [strip] { return static_cast<int>(strip->cells().indexOf(strip->transitionCell())); }};
  }

  QContainer* container(int feature) {
    // The two containers are unrelated pointer types to the conditional operator; casting one to
    // the base lets the other convert to it.
    return feature == 1 ? static_cast<QContainer*>(client->operationContainer()->photoContainer())
                        : client->operationContainer()->cutJoinContainer();
  }

  // A left click on the transition's tile, as the person picks it.
  void pick() {
    QResourceWndBase* tile = nullptr;
    // Found by its record and not by its position, so other tiles in the panel don't matter.
    for (QResourceWndBase* t : tab->panels().front()->tiles())
      if (t->effectRecord() == records.front()) tile = t;
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    settle();
  }

  // The fade of every clip as the engine keeps it, and as the strip shows it.
  std::vector<int> engineFades() const {
    std::vector<int> fades;
    for (const auto& clip : engine.clips()) fades.push_back(clip.fade_id);
    return fades;
  }
  static std::vector<int> shownFades(const Strip& strip) {
    std::vector<int> fades;
    for (int i = 0; i < strip.count(); ++i) fades.push_back(strip.fadeId(i));
    return fades;
  }
  std::vector<int> framed() const { return framed_transitions(*tab); }

  QEffectPanelContainerWrapper* effects = nullptr;
  QTransitionsPanelWrapper* tab = nullptr;
  std::unique_ptr<TransitionInfo> kept;
  std::vector<EffectInfo*> records;
};

// Each case gets to three clips with no mark, notes the state, picks, and expects that state
// unchanged. Then it marks boundary 2 and repeats the same click. The second half proves the click
// does reach the tile, so the first half can't pass merely because the pick was never made.
TEST_P(TransitionPick, WithNoBoundaryMarkedAPickChangesNothingAndWithOneOnlyThatBoundary) {
  const Pick_Case& c = GetParam();
  const Strip strip = open(c.feature);
  ASSERT_EQ(strip.count(), 3);
  if (c.how != Unmarked::NEVER_MARKED) {
    QTest::mouseClick(strip.transitionPart(1), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    settle();
    ASSERT_EQ(strip.marked(), 1);
  }
  if (c.how == Unmarked::PICTURE_CLICKED) {
    // The picture belongs to clip 2 while the mark is on boundary 1: a click on another clip's
    // picture takes the mark away too.
    QTest::mouseClick(strip.picturePart(2), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    settle();
  }
  if (c.how == Unmarked::MARKED_TRANSITION_DELETED) {
    // This 5 is the delete entry of the context operations, not the feature number. No boundary is
    // passed, so it acts on the marked one.
    container(c.feature)->contextOperation(5);
    settle();
  }
  ASSERT_EQ(strip.marked(), -1);
  // Noted after the deletion, which may already have changed boundary 1; later checks compare with
  // this and not with kAdded.
  const std::vector<int> fades = engineFades();
  ASSERT_EQ(fades, shownFades(strip));
  const QString line = tab->boundaryText();
  // Without this, two empty lines would count as an unchanged line below.
  EXPECT_FALSE(line.isEmpty());
  // Deleting a transition may have sent such requests already, so only the growth from here on
  // counts.
  const std::size_t fadeRequests = count("multimedia.set_image_fade");

  pick();
  EXPECT_EQ(count("multimedia.set_image_fade"), fadeRequests);
  EXPECT_EQ(engineFades(), fades);
  EXPECT_EQ(shownFades(strip), fades);
  EXPECT_EQ(strip.marked(), -1);
  EXPECT_EQ(tab->boundaryText(), line);
  EXPECT_TRUE(framed().empty());

  // Marked again, the pick goes to that boundary and no other.
  QTest::mouseClick(strip.transitionPart(2), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  settle();
  ASSERT_EQ(strip.marked(), 2);
  pick();
  // Only entry 2 may differ from the noted state: {4, 4, 4} would become {4, 4, 9}.
  std::vector<int> expected = fades;
  expected[2] = kPicked;
  EXPECT_EQ(engineFades(), expected);
  EXPECT_EQ(shownFades(strip), expected);
  EXPECT_EQ(framed(), std::vector<int>{kPicked});
}

// Names the tests after their case, such as join_never_marked, in place of a running index.
INSTANTIATE_TEST_SUITE_P(Strips, TransitionPick, ::testing::ValuesIn(PICK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
