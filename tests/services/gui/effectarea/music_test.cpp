// The music owner: catalogue rows, removal, local files, restoring.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/editing/file_dialog.h"
#include "services/gui/effectarea/qmusic_panel.h"
#include "tests/services/gui/effectarea/effectarea_fixture.h"

// Shows a music panel over a catalogue of three tracks, m0 to m2, of which the last has no file.
// What the panel emits is sorted into events_ and names_, and its warnings go to warnings_.
class Music : public EffectArea_Test {
 protected:
  void SetUp() override {
    EffectArea_Test::SetUp();
    std::vector<Json::Value> list = items("m", 3);
    list[0]["name"] = "Song";
    list[0]["duration"] = "01:10";
    list[0]["file"] = file_object("song.mp3", "http://127.0.0.1:1/x", "00");
    write_cfg(EffectMusic, cfg_file(EffectMusic, {category("default", "default", list)}));
    DataCenterMgr& dc = install_center();
    ASSERT_TRUE(dc.loadType(EffectMusic));
    // Only the first two tracks are on disk.
    for (const wchar_t* uuid : {L"m0", L"m1"}) {
      const auto* m = static_cast<MusicInfo*>(dc.findByUuid(uuid));
      std::filesystem::create_directories(std::filesystem::path(m->file.path).parent_path());
      std::ofstream(std::filesystem::path(m->file.path)) << "x";
    }
    QMusicPanel::setWarningRunner(
        [this](QWidget*, const QString& text) { warnings_.push_back(text); });
    panel_ = new QMusicPanel(window_.get());
    panel_->setLocalFileChooser(chooseMusicFile);
    panel_->resize(400, 500);
    QObject::connect(panel_, &QPanelOwnerWnd::notifyEffectContainerOperation,
                     [this](ResourceWndEvent e, void* data) {
                       // The event decides what data points to: a QString for ResourceRelay, and a
                       // MusicReport for the others these tests cause. Reading it before checking
                       // the event would misinterpret the pointer.
                       if (e == ResourceRelay)
                         names_.push_back(*static_cast<QString*>(data));
                       else
                         events_.emplace_back(e, static_cast<MusicReport*>(data)->value);
                     });
    // Comes after the two files are written and the signal is connected, so the rows are built
    // with the tracks already on disk.
    panel_->loadResources(EffectMusic);
    // A track counts as applied only when the engine confirms; a test that wants a refusal
    // replaces this answer.
    host_->answer("multimedia.set_effects", L"confirm");
  }
  void TearDown() override {
    // Choosers set by the tests capture their locals by reference, so none may stay installed
    // after the test ends.
    setFileChooser(nullptr);
    QMusicPanel::setWarningRunner(nullptr);
    EffectArea_Test::TearDown();
  }

  // y is in the list's own coordinates and rows are 35 high: 10 hits row 0, 45 row 1 and 80 row 2.
  void pressAt(int y) {
    QTest::mousePress(panel_->list(), Qt::LeftButton, Qt::NoModifier, QPoint(40, y));
  }

  QMusicPanel* panel_ = nullptr;
  std::vector<std::pair<int, int>> events_;
  std::vector<QString> names_;
};

TEST_F(Music, RowPressSendsTheTrackAndNamesItWithItsExtension) {
  ASSERT_EQ(panel_->entries().size(), 3);
  ASSERT_TRUE(panel_->isLoaded());
  pressAt(10);
  const auto sent = requests("multimedia.set_effects");
  ASSERT_EQ(sent.size(), 1u);
  const Json::Value body = json_of(sent[0]);
  EXPECT_EQ(body["effect_name"].asString(), "music");
  EXPECT_EQ(body["uuid"].asString(), "m0");
  EXPECT_EQ(body["global"].asString(), "1");
  EXPECT_EQ(events_, (std::vector<std::pair<int, int>>{{ResourceApplied, 1}}));
  // The name is the catalogue's "Song" joined with the extension of song.mp3.
  EXPECT_EQ(names_, std::vector<QString>{QStringLiteral("Song.mp3")});
  EXPECT_EQ(panel_->list()->selectedRow(), 0);
}

TEST_F(Music, MissingTrackIsNotClickable) {
  // y is 80, which falls in row 2, the track m2 that SetUp left without a file.
  pressAt(2 * 35 + 10);
  EXPECT_TRUE(requests("multimedia.set_effects").empty());
  EXPECT_EQ(panel_->list()->selectedRow(), -1);
}

TEST_F(Music, PressInTheGapRowDoesNothingAndFurtherDownRemoves) {
  pressAt(3 * 35 + 10);  // row == count
  EXPECT_TRUE(requests("multimedia.set_effects").empty());
  EXPECT_TRUE(events_.empty());
  // y 175 is row 5, past the gap row 3 that y 115 hit. Here the press takes the music away: the
  // request carries uuid "0" with an empty path, and an empty name is relayed.
  pressAt(5 * 35);
  const auto sent = requests("multimedia.set_effects");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json_of(sent[0])["uuid"].asString(), "0");
  EXPECT_EQ(json_of(sent[0])["file_path"].asString(), "");
  // Removal reports two applied events in this order, value 1 and then -1.
  EXPECT_EQ(events_,
            (std::vector<std::pair<int, int>>{{ResourceApplied, 1}, {ResourceApplied, -1}}));
  EXPECT_EQ(names_, std::vector<QString>{QString()});
}

TEST_F(Music, UnconfirmedMusicIsNotShownAsAppliedAndWarns) {
  host_->answer("multimedia.set_effects", L"error");
  // Row 1 has its file on disk, so the press does reach the engine and it is the answer that stops
  // the track from being applied.
  pressAt(35 + 10);
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(names_.empty());
  EXPECT_EQ(warnings_.size(), 1u);
}

TEST_F(Music, LocalFileSendsUuidZeroAndRemembersTheFolder) {
  FileDialogRequest seen;
  setFileChooser([&](const FileDialogRequest& r) {
    seen = r;
    FileChoice c;
    c.accepted = true;
    c.files << QStringLiteral("/music/own/tune.wav");
    c.folder = QStringLiteral("/music/own");
    return c;
  });
  QTest::mouseClick(panel_->localButton(), Qt::LeftButton);
  EXPECT_EQ(seen.filter, QStringLiteral("Music (*.mp3 *.wav)"));
  EXPECT_EQ(seen.caption, QStringLiteral("选择音乐"));
  const auto sent = requests("multimedia.set_effects");
  ASSERT_EQ(sent.size(), 1u);
  // A local file shares uuid "0" with removal; the path, filled here and empty there, tells the
  // two apart.
  EXPECT_EQ(json_of(sent[0])["uuid"].asString(), "0");
  EXPECT_EQ(json_of(sent[0])["file_path"].asString(), "/music/own/tune.wav");
  EXPECT_EQ(names_, std::vector<QString>{QStringLiteral("tune.wav")});
  // The pause is reported ahead of everything else the local button causes.
  EXPECT_EQ(events_.front(), std::make_pair(int(ResourcePause), 0));
}

// Which music the work has shows in the panel: a catalogue track by its
// marked row, a local file by its name beside the local button; the one
// chosen last replaces the other.
TEST_F(Music, ThePanelNamesTheMusicInUseWhetherTrackOrLocalFile) {
  // isVisible is true only when the parents are shown too, so the window has to be shown for the
  // label checks to mean anything.
  window_->show();
  panel_->show();
  QLabel* local = panel_->localName();
  QTest::mouseClick(panel_->list(), Qt::LeftButton, {}, QPoint(40, 10));  // the first track
  EXPECT_EQ(panel_->list()->selectedRow(), 0);
  EXPECT_FALSE(local->isVisible());
  setFileChooser([](const FileDialogRequest&) {
    return FileChoice{true, {QStringLiteral("/music/own/tune.wav")}, QStringLiteral("/music/own")};
  });
  QTest::mouseClick(panel_->localButton(), Qt::LeftButton);
  setFileChooser(nullptr);
  // Choosing a local file clears the row mark, so the panel never names two pieces of music at
  // once here.
  EXPECT_EQ(panel_->list()->selectedRow(), -1);
  ASSERT_TRUE(local->isVisible());
  EXPECT_TRUE(local->text().contains(QStringLiteral("tune.wav"))) << local->text().toStdString();
  EXPECT_LE(local->fontMetrics().horizontalAdvance(local->text()), local->width());
  QTest::mouseClick(panel_->list(), Qt::LeftButton, {}, QPoint(40, 10));
  EXPECT_FALSE(local->isVisible());
}

// The local file is named whole in the room the effect area gives the
// panel; only a name longer than that room is shortened, keeping its start
// and its extension.
TEST_F(Music, TheLocalFileInUseIsNamedWholeWhereItFits) {
  panel_->resize(283, 500);  // as wide as the effect area makes it
  window_->show();
  panel_->show();
  QLabel* local = panel_->localName();
  const struct {
    const char* file;
    bool whole;
  } cases[] = {{"tune.wav", true},
               {"local_song.mp3", true},
               {"a_very_long_name_of_the_summer_holiday_song_2026.mp3", false}};
  for (const auto& c : cases) {
    const QString name = QString::fromUtf8(c.file);
    SCOPED_TRACE(c.file);
    setFileChooser([&](const FileDialogRequest&) {
      return FileChoice{true, {QStringLiteral("/music/own/") + name}, QStringLiteral("/music/own")};
    });
    QTest::mouseClick(panel_->localButton(), Qt::LeftButton);
    ASSERT_TRUE(local->isVisible());
    // The label holds two lines and the file name is the second, so only that line is compared
    // with the name.
    const QStringList lines = local->text().split('\n');
    ASSERT_EQ(lines.size(), 2) << local->text().toStdString();
    if (c.whole) {
      EXPECT_EQ(lines[1], name);
    } else {
      EXPECT_TRUE(lines[1].startsWith(name.left(3))) << lines[1].toStdString();
      // For the long name the cut has to fall in the middle: the first three letters and the
      // extension both survive, and the tooltip still has the full name.
      EXPECT_TRUE(lines[1].endsWith(QStringLiteral(".mp3"))) << lines[1].toStdString();
    }
    for (const QString& line : lines)
      EXPECT_LE(local->fontMetrics().horizontalAdvance(line), local->width());
    // Both lines must fit in the height as well, or the name would be clipped even though its
    // width is right.
    EXPECT_LE(2 * local->fontMetrics().lineSpacing(), local->height());
    EXPECT_TRUE(local->toolTip().contains(name));
  }
}

TEST_F(Music, CancelledDialogReportsSevenAndSendsNothing) {
  setFileChooser([](const FileDialogRequest&) { return FileChoice{}; });
  QTest::mouseClick(panel_->localButton(), Qt::LeftButton);
  EXPECT_TRUE(requests("multimedia.set_effects").empty());
  // Pause and play come as a pair around a cancelled dialog, and no applied event appears between
  // them.
  EXPECT_EQ(events_, (std::vector<std::pair<int, int>>{{ResourcePause, 0}, {ResourcePlay, 0}}));
}

TEST_F(Music, RestoringSelectsWithoutARequest) {
  // Restoring uuid "0" stands for a local file whose name is not given, so a general name is
  // relayed and no row is marked.
  panel_->selectResource(L"0");
  EXPECT_EQ(names_, std::vector<QString>{QStringLiteral("本地音乐")});
  EXPECT_EQ(panel_->list()->selectedRow(), -1);
  panel_->selectResource(L"m0");
  EXPECT_EQ(panel_->list()->selectedRow(), 0);
  // An unknown uuid leaves the earlier choice alone; only resetSelection clears the mark.
  panel_->selectResource(L"unknown");
  EXPECT_EQ(panel_->list()->selectedRow(), 0);
  EXPECT_TRUE(requests("multimedia.set_effects").empty());
  panel_->resetSelection();
  EXPECT_EQ(panel_->list()->selectedRow(), -1);
}

// Counts the paint events a widget receives.
class Paint_Counter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false lets the event go on to the widget, so counting does not stop it from
    // painting.
    return false;
  }
};

TEST_F(Music, ATrackListThatArrivesWhileShownIsPainted) {
  // A panel on screen before the catalogue came (a first run, while the
  // effect pack is still on its way): the list is drawn once it comes.
  auto* early = new QMusicPanel(window_.get());
  early->resize(400, 500);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  Paint_Counter counter;
  early->list()->installEventFilter(&counter);
  // Lets paints caused by showing the window finish first, so that a count above before points to
  // the list's arrival.
  QTest::qWait(20);
  const int before = counter.paints;
  early->loadResources(EffectMusic);
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > before; }, 2000));
}
