// The author's card: what it asks the first site (names sent whole), what
// it shows (the avatar, or the material's logo when there is none or it is
// not a picture), where the avatar is kept and which channel links it
// will open.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "common/config/settings_catalogue.h"
#include "common/text/text_convert.h"
#include "services/gui/material/subscribe_dialog.h"
#include "tests/services/gui/material/material_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

constexpr char kShow[] = "/v2/users/show.json";
constexpr char kAvatar[] = "/v2/users/avatar.jpg";

}  // namespace

class AuthorCard : public Material_Test {
 protected:
  void SetUp() override {
    Material_Test::SetUp();
    install_center();
    logo_ = root() / "thumb" / "animation" / "a" / "logo.png";
    fs::create_directories(logo_.parent_path());
    QImage picture(20, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(logo_.string())));
  }

  // Shows the card for name and waits for the first site's answer.
  void show(subscribedilaog& card, const std::string& name, const fs::path& logo) {
    QSignalSpy done(&card, &subscribedilaog::authorShown);
    card.show_author(bo::common::to_wide(name), wide(logo));
    // At once: the logo and the name, no channel yet.
    EXPECT_EQ(card.userLabel()->text().toStdString(), name);
    EXPECT_FALSE(card.channelButton()->isEnabled());
    ASSERT_TRUE(wait_ui([&] { return done.size() == 1; }));
  }
  static QSize picture_size(const subscribedilaog& card) {
    const QPixmap p = card.pictureLabel()->pixmap(Qt::ReturnByValue);
    return p.isNull() ? QSize() : p.size();
  }

  fs::path logo_;
};

TEST_F(AuthorCard, NamesReachTheSiteWholeAndTheAvatarIsShown) {
  for (const std::string name : {"a&b=c+d%e f", "作者 名字", "plain"}) {
    SCOPED_TRACE(name);
    sim().set_value("site1_author:" + name, "avatar");
    subscribedilaog card;
    show(card, name, logo_);
    const auto requests = journal().find(sitesim::Peer::site1, kShow, "POST");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(sitesim::form_value(requests[0].body, "user_name"), name);
    EXPECT_EQ(sitesim::form_value(requests[0].body, "client_id"),
              bo::config::setting(bo::config::settings::site1_client_id));
    EXPECT_TRUE(fs::exists(logo_.parent_path() / "avatar.jpg"));
    EXPECT_EQ(picture_size(card), QSize(80, 80));
    EXPECT_EQ(card.userLabel()->text().toStdString(), name);
    EXPECT_TRUE(card.channelButton()->isEnabled());
    EXPECT_EQ(card.channelLink().rfind("http", 0), 0u);
    journal().clear();
    fs::remove(logo_.parent_path() / "avatar.jpg");
  }
}

// Whatever goes wrong with the author's card, the material's logo shows and
// the channel button works only with a web address.
TEST_F(AuthorCard, WithoutAnAvatarTheLogoShowsAndOnlyWebLinksOpen) {
  const struct {
    const char* title;
    const char* author;  // "" = unknown to the site
    const char* link;    // "" = the site's own
    const char* avatar_fault;
    bool link_usable;
  } cases[] = {
      {"no avatar", "plain", "", "", true},
      {"unknown user", "", "", "", false},
      {"no link", "plain", "none", "", false},
      {"file link", "plain", "file:///etc/passwd", "", false},
      {"script link", "plain", "javascript:alert(1)", "", false},
      {"avatar missing", "avatar", "", "404", true},
      {"avatar too large", "avatar", "", "oversize", true},
      {"avatar not a picture", "avatar", "", "not_picture", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    sim().reset();
    write_settings();
    if (*c.author) sim().set_value(std::string("site1_author:") + "writer", c.author);
    if (*c.link) sim().set_value(std::string("site1_author_link:") + "writer", c.link);
    if (*c.avatar_fault) sim().set_value(std::string("site1_fault:") + kAvatar, c.avatar_fault);
    subscribedilaog card;
    show(card, "writer", logo_);
    EXPECT_EQ(picture_size(card), QSize(20, 30));
    EXPECT_FALSE(fs::exists(logo_.parent_path() / "avatar.jpg"));
    EXPECT_EQ(card.channelButton()->isEnabled(), c.link_usable);
    EXPECT_EQ(!card.channelLink().empty(), c.link_usable);
  }
}

// The avatar goes beside the material's logo only when that is inside the
// effects folder.
TEST_F(AuthorCard, AvatarIsNeverWrittenOutsideTheEffectsFolder) {
  sim().set_value("site1_author:writer", "avatar");
  const fs::path outside = aro::test::make_temp_subdir("outside") / "logo.png";
  fs::copy_file(logo_, outside);
  subscribedilaog card;
  show(card, "writer", outside);
  EXPECT_FALSE(fs::exists(outside.parent_path() / "avatar.jpg"));
  EXPECT_EQ(picture_size(card), QSize(20, 30));
}

TEST_F(AuthorCard, ClosingWhileTheSiteStallsDoesNotWait) {
  sitesim::Fault stall;
  stall.delay_ms = 10000;
  set_fault(sitesim::Peer::site1, kShow, stall);
  const auto start = std::chrono::steady_clock::now();
  {
    subscribedilaog card;
    card.show_author(L"writer", wide(logo_));
    ASSERT_TRUE(journal().wait_count(sitesim::Peer::site1, kShow, 1, std::chrono::seconds(5)));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(AuthorCard, SubscribeButtonAnswersOne) {
  subscribedilaog card;
  QSignalSpy answered(&card, &subscribedilaog::signal_notifyOKCancel);
  card.subscribeButton()->click();
  ASSERT_EQ(answered.size(), 1);
  EXPECT_EQ(answered[0][0].toInt(), 1);
}

TEST(WebLinks, OnlyWebAddressesOpen) {
  for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x",
                           "/relative/path", "http://", "", "smb://host/share", "mailto:a@b"}) {
    SCOPED_TRACE(link);
    EXPECT_FALSE(openWebLink(link));
  }
}
