// The size owner: the exact size requests and crop commands of a sequence
// of choices, snapping to the engine's limits, leaving the tab, restoring.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "services/gui/effectarea/qeffect_container.h"
#include "services/gui/effectarea/qsize_panel.h"
#include "tests/services/gui/effectarea/effectarea_fixture.h"

namespace {

// width, height, crap_x, crap_y, ratio_mode, bCrop, bFinished, opportunity
using Row = std::vector<std::string>;

}  // namespace

// Puts one size panel in a shown window and watches both of its outputs: the requests the host
// records, read back through sent(), and the events it emits, kept in crops_ and refreshes_. A
// test drives the controls as a person would and then compares these records, so a surplus request
// or command fails it as surely as a missing one.
class SizePanel : public EffectArea_Test {
 protected:
  void SetUp() override {
    EffectArea_Test::SetUp();
    // A save becomes the applied choice only when the host confirms it. The unconfirmed-save test
    // replaces this answer with an error to take the other path.
    host_->answer("multimedia.set_resolution_info", L"confirm");
    panel_ = new QSizePanelWrapper(window_.get(), EffectSize);
    panel_->resize(382, 255);
    QObject::connect(
        panel_, &QPanelOwnerWnd::notifyEffectContainerOperation,
        [this](ResourceWndEvent e, void* data) {
          // The event decides what the untyped pointer holds, a CropCommand here and a TileReport
          // for ResourceShowPicture, so each cast has to stay under its own event.
          if (e == ResourceCrop) {
            const auto* c = static_cast<const CropCommand*>(data);
            crops_.push_back({c->report.kind, c->ratioMode, c->width, c->height, c->x, c->y});
          } else if (e == ResourceShowPicture) {
            const auto* r = static_cast<const TileReport*>(data);
            EXPECT_EQ(r->kind, 11);
            ++refreshes_;
          }
        });
    // The window must be shown as well: isVisible() is false for a child of a hidden window, and
    // hiding the panel would otherwise bring no hide event.
    window_->show();
    panel_->show();
    // The reset forgets the source size and disables the ratio buttons, so it has to come before
    // setSourceSize, not after it.
    panel_->resetPanel(2);
    panel_->setSourceSize(1920, 1080);
    // The last four numbers are the largest width and height, then the smallest: 2000 typed under
    // 16 : 9 snaps to 1920x1080, and 50 typed under 1 : 1 requests 200x200. 4 : 3 has no row,
    // which the fallback test relies on.
    panel_->setSizeLimits({{0, 1, false, 1920, 1080, 320, 180},
                           {0, 1, true, 1920, 1080, 640, 360},
                           {0, 3, false, 1080, 1080, 200, 200}});
    // Commands from the setup itself, such as the reset's, are dropped. Requests and refreshes are
    // not cleared: the setup makes none, or the first test's exact counts of five would fail.
    crops_.clear();
  }

  // Turns every recorded size request into a row of texts, oldest first. A key absent from the
  // JSON reads as an empty text, so a dropped field shows up as an unequal row instead of being
  // passed over.
  std::vector<Row> sent() const {
    std::vector<Row> rows;
    for (const std::wstring& text : requests("multimedia.set_resolution_info")) {
      const Json::Value b = json_of(text);
      Row row;
      for (const char* key : {"width", "height", "crap_x", "crap_y", "ratio_mode", "bCrop",
                              "bFinished", "opportunity"})
        row.push_back(b[key].asString());
      rows.push_back(row);
    }
    return rows;
  }
  template <class T>
  T* child(const char* name) const {
    return panel_->findChild<T*>(QString::fromLatin1(name));
  }
  void press(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
  // The two edits share one object name and are told apart by index alone: 0 is the width, 1 the
  // height.
  QLineEdit* edit(int index) const {
    return panel_->findChildren<QLineEdit*>(QStringLiteral("edit_QSizePanel")).at(index);
  }
  // All ratio buttons share an object name too, so the caption picks one. It must match to the
  // space, "16 : 9" and not "16:9", or the result is null.
  QPushButton* ratioButton(const QString& text) const {
    for (QPushButton* b :
         panel_->findChildren<QPushButton*>(QStringLiteral("btnProportion_QSizePanel")))
      if (b->text() == text) return b;
    return nullptr;
  }

  QSizePanel* panel_ = nullptr;
  // One entry per crop command, in the order kind, ratio mode, width, height, x, y.
  std::vector<std::vector<int>> crops_;
  int refreshes_ = 0;
};

TEST_F(SizePanel, RatioFitCutAndSaveSendTheTablesPayloadsAndCropCommands) {
  panel_->setCropBox(12, 34, 500);
  QTest::mouseClick(ratioButton(QStringLiteral("16 : 9")), Qt::LeftButton);
  press("m_btnCut");
  // Pressing cut sent 0, 0 in place of the earlier 12, 34, so the box is given again before
  // saving. Its x and y reach the save and the modify rows; the third number appears in no
  // request.
  panel_->setCropBox(40, 50, 600);
  press("m_btncomplete");
  press("m_btncompleteed");
  press("m_btnFit");
  const std::vector<Row> expected = {
      {"1920", "1080", "12", "34", "1", "false", "false", "0"},  // ratio chosen while fitting
      {"1920", "1080", "0", "0", "1", "true", "false", "0"},     // cut pressed
      {"1920", "1080", "40", "50", "1", "true", "true", "0"},    // save
      {"1920", "1080", "40", "50", "1", "true", "false", "1"},   // modify
      {"1920", "1080", "0", "0", "1", "false", "false", "0"},    // fit pressed
  };
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(refreshes_, 5);
  // Fitting sends nothing after the reset's lock; cut: show for 16:9 and
  // the source, store on save, edit again on modify, hide when fit returns.
  const std::vector<std::vector<int>> crops = {
      {11, 1, 1920, 1080, 0, 0}, {13, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}, {12, 0, 0, 0, 0, 0}};
  EXPECT_EQ(crops_, crops);
}

TEST_F(SizePanel, HeightTypedAboveTheMaximumSnapsBothEditsAndSaysSo) {
  QTest::mouseClick(ratioButton(QStringLiteral("16 : 9")), Qt::LeftButton);
  edit(1)->setFocus();
  // With the old text selected, the first key replaces it. The keys arrive one by one, so the
  // panel handles the values on the way to 2000 too, and only the end state is checked.
  edit(1)->selectAll();
  QTest::keyClicks(edit(1), QStringLiteral("2000"));
  EXPECT_EQ(edit(0)->text(), QStringLiteral("1920"));
  EXPECT_EQ(edit(1)->text(), QStringLiteral("1080"));
  auto* message = child<QLabel>("m_Labelmessage");
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->text(), QStringLiteral("最大值为1920×1080"));
  const Row last = sent().back();
  // The mode is 2 here, while the mere click on 16 : 9 in the test above sent the same size with
  // mode 1.
  EXPECT_EQ(last, (Row{"1920", "1080", "0", "0", "2", "false", "false", "0"}));
}

TEST_F(SizePanel, WidthTypedBelowTheMinimumRequestsTheMinimum) {
  QTest::mouseClick(ratioButton(QStringLiteral("1 : 1")), Qt::LeftButton);
  edit(0)->setFocus();
  edit(0)->selectAll();
  QTest::keyClicks(edit(0), QStringLiteral("50"));
  // The edits keep the typed 50, copied to the height by the 1 : 1 ratio, while the request
  // already carries 200. Only leaving the edit corrects the text.
  EXPECT_EQ(edit(1)->text(), QStringLiteral("50"));
  EXPECT_EQ(sent().back(), (Row{"200", "200", "0", "0", "2", "false", "false", "0"}));
  // Leaving the edit puts the minimum into both.
  QMetaObject::invokeMethod(panel_, "ResolutionXfocusOut");
  // The slot is found by its name at run time, so renaming it still compiles and shows up only
  // here, as an edit left at 50.
  EXPECT_EQ(edit(0)->text(), QStringLiteral("200"));
  EXPECT_EQ(child<QLabel>("m_Labelmessage")->text(), QStringLiteral("最小值为200×200"));
}

TEST_F(SizePanel, ARatioWithoutLimitsFallsBackToTheSourceHeight) {
  // 4:3 has no entry: max height 1080, max width 1440.
  QTest::mouseClick(ratioButton(QStringLiteral("4 : 3")), Qt::LeftButton);
  // The width follows from the height: 1080 * 4 / 3 = 1440.
  EXPECT_EQ(edit(0)->text(), QStringLiteral("1440"));
  EXPECT_EQ(edit(1)->text(), QStringLiteral("1080"));
  EXPECT_EQ(sent().back(), (Row{"1440", "1080", "0", "0", "2", "false", "false", "0"}));
}

TEST_F(SizePanel, SaveInRecommendedModeSendsMinusOneFinished) {
  press("m_btncomplete");
  // The recommended choice goes out as -1 by -1, not as the source's 1920 by 1080.
  EXPECT_EQ(sent(), (std::vector<Row>{{"-1", "-1", "0", "0", "0", "false", "true", "0"}}));
  EXPECT_FALSE(child<QPushButton>("m_btncomplete")->isVisible());
  EXPECT_TRUE(child<QPushButton>("m_btncompleteed")->isVisible());
}

TEST_F(SizePanel, HidingWhileEditingSendsTheAppliedChoiceWithOpportunityTwo) {
  QTest::mouseClick(ratioButton(QStringLiteral("16 : 9")), Qt::LeftButton);
  // The click on 16 : 9 has already sent a row, so the count is taken after it and hiding must add
  // exactly one.
  const size_t before = sent().size();
  panel_->hide();
  const std::vector<Row> rows = sent();
  ASSERT_EQ(rows.size(), before + 1);
  EXPECT_EQ(rows.back(), (Row{"-1", "-1", "0", "0", "0", "false", "true", "2"}));
  // Back to the applied (recommended) choice.
  EXPECT_TRUE(child<QLabel>("m_LabelXRecommend")->isVisibleTo(panel_));
  // isVisibleTo() leaves the hidden panel out of account. Plain isVisible() would be false for
  // every child now and prove nothing.
  EXPECT_FALSE(edit(0)->isVisibleTo(panel_));
}

TEST_F(SizePanel, AnUnconfirmedSaveLeavesTheAppliedChoiceAlone) {
  QTest::mouseClick(ratioButton(QStringLiteral("16 : 9")), Qt::LeftButton);
  // Changed after the ratio click, so that request was still confirmed and the save is the first
  // one refused.
  host_->answer("multimedia.set_resolution_info", L"error");
  press("m_btncomplete");
  press("m_btncompleteed");
  // Modify sends the applied choice: still the reset's zeros.
  EXPECT_EQ(sent().back(), (Row{"0", "0", "0", "0", "0", "false", "false", "1"}));
}

TEST_F(SizePanel, ARestoredSizeEqualToTheSourceSelectsRecommendedAndHidesTheCrop) {
  panel_->restoreFromEffectInfo(
      LR"({"effect_info":[{"effect_name":"music"},{"effect_name":"size","width":"1920",)"
      LR"("height":"1080","x":"0","y":"0","ratio_mode":"1","bCrop":"true"}]})");
  // The music entry ahead of the size entry has to be skipped. The size equals the 1920x1080
  // source, which outweighs the stored bCrop of true: the first command hides the box.
  ASSERT_FALSE(crops_.empty());
  EXPECT_EQ(crops_.front()[0], 12);
  EXPECT_TRUE(ratioButton(QStringLiteral("推荐"))->isChecked());
  EXPECT_EQ(panel_->panelMode(), 1);
}

TEST_F(SizePanel, ARestoredCutSizeShowsTheStoredBox) {
  panel_->restoreFromEffectInfo(
      LR"({"effect_info":[{"effect_name":"size","width":"1080","height":"1080","x":"7",)"
      LR"("y":"9","ratio_mode":"3","bCrop":"true"}]})");
  bool stored = false;
  // Other commands may surround the wanted one, so the list is searched. The match carries the
  // source's 1920x1080, not the stored 1080x1080, with the stored box at 7, 9.
  for (const auto& c : crops_)
    if (c == std::vector<int>{16, 3, 1920, 1080, 7, 9}) stored = true;
  EXPECT_TRUE(stored);
  EXPECT_TRUE(panel_->cutChosen());
  EXPECT_FALSE(panel_->editing());
}

TEST_F(SizePanel, ResetDisablesTheChoiceUntilTheEngineReportsASize) {
  panel_->resetPanel(2);
  EXPECT_FALSE(ratioButton(QStringLiteral("16 : 9"))->isEnabled());
  EXPECT_FALSE(panel_->hasSourceSize());
  panel_->setSourceSize(1280, 720);
  EXPECT_TRUE(ratioButton(QStringLiteral("16 : 9"))->isEnabled());
  EXPECT_EQ(child<QLabel>("m_LabelXRecommend")->text(), QStringLiteral("1280"));
}

TEST_F(SizePanel, TheContainerPassesTheCropBoxAndRestoresOnShowing) {
  QEffectContainer container(window_.get());
  container.setFeature(2);
  QSizePanel* size = container.sizeOwner();
  ASSERT_NE(size, nullptr);
  size->setSourceSize(1920, 1080);
  size->btnProportion169Clicked();
  int box[4] = {11, 22, 333, 444};
  container.responseParent(EffectSize, box);
  // The null box must leave the one before it in place: the save below still carries 11 and 22.
  container.responseParent(EffectSize, nullptr);  // nothing
  size->btncompletepressed();
  const Row saved = sent().back();
  EXPECT_EQ(saved[2], "11");
  EXPECT_EQ(saved[3], "22");
  EXPECT_EQ(saved[6], "true");
}

// The effect area gives the panel less than the form's 382 pixels, and the
// panel is first shown before the engine names a size: every control stays
// inside the panel, the values show whole and the fit and cut buttons say
// what they do.
TEST_F(SizePanel, TheFormFitsTheEffectAreaAndShowsWholeValues) {
  auto* narrow = new QSizePanelWrapper(window_.get(), EffectSize);
  narrow->setGeometry(0, 0, 280, 430);
  narrow->resetPanel(1);
  narrow->show();
  static_cast<void>(QTest::qWaitForWindowExposed(window_.get()));
  narrow->setSourceSize(1280, 720);
  narrow->setSizeLimits({{1, 1, false, 1920, 1080, 178, 100}});
  auto inside = [&](const char* when) {
    for (QWidget* w : narrow->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(narrow) || w->objectName() == QStringLiteral("lable_scrollBar_bottom"))
        continue;
      // Controls may sit in nested widgets, so their corner is mapped into the panel's coordinates
      // before comparing.
      const QRect r(w->mapTo(narrow, QPoint(0, 0)), w->size());
      // QRect::right() is the last column inside the rectangle, so a control filling the 280
      // pixels ends at 279.
      EXPECT_LE(r.right(), narrow->width() - 1) << when << ": " << w->objectName().toStdString();
      EXPECT_GE(r.left(), 0) << when << ": " << w->objectName().toStdString();
      QString text;
      if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
      if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
      if (auto* b = qobject_cast<QPushButton*>(w)) {
        text = b->text();
        EXPECT_FALSE(text.isEmpty())
            << when << ": a blank button " << w->objectName().toStdString();
      }
      // A widget without text measures 0 and passes, so labels, edits and buttons alike go through
      // this one check.
      EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(text))
          << when << ": " << w->objectName().toStdString() << " cuts \"" << text.toStdString()
          << "\"";
    }
  };
  inside("recommended");
  EXPECT_EQ(narrow->findChild<QLabel*>(QStringLiteral("m_LabelXRecommend"))->text(),
            QStringLiteral("1280"));
  QTest::mouseClick(narrow->findChildren<QPushButton*>(QStringLiteral("btnProportion_QSizePanel"))
                        .at(2),  // 16 : 9
                    Qt::LeftButton);
  inside("16 : 9");
  delete narrow;
}
