/*
 * Checks the upload cards and the containers that lay them out. A card is fed through update_item
 * with a state, a speed, a progress and an error code, and passes what it needs on to its progress
 * view; the tests then read back labels, buttons and that view. The widgets are not shown on
 * screen, so visibility is asked relative to the parent with isVisibleTo. Tests that share a card
 * replace the URL opener, so no browser starts. The container tests check grid positions, filters
 * and removal, and the last test covers deleting thumbnail files.
 */
#include "services/gui/legacy/upload_cards.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QUrl>

#include "services/gui/legacy/card_containers.h"
#include "services/gui/upload/upload_runners.h"
#include "tests/support/qt_pump.h"
#include "tests/support/test_env.h"

namespace {

QString u8(const char* t) { return QString::fromUtf8(t); }

// Collects the addresses that cards try to open. The opener's lambda holds this, so the object
// must stay in place and outlive the cards that use it; the destructor takes the lambda out again.
struct Opened {
  Opened() {
    upload_runners::setUrlOpener([this](const QUrl& url) {
      urls << url.toString();
      // True reports the address as opened, so the card sees a success.
      return true;
    });
  }
  ~Opened() { upload_runners::setUrlOpener({}); }
  QStringList urls;
};

}  // namespace

TEST(UploadCards, StateTable) {
  struct Case {
    int state;
    const char* text;
    bool startStopShown;
    bool helpShown;
    bool progressShown;
    int viewState;
    int progress;
  };
  // Several states share one look: 5 is drawn like 2, 6 like 4, and 13 like 12, while state()
  // still returns the number that came in. States that hide the bar report 100 whatever progress
  // was passed, and the others keep the 40.
  const Case cases[] = {
      {0, "等待中", true, false, true, 0, 40},
      {1, "上传中", true, false, true, 1, 40},
      {2, "审核中", false, false, false, 2, 100},
      {5, "审核中", false, false, false, 2, 100},
      {3, "上传失败", true, true, true, 3, 40},
      {4, "暂停中", true, false, true, 4, 40},
      {6, "暂停中", true, false, true, 4, 40},
      {8, "审核中", false, false, false, 8, 100},
      {12, "审核中", false, false, false, 12, 100},
      {13, "审核中", false, false, false, 12, 100},
      {14, "审核不通过", false, true, false, 14, 100},
      {15, "审核不通过", false, true, false, 15, 100},
      {16, "审核不通过", false, true, false, 16, 100},
  };
  for (const Case& c : cases) {
    UploadVideoItem card(1, "t", nullptr);
    card.update_item(c.state, 2048, 40, 301000001);
    EXPECT_EQ(card.stateLabel()->text(), u8(c.text)) << c.state;
    // isVisible would be false for everything here, because the card itself is not shown.
    EXPECT_EQ(card.startStopButton()->isVisibleTo(&card), c.startStopShown) << c.state;
    EXPECT_EQ(card.helpButton()->isVisibleTo(&card), c.helpShown) << c.state;
    EXPECT_EQ(card.progressView()->bar()->isVisibleTo(&card), c.progressShown) << c.state;
    EXPECT_EQ(card.progressView()->viewState(), c.viewState) << c.state;
    EXPECT_EQ(card.progressView()->progress(), c.progress) << c.state;
    EXPECT_EQ(card.state(), c.state);
  }
}

TEST(UploadCards, RunningAndStoppedLooks) {
  UploadVideoItem card(1, "t", nullptr);
  card.update_item(0, 100, 5);
  // The checkable flag tells the two looks apart: set while the task waits, and cleared when it is
  // paused (4) or has failed (3).
  EXPECT_TRUE(card.startStopButton()->isCheckable());
  EXPECT_EQ(card.progressView()->speedLabel()->text(), "");  // waiting shows no speed
  card.update_item(4, 0, 5);
  EXPECT_FALSE(card.startStopButton()->isCheckable());
  card.update_item(3, 0, 5, 1);
  EXPECT_FALSE(card.startStopButton()->isCheckable());
}

TEST(UploadCards, PublishedCardShowsDateAndShares) {
  // This id is 2^53 + 1, the first whole number a double cannot hold. Any detour through a double
  // would turn it into 9007199254740992.
  UploadVideoItem card(9007199254740993LL, "t", nullptr);
  EXPECT_EQ(card.taskId(), 9007199254740993LL);
  // The details go in before the state, since state 11 shows the release date in place of a state
  // text. The duration is in milliseconds.
  card.setPublishedInfo(L"code", 11, L"2026-12-14", L"http://www.pallo.com/v/1", L"", 3723000,
                        true);
  card.update_item(11, 0, 0);
  EXPECT_EQ(card.stateLabel()->text(), "2026-12-14");
  EXPECT_TRUE(card.weiboButton()->isVisibleTo(&card));
  EXPECT_EQ(card.progressView()->viewState(), 11);
  EXPECT_TRUE(card.progressView()->timeLabel()->isVisibleTo(&card));
  EXPECT_FALSE(card.progressView()->bar()->isVisibleTo(&card));
  EXPECT_TRUE(card.progressView()->locked());
}

TEST(UploadCards, APublishedVideoUnderThePointerFadesThroughItsPicture) {
  // The cover is see-through except for a red block at x 20 to 199 and y 10 to 109, so its alpha
  // channel has a known shape.
  QImage cover(220, 120, QImage::Format_ARGB32);
  cover.fill(Qt::transparent);
  // The temporary painter ends with this statement, so the image is no longer being painted on
  // when it is saved.
  QPainter(&cover).fillRect(20, 10, 180, 100, Qt::red);
  const auto path = aro::test::make_temp_subdir("cards") / "cover.png";
  ASSERT_TRUE(cover.save(QString::fromStdString(path.string())));
  UploadVideoProgress view;
  view.setPicturePath(path.wstring());
  view.setViewState(11);
  view.setState(11);
  // The picture is decoded off the window's thread.
  ASSERT_TRUE(aro::test::pump_until([&] { return view.frame() == -1; }));
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(&view, &enter);
  ASSERT_EQ(view.graphicsEffect(), view.opacityEffect());
  EXPECT_DOUBLE_EQ(view.opacityEffect()->opacity(), 0.7);
  const QBrush mask = view.opacityEffect()->opacityMask();
  ASSERT_EQ(mask.style(), Qt::TexturePattern);
  const QImage shape = mask.textureImage().convertToFormat(QImage::Format_ARGB32);
  // Pixel (5, 5) lies in the clear border and (100, 60) inside the block. The mask follows the
  // picture's alpha, so only the picture fades and not the whole rectangle.
  EXPECT_EQ(qAlpha(shape.pixel(5, 5)), 0);
  EXPECT_EQ(qAlpha(shape.pixel(100, 60)), 255);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&view, &leave);
  EXPECT_DOUBLE_EQ(view.opacityEffect()->opacity(), 1.0);
  // Leaving restores full opacity but keeps the mask in place.
  EXPECT_EQ(view.opacityEffect()->opacityMask().style(), Qt::TexturePattern);
}

TEST(UploadCards, UnknownStatesOnlyStoreTheState) {
  for (int state : {7, 9, 10, 17}) {
    UploadVideoItem card(1, "t", nullptr);
    // A known state first, so there is a text and a progress that the unknown state could wrongly
    // overwrite.
    card.update_item(1, 0, 30);
    card.update_item(state, 0, 80);
    EXPECT_EQ(card.state(), state);
    EXPECT_EQ(card.stateLabel()->text(), u8("上传中"));
    EXPECT_EQ(card.progressView()->progress(), 30);
  }
}

TEST(UploadCards, FailureReasonsByTheFirstThreeDigits) {
  struct Case {
    int code;
    const char* reason;
  };
  // The leading digits count, not the size of the number: 3041 and 303052000 start with 304 and
  // 303 and share a reason. 30 and 3 have fewer than three digits and get the general text, as
  // does the unlisted 306.
  const Case cases[] = {{301, "文件操作失败"},
                        {301000017, "文件操作失败"},
                        {302800000, "连接服务器失败"},
                        {303052000, "上传接口操作失败"},
                        {3041, "上传接口操作失败"},
                        {305000000, "文件md5计算失败"},
                        {30, "上传错误"},
                        {3, "上传错误"},
                        {306000000, "上传错误"},
                        {0, "上传错误"}};
  for (const Case& c : cases) {
    UploadVideoItem card(1, "t", nullptr);
    card.update_item(3, 0, 0, c.code);
    EXPECT_EQ(card.failReason(), u8(c.reason)) << c.code;
  }
  // For these states the reason follows from the state alone; no error code is passed.
  const std::pair<int, const char*> review[] = {
      {14, "视频已删除"}, {15, "重复上传"}, {16, "版本或内容等审核不通过"}};
  for (const auto& [state, reason] : review) {
    UploadVideoItem card(1, "t", nullptr);
    card.update_item(state, 0, 0);
    EXPECT_EQ(card.failReason(), u8(reason)) << state;
  }
}

TEST(UploadCards, SpeedAndDurationTexts) {
  UploadVideoProgress view(nullptr);
  // Units step by 1024 and show two decimals: 1.5 x 1024 x 1024 bytes give 1.50M/S. Zero and
  // negative speeds clear the label.
  const std::pair<double, const char*> speeds[] = {{1024, "1.00K/S"},
                                                   {1.5 * 1024 * 1024, "1.50M/S"},
                                                   {3.0 * 1024 * 1024 * 1024, "3.00G/S"},
                                                   {512, "512.00B/S"},
                                                   {0, ""},
                                                   {-5, ""}};
  for (const auto& [speed, text] : speeds) {
    view.setSpeed(speed);
    EXPECT_EQ(view.speedLabel()->text(), text) << speed;
  }
  // Durations are in milliseconds. From an hour on the text gains a field, and the label grows
  // from 35 to 50 pixels so that it fits.
  view.setDuration(59000);
  EXPECT_EQ(view.timeLabel()->text(), "00:59");
  EXPECT_EQ(view.timeLabel()->width(), 35);
  view.setDuration((3600 + 2 * 60 + 3) * 1000);
  EXPECT_EQ(view.timeLabel()->text(), "01:02:03");
  EXPECT_EQ(view.timeLabel()->width(), 50);
}

TEST(UploadCards, LongTitleIsElidedButKeptWhole) {
  const QString longTitle(300, QChar('W'));
  UploadVideoItem card(1, longTitle, nullptr);
  EXPECT_EQ(card.title(), longTitle);
  // The label holds a shortened text ending in the ellipsis character U+2026, so code that needs
  // the real title has to ask title().
  EXPECT_FALSE(card.titleLabel()->text().contains(longTitle));
  EXPECT_TRUE(card.titleLabel()->text().contains(QChar(0x2026)));
  // A null title leaves the old one in place.
  card.setTitle(QString());
  EXPECT_EQ(card.title(), longTitle);
  card.setTitle("<b>short</b>");
  EXPECT_EQ(card.title(), "<b>short</b>");
  // The label gets the title with its markup escaped; otherwise the user's text would be drawn as
  // bold.
  EXPECT_TRUE(card.titleLabel()->text().contains("&lt;b&gt;"));
}

TEST(UploadCards, SharingWithoutItemCodeOnlyCounts) {
  Opened opened;
  UploadVideoItem card(1, "t", nullptr);
  // No published details were set, so the card has no item code to build an address from.
  card.share_to_qzone();
  EXPECT_TRUE(opened.urls.isEmpty());
}

TEST(UploadCards, SignalsCarryTheWholeItemId) {
  UploadVideoItem card(9007199254740993LL, "t", nullptr);
  card.update_item(1, 0, 0);
  int64_t deleted = 0, toggled = 0;
  long deletedState = -1;
  bool stop = false;
  QObject::connect(&card, &UploadVideoItem::notify_delete_item, [&](int64_t id, long s) {
    deleted = id;
    deletedState = s;
  });
  QObject::connect(&card, &UploadVideoItem::notify_start_stop_item, [&](int64_t id, bool s) {
    toggled = id;
    stop = s;
  });
  card.delete_item();
  // The button changes its look at once, without waiting for the next update_item.
  card.start_stop_upload(true);
  EXPECT_EQ(deleted, 9007199254740993LL);
  EXPECT_EQ(deletedState, 1);
  EXPECT_EQ(toggled, 9007199254740993LL);
  EXPECT_TRUE(stop);
  EXPECT_FALSE(card.startStopButton()->isCheckable());
}

TEST(UploadCards, VestoCardSharesItsVideoId) {
  Opened opened;
  QVestoVideoItem card(std::string("v&1"), "t", nullptr);
  EXPECT_TRUE(card.isVestoItem());
  // The ampersand in the id must arrive as %26; unescaped, it would end the vid parameter after
  // "v".
  card.share_to_sinaweibo();
  // A card made from a number has no video id. It still opens the page, with vid left empty.
  QVestoVideoItem bare(int64_t{5}, "t", nullptr);
  bare.share_to_qzone();
  ASSERT_EQ(opened.urls.size(), 2);
  EXPECT_TRUE(
      opened.urls[0].endsWith("/v2/thirdparts/share.html?client_id=9c41f07e6a5d1b32"
                              "&appname=sina&vid=v%261"))
      << opened.urls[0].toStdString();
  EXPECT_TRUE(opened.urls[1].endsWith("&appname=qzone&vid=")) << opened.urls[1].toStdString();
}

TEST(CardContainers, ThreeCardsARowAt800Pixels) {
  QVesToVideoContainer box;
  box.resize(800, 600);
  std::vector<QVestoVideoItem*> cards;
  for (int i = 0; i < 4; ++i) {
    auto* card = new QVestoVideoItem(std::to_string(i), "t", box.innerWidget());
    box.appendFinished(card);
    cards.push_back(card);
  }
  // Columns are 258 pixels apart (20, 278, 536) and rows 202. A fourth card at 794 would not fit
  // into 800, so it starts the next row.
  box.relayout(0);
  EXPECT_EQ(cards[0]->pos(), QPoint(20, 10));
  EXPECT_EQ(cards[1]->pos(), QPoint(278, 10));
  EXPECT_EQ(cards[2]->pos(), QPoint(536, 10));
  EXPECT_EQ(cards[3]->pos(), QPoint(20, 212));
  EXPECT_FALSE(box.removeFinishedById("nope"));
  // Taking one from the middle shows that the others keep their order. The pointer in cards[1] is
  // not used after this.
  EXPECT_TRUE(box.removeFinishedById("1"));
  EXPECT_EQ(box.finishedIds(), (std::vector<std::string>{"0", "2", "3"}));
  box.clear();
}

TEST(CardContainers, FiltersBySiteAndState) {
  QPaLloVideoContainer pallo;
  QVesToVideoContainer vesto;
  pallo.resize(800, 600);
  vesto.resize(800, 600);
  auto* palloCard = new UploadVideoItem(1, "t", pallo.innerWidget());
  palloCard->update_item(3, 0, 0);
  pallo.appendFinished(palloCard);
  auto* vestoCard = new QVestoVideoItem(std::string("a"), "t", vesto.innerWidget());
  vestoCard->update_item(3, 0, 0);
  vesto.appendFinished(vestoCard);
  // The same failed state is treated differently by site: under filters 1 and 2 the first
  // container hides its card, while the second keeps showing it.
  pallo.relayout(1);
  vesto.relayout(1);
  EXPECT_FALSE(palloCard->isVisibleTo(pallo.innerWidget()));
  EXPECT_TRUE(vestoCard->isVisibleTo(vesto.innerWidget()));
  pallo.relayout(2);
  vesto.relayout(2);
  EXPECT_FALSE(palloCard->isVisibleTo(pallo.innerWidget()));
  EXPECT_TRUE(vestoCard->isVisibleTo(vesto.innerWidget()));
  EXPECT_TRUE(pallo.removeFinishedByTaskId(1));
}

TEST(CardContainers, ThumbnailsAreDeletedOnlyInsideTheFolder) {
  const auto root = aro::test::make_temp_subdir("thumbs");
  const auto folder = root / "upload" / "u" / "uploaded-image";
  aro::test::write_file(folder / "a.jpg", "x");
  aro::test::write_file(root / "outside.jpg", "y");
  // Three steps up from uploaded-image lead through u and upload to root, so this path starts with
  // the folder's name yet names the existing file outside. Comparing text prefixes would let it
  // pass.
  EXPECT_FALSE(
      removeFileInside(folder.string(), (folder / ".." / ".." / ".." / "outside.jpg").string()));
  EXPECT_TRUE(std::filesystem::exists(root / "outside.jpg"));
  // The folder does not count as lying inside itself.
  EXPECT_FALSE(removeFileInside(folder.string(), folder.string()));
  EXPECT_TRUE(removeFileInside(folder.string(), (folder / "a.jpg").string()));
  EXPECT_FALSE(std::filesystem::exists(folder / "a.jpg"));
  // An empty folder name must match nothing, not everything.
  EXPECT_FALSE(removeFileInside("", (root / "outside.jpg").string()));
}
