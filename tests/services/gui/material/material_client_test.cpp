// The material centre page: choosing a type and a category, the back
// button, the data centre's events, and the login and subscription rules
// of a tile's download.

#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "common/user/login_info.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/material/material_category_bars.h"
#include "services/gui/material/material_client.h"
#include "services/gui/material/material_item.h"
#include "services/gui/material/material_page.h"
#include "services/gui/material/material_panel.h"
#include "services/gui/material/subscribe_dialog.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/warning_wnd.h"
#include "tests/services/gui/material/material_fixture.h"

namespace {

// What to do with the subscription card when it opens modally.
enum class Card { none, subscribe, close };

// Handles the card once it is on screen and its author's card was handled.
void answer_card_when_shown(Card action, bool& shown) {
  // The click that opens the card does not return until the card closes, so the card has to be
  // answered from a timer that fires inside the modal event loop. The timer polls every 5 ms until
  // it has handled a card, and shown must stay valid until then.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action, &shown] {
    QWidget* modal = QApplication::activeModalWidget();
    // The card may sit inside a framing dialog, so it is searched for below the active modal
    // window.
    auto* card = modal ? modal->findChild<subscribedilaog*>() : nullptr;
    if (!card || !card->authorLoaded()) return;
    shown = true;
    timer->stop();
    // The timer is in the middle of emitting its own signal here, so it is left to the event loop
    // to delete.
    timer->deleteLater();
    if (action == Card::subscribe) {
      card->subscribeButton()->click();
    } else {
      // Rejecting the modal window ends its event loop and lets the blocked click return.
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  });
  timer->start();
}

}  // namespace

// Puts a visible MaterialClient on top of the data centre fixture and registers it as the main
// receiver. While no page exists, the fixture's own material_ holds that role.
class MaterialCentre : public Material_Test {
 protected:
  void SetUp() override {
    Material_Test::SetUp();
    client_ = std::make_unique<MaterialClient>();
    // 8 tiles across and 2 rows: 16 a page.
    client_->resize(1000, 198 + 264);
    client_->show();
    UiRegistry::instance().setMainReceiver(client_.get());
  }
  void TearDown() override {
    // The registry is pointed away from the page before the page is destroyed, so nothing is
    // delivered to a dead receiver. The data centre goes later, in the base class, after the page
    // that shows its records.
    UiRegistry::instance().setMainReceiver(&material_);
    client_.reset();
    Material_Test::TearDown();
  }

  // The login state arrives as the router sends it: on a thread of its own.
  void log_in(int state) {
    Login_Info info;
    info.login_state = state;
    // The join keeps info alive for the handler and means the call has returned, not that the page
    // has acted on it; tests pump or wait afterwards. A handler that waited for the GUI thread
    // would hang here, because that thread is blocked in join().
    std::thread router([&] { client_->handleHostMessage(0, nullptr, nullptr, nullptr, &info); });
    router.join();
  }
  // A new data centre (started) and a new page on it.
  DataCenterMgr& fresh_centre() {
    // The order matters: the old page is detached and destroyed before its data centre is
    // replaced, and the new page is built once the new centre has loaded its types. Config files
    // must be written before this call, since starting the centre reads them. Pointers to the old
    // centre's records are invalid afterwards.
    UiRegistry::instance().setMainReceiver(&material_);
    client_.reset();
    DataCenterMgr& dc = install_center(true);
    client_ = std::make_unique<MaterialClient>();
    client_->resize(1000, 198 + 264);
    client_->show();
    UiRegistry::instance().setMainReceiver(client_.get());
    return dc;
  }
  // Null when the record is not on the page of the grid now shown, as after a step to the next
  // page.
  MaterialItem* tile(const std::wstring& uuid) const { return client_->panel()->itemFor(uuid); }

  std::unique_ptr<MaterialClient> client_;
};

TEST_F(MaterialCentre, OpeningForMusicOrAnUnknownTypeShowsThemes) {
  write_cfg(EffectTheme, cfg_file(EffectTheme, {category("t1", "T1", items("t", 3)),
                                                category("t2", "T2", items("u", 2))}));
  ASSERT_TRUE(install_center().loadType(EffectTheme));
  for (int type : {int(EffectMusic), 9, 42}) {
    SCOPED_TRACE(type);
    // Moving away from the themes first makes each round prove the switch; otherwise the second
    // and third would find the themes already on screen.
    client_->select_category(EffectBorder, L"");  // not loaded: nothing shown
    client_->select_category(type, L"");
    EXPECT_EQ(client_->mainCategory()->highlighted(), EffectTheme);
    EXPECT_EQ(client_->currentType(), EffectTheme);
    EXPECT_TRUE(client_->hasSubCategories());
    EXPECT_EQ(client_->subCategory()->buttons().size(), 2);
    EXPECT_EQ(client_->subCategory()->selectedButton(), client_->subCategory()->allButton());
    // Both categories together: 3 + 2 records.
    EXPECT_EQ(client_->panel()->total(), 5);
  }
}

TEST_F(MaterialCentre, ChoosingACategoryShowsItOnceAndAnUnknownOneKeepsTheGrid) {
  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("b1", "B1", items("a", 3)),
                                                  category("b2", "B2", items("b", 20))}));
  ASSERT_TRUE(install_center().loadType(EffectBorder));
  // Counts the category choices that were really made, so a repeated or failed choice shows up as
  // an unchanged size.
  QSignalSpy chosen(client_->subCategory(), &MaterialSubCategory::notify_select_sub_category);

  client_->select_category(EffectBorder, L"b2");
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(client_->currentSubId(), L"b2");
  EXPECT_EQ(client_->currentSubName(), L"B2");
  EXPECT_EQ(client_->panel()->total(), 20);
  EXPECT_EQ(client_->subCategory()->selectedButton(), client_->subCategory()->buttons()[1]);
  EXPECT_FALSE(client_->pageBar()->isHidden());  // 20 records, 16 a page

  client_->select_category(EffectBorder, L"b2");  // already shown
  EXPECT_EQ(chosen.size(), 1);

  client_->select_category(EffectBorder, L"b9");  // no such category
  EXPECT_EQ(chosen.size(), 1);
  // An unknown id clears the highlighted button, yet the 20 records of b2 stay in the grid and no
  // choice is signalled.
  EXPECT_EQ(client_->subCategory()->selectedButton(), nullptr);
  EXPECT_EQ(client_->panel()->total(), 20);

  // A click on the type's own button shows all of its categories.
  client_->mainCategory()->categoryButton(EffectBorder)->click();
  ASSERT_EQ(chosen.size(), 2);
  // Id 0 stands for all categories, here 3 + 20 = 23 records.
  EXPECT_EQ(client_->currentSubId(), L"0");
  EXPECT_EQ(client_->panel()->total(), 23);

  // buttons() leaves out the button for all categories, so index 0 is b1. Its 3 records fit on one
  // page and the page bar goes away.
  client_->subCategory()->buttons()[0]->click();
  EXPECT_EQ(client_->currentSubId(), L"b1");
  EXPECT_EQ(client_->panel()->total(), 3);
  EXPECT_TRUE(client_->pageBar()->isHidden());
}

TEST_F(MaterialCentre, ATypeNotYetLoadedIsChosenAgainWhenThePageShows) {
  DataCenterMgr& dc = install_center();
  // The type is chosen before any config exists, which leaves the page empty but remembers the
  // choice.
  client_->select_category(EffectBorder, L"");
  EXPECT_FALSE(client_->hasSubCategories());
  EXPECT_TRUE(client_->subCategory()->buttons().isEmpty());
  EXPECT_TRUE(client_->pageBar()->isHidden());
  EXPECT_EQ(client_->panel()->total(), 0);

  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("b1", "B1", items("a", 3))}));
  ASSERT_TRUE(dc.loadType(EffectBorder));
  // Loading the type does not refill the page here. Showing it again repeats the choice, and this
  // time the 3 records are found.
  client_->hide();
  client_->show();
  EXPECT_TRUE(client_->hasSubCategories());
  EXPECT_EQ(client_->panel()->total(), 3);
}

TEST_F(MaterialCentre, TheBackButtonReturnsToTheFeatureItCameFrom) {
  install_center();
  std::vector<std::pair<int, void*>> back;
  QObject::connect(client_.get(), &MaterialClient::notify_back_edit_feature,
                   [&](FeatureType f, void* data) { back.emplace_back(f, data); });
  // shown says whether the feature has a back button; joining and works have none.
  const struct {
    int feature;
    bool shown;
  } cases[] = {{FeaturePhotoMv, true}, {FeatureEmbellish, true}, {FeatureCut, true},
               {FeatureJoin, false},   {FeatureCutJoin, true},   {FeatureWorks, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feature);
    client_->set_back_feature(c.feature);
    EXPECT_EQ(!client_->mainCategory()->backButton()->isHidden(), c.shown);
    back.clear();
    // click() works on a hidden button as well, so the signal and its feature are checked even for
    // the cases without a visible button.
    client_->mainCategory()->backButton()->click();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].first, c.feature);
    EXPECT_EQ(back[0].second, nullptr);
  }
}

TEST_F(MaterialCentre, LoadedEventsRefreshTilesOfTheTypeOnScreenAndFailuresWarn) {
  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("b1", "B1", items("a", 2))}));
  write_cfg(EffectColor, cfg_file(EffectColor, {category("c1", "C1", items("c", 1))}));
  DataCenterMgr& dc = install_center();
  ASSERT_TRUE(dc.loadType(EffectBorder));
  ASSERT_TRUE(dc.loadType(EffectColor));
  client_->select_category(EffectBorder, L"");
  EffectInfo* a0 = dc.findByUuid(L"a0");
  // Set by hand on the record, without telling the tile. The mark can therefore appear only when
  // an event makes the tile read its record again.
  a0->downloaded = true;
  ASSERT_TRUE(tile(L"a0"));

  auto send = [&](int code, int type, bool success, EffectInfo* effect) {
    // sendEvent() delivers at once and does not take ownership, so the event can live on the
    // stack.
    QLoadedCallBackEvent e(code, type, L"", success, effect);
    QCoreApplication::sendEvent(client_.get(), &e);
  };
  // The record is on screen but the event names another type, and the event's type is what counts.
  send(5, EffectColor, true, a0);    // another type: ignored
  send(3, EffectBorder, false, a0);  // a logo that failed: nothing to show
  EXPECT_TRUE(tile(L"a0")->downloadedMark()->isHidden());
  EXPECT_EQ(client_->downloadWarning(), nullptr);
  send(5, EffectBorder, true, a0);
  EXPECT_FALSE(tile(L"a0")->downloadedMark()->isHidden());
  EXPECT_EQ(client_->downloadWarning(), nullptr);

  // Failures are not filtered by type: a colour effect that fails still warns while borders are on
  // screen.
  send(5, EffectColor, false, dc.findByUuid(L"c0"));
  ASSERT_NE(client_->downloadWarning(), nullptr);
  EXPECT_FALSE(client_->downloadWarning()->isHidden());
  send(5, EffectBorder, false, dc.findByUuid(L"a1"));  // one notice at a time
  EXPECT_EQ(client_->findChildren<QDialog*>().size(), 1);
}

// A login material clicked while logged out (or with an answer that cannot
// be read) opens the login window; after the login its download starts,
// although its tile went with a page change meanwhile.
TEST_F(MaterialCentre, LoginMaterialDownloadsAfterTheLoginEvenFromAnotherPage) {
  const struct {
    const char* answer;
  } cases[] = {{R"({"login_state":0})"}, {"no json at all"}, {R"({"login_state":"x"})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Files from the round before would make the material count as downloaded already.
    std::filesystem::remove_all(root() / "animation");
    // 19 records and the one put in front make 20, which is two pages of 16 and 4. The login
    // material comes first, so stepping to the next page removes its tile.
    std::vector<Json::Value> list = items("f", 19);
    list.insert(list.begin(), served_animation("needs-login", 1));
    write_cfg(EffectAnimation, cfg_file(EffectAnimation, {category("a", "A", list)}));
    DataCenterMgr& dc = fresh_centre();
    client_->select_category(EffectAnimation, L"");
    answer("user_pl.is-login", c.answer);
    QSignalSpy login(client_.get(), &MaterialClient::notify_open_login_wnd);

    ASSERT_TRUE(tile(L"needs-login"));
    tile(L"needs-login")->downloadButton()->click();
    EXPECT_EQ(login.size(), 1);
    EXPECT_EQ(client_->pendingUuid(), L"needs-login");
    // The click only notes the uuid and asks for a login; no download may begin yet.
    EXPECT_FALSE(dc.findByUuid(L"needs-login")->downloading);

    client_->pageBar()->click_btn_next_page();
    EXPECT_FALSE(tile(L"needs-login"));
    log_in(3);  // logged out: nothing
    pump(30);
    EXPECT_FALSE(dc.findByUuid(L"needs-login")->downloading);
    // The user service must already answer "logged in" when the login message arrives, in case the
    // page asks it again before starting the download.
    answer_login(1);
    log_in(1);
    ASSERT_TRUE(wait_ui([&] { return dc.findByUuid(L"needs-login")->downloaded.load(); }));
    EXPECT_EQ(gets("needs-login.png"), 1u);
    // Emptied so that the next round, which uses the same file name, again expects exactly one
    // request.
    journal().clear();
  }
}

TEST_F(MaterialCentre, ChoosingACategoryForgetsTheTileWaitingForALogin) {
  write_cfg(EffectAnimation,
            cfg_file(EffectAnimation, {category("a", "A", {served_animation("l", 1)}),
                                       category("b", "B", items("x", 1))}));
  DataCenterMgr& dc = install_center(true);
  client_->select_category(EffectAnimation, L"a");
  // The fixture answers "logged out" by default, so this click leaves the tile waiting.
  tile(L"l")->downloadButton()->click();
  EXPECT_EQ(client_->pendingUuid(), L"l");
  client_->select_category(EffectAnimation, L"b");
  EXPECT_TRUE(client_->pendingUuid().empty());
  answer_login(1);
  log_in(1);
  // Gives a download started by mistake time to show itself before the checks.
  pump(50);
  EXPECT_FALSE(dc.findByUuid(L"l")->downloading);
  EXPECT_EQ(gets("l.png"), 0u);
}

// A subscription material, logged in: who the user is and what the user
// service answers decide whether it downloads and whether the card opens.
TEST_F(MaterialCentre, SubscriptionRulesDecideTheDownload) {
  // The author is recognised by user_name, not by the display name in user_nick, and downloads
  // without being subscribed. For others, subscribed "1" downloads and "0" opens the card, while a
  // missing state or an unreadable answer does neither. From the card, only an answer of "1"
  // starts the download; "yes" counts as refused.
  const struct {
    const char* title;
    const char* nickname;  // get-nickname's answer
    const char* check;     // check_subscribe's answer
    Card card;
    const char* subscribe;  // subscribe's answer
    bool card_shown;
    bool downloads;
  } cases[] = {
      {"the author", R"({"user_nick":"other","user_name":"author"})", "", Card::none, "", false,
       true},
      {"a display name like the author's", R"({"user_nick":"author","user_name":"someone"})",
       R"({"other":"1"})", Card::none, "", false, false},
      {"a follower", R"({"user_name":"someone"})", R"({"subscribed":"1"})", Card::none, "", false,
       true},
      {"an answer without the state", R"({"user_name":"someone"})", R"({})", Card::none, "", false,
       false},
      {"an unreadable answer", R"({"user_name":"someone"})", "<html>", Card::none, "", false,
       false},
      {"subscribed from the card", R"({"user_name":"someone"})", R"({"subscribed":"0"})",
       Card::subscribe, R"({"subscribed":"1"})", true, true},
      {"subscription refused", R"({"user_name":"someone"})", R"({"subscribed":"0"})",
       Card::subscribe, R"({"subscribed":"yes"})", true, false},
      {"card closed", R"({"user_name":"someone"})", R"({"subscribed":"0"})", Card::close,
       R"({"subscribed":"1"})", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Limit 3 marks a subscription material, and the last argument names the author it belongs to.
    write_cfg(
        EffectAnimation,
        cfg_file(EffectAnimation, {category("a", "A", {served_animation("s", 3, "author")})}));
    DataCenterMgr& dc = fresh_centre();
    client_->select_category(EffectAnimation, L"");
    answer_login(1);
    answer("user_pl.get-nickname", c.nickname);
    answer("user_pl.check_subscribe", c.check);
    answer("user_pl.subscribe", c.subscribe);
    // The host's record of calls runs on through the rounds, so each round compares against its
    // own starting count.
    const std::size_t subscribes = asked("user_pl.subscribe");
    bool shown = false;
    // Armed before the click, because the click blocks for as long as the card is open.
    if (c.card != Card::none) answer_card_when_shown(c.card, shown);

    ASSERT_TRUE(tile(L"s"));
    tile(L"s")->downloadButton()->click();
    EXPECT_EQ(shown, c.card_shown);
    EXPECT_EQ(asked("user_pl.subscribe") - subscribes, c.card == Card::subscribe ? 1u : 0u);
    EffectInfo* record = dc.findByUuid(L"s");
    if (c.downloads) {
      EXPECT_TRUE(wait_ui([&] { return record->downloaded.load(); }));
      EXPECT_EQ(gets("s.png"), 1u);
    } else {
      pump(30);
      EXPECT_FALSE(record->downloading);
      // A refused download must leave the tile ready for another try: no loading state and its
      // button still there.
      EXPECT_FALSE(tile(L"s")->isLoading());
      EXPECT_FALSE(tile(L"s")->downloadButton()->isHidden());
      EXPECT_EQ(gets("s.png"), 0u);
    }
    journal().clear();
    // Every round uses the uuid s, so the downloaded file is removed before the next centre
    // starts.
    std::filesystem::remove_all(root() / "animation");
  }
}

TEST_F(MaterialCentre, SubscriptionMaterialLoggedOutStopsWhenTheLoginDoesNotHappen) {
  write_cfg(EffectAnimation,
            cfg_file(EffectAnimation, {category("a", "A", {served_animation("s", 3, "author")})}));
  install_center(true);
  client_->select_category(EffectAnimation, L"");
  QSignalSpy login(client_.get(), &MaterialClient::notify_open_login_wnd);
  // This user is the author and would be allowed to download, so the missing download is due to
  // the login alone.
  answer("user_pl.get-nickname", R"({"user_name":"author"})");
  tile(L"s")->downloadButton()->click();
  EXPECT_EQ(login.size(), 1);
  // The login is checked first; while logged out the page does not ask who the user is.
  EXPECT_EQ(asked("user_pl.get-nickname"), 0u);
  // A later login does not start a subscription material by itself.
  answer_login(1);
  // Unlike a limit 1 material, this one is not resumed and needs a new click after the login.
  log_in(1);
  pump(50);
  EXPECT_EQ(gets("s.png"), 0u);
}
