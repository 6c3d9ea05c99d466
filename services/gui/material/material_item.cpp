/*
 * Shows one effect as a tile and starts its download. show_item fills the tile from a record it
 * does not own and reads again on a click, so the record must stay valid as long as the tile uses
 * it. Clicks on the logo, the corner mark and the button all go to click_download, which settles
 * login and subscription before startDownload posts the job. From then on the tile shows the
 * loading movie and ignores clicks until show_item runs again for a record that is not
 * downloading.
 */
#include "services/gui/material/material_item.h"

#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QPointer>

#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/material/material_widget_look.h"
#include "services/gui/material/user_queries.h"
#include "services/gui/widgets/bounded_picture.h"
#include "services/gui/widgets/picture_load.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

const char kLoadingMovie[] = "res/frame/effectpanel/stuffcenter_loading.gif";
const char kDefaultImage[] = "res/frame/effectpanel/stuffcenter_defaultimg.png";
const char kDownloadedMark[] = "res/frame/effectpanel/stuffcenter_downloaded.png";
const char kDownloadIcon[] = "res/frame/effectpanel/stuffcenter_icon_download.png";
const char kLoginCorner[] = "res/frame/effectpanel/cornermark_login.png";
const char kSubscribeCorner[] = "res/frame/effectpanel/cornermark_subscribe.png";

// The size of the logo label set in the constructor; the two must change together.
const QSize kLogoBox(80, 80);

// The limits that click_download checks; a record with another value downloads without any
// question.
constexpr int kLimitLogin = 1;
constexpr int kLimitSubscription = 3;

QString qtext(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

MaterialItem::MaterialItem(QWidget* parent)
    : QWidget(parent),
      m_defaultImage(skinFile(kDefaultImage)),
      m_logo(new CustomizeLabel(this)),
      m_name(new CustomizeLabel(this)),
      m_corner(new CustomizeLabel(this)),
      m_downloaded(new CustomizeLabel(this)),
      m_loadingLabel(new QLabel(this)),
      m_download(new QCustomizePushButton(QString(), this, skinFile(kDownloadIcon), 0,
                                          ButtonFrames{0, 0, 0, 0, 0, 1})) {
  material::applyMaterialLook(this);
  // The logo takes rows 0 to 79, then a gap of 8, then the name from 88 to 119.
  resize(80, 122);
  m_logo->setGeometry(0, 0, 80, 80);
  m_logo->setPixmap(m_defaultImage);
  m_name->setGeometry(0, 88, 80, 32);
  m_name->setWordWrap(true);
  m_name->setStyleSheet("QLabel { color:#666666; font-size: 12px; }");
  m_name->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  m_corner->setGeometry(0, 0, 40, 40);
  m_corner->hide();
  // Ends at 38 + 42 = 80 and 58 + 22 = 80, flush with the logo's lower right corner. The download
  // button at 58, 58 uses the same corner, so one of the two is hidden.
  m_downloaded->setGeometry(38, 58, 42, 22);
  m_downloaded->setPixmap(QPixmap(skinFile(kDownloadedMark)));
  m_downloaded->hide();
  // Centred on the logo: 24 + 32 + 24 = 80.
  m_loadingLabel->setGeometry(24, 24, 32, 32);
  m_loadingLabel->hide();
  m_download->setButtonSize(22, 22);
  m_download->move(58, 58);

  connect(m_download, &QPushButton::clicked, this, &MaterialItem::click_download);
  connect(m_logo, &CustomizeLabel::clicked, this, &MaterialItem::click_download);
  connect(m_corner, &CustomizeLabel::clicked, this, &MaterialItem::click_download);
  // The corner and the downloaded mark lie over the logo and take the mouse from it, so they
  // report hovering too; otherwise the frame would vanish over them.
  for (CustomizeLabel* l : {m_logo, m_corner, m_downloaded})
    connect(l, &CustomizeLabel::hovered, this, &MaterialItem::hover_item);
  // The signal has two forms. The tile emits the one without arguments, and open_login_wnd passes
  // it on with the tile itself, from which MaterialClient reads the uuid.
  connect(this, qOverload<>(&MaterialItem::notify_open_login_wnd), this,
          &MaterialItem::open_login_wnd);
}

MaterialItem::~MaterialItem() = default;

// The type and id go into the download job, so they must be set before a click can start one.
void MaterialItem::set_category(int type, const std::wstring& id, const std::wstring& name) {
  m_type = type;
  m_categoryId = id;
  m_categoryName = name;
}

// The default picture shows until the logo is decoded (off the UI
// thread), and stays when there is none.
void MaterialItem::showLogo(const QString& path) {
  // Drops a load still running for the previous record, whose late result would otherwise replace
  // the new picture.
  delete m_logoLoad;
  m_logoLoad = nullptr;
  m_logo->setPixmap(m_defaultImage);
  // Keeps the logo beneath the marks, the button and the loading movie, which share its area.
  m_logo->lower();
  m_logo->update();
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    bo_log(bo::common::LM_INFO, "MaterialItem: item show default image, default image is %s\n",
           m_defaultImage.isNull() ? "invalidate" : "normal");
    return;
  }
  // Owned by the tile, so a load does not outlive the labels it writes to.
  m_logoLoad = new PictureLoad(path, kLogoBox, this);
  connect(m_logoLoad, &PictureLoad::loaded, this, [this](const BoundedPicture& picture) {
    // A refused picture gets a placeholder, and one that could not be decoded leaves the default.
    // logoShown follows in either case, but not after the early return above.
    if (picture.refused) {
      m_logo->setPixmap(boundedPicturePlaceholder(kLogoBox));
    } else if (!picture.image.isNull()) {
      m_logo->setPixmap(QPixmap::fromImage(picture.image));
    }
    m_logo->update();
    emit logoShown();
  });
}

void MaterialItem::show_item(EffectInfo* record) {
  m_record = record;
  // A null record leaves the tile's look as it is, and click_download then does nothing.
  if (!record) return;
  if (!record->name.empty()) {
    // The name is the pack's text: shown as text, never as markup.
    m_name->setText(QStringLiteral("<p style='line-height:14px'>") +
                    qtext(record->name).toHtmlEscaped() + QStringLiteral("</p>"));
    m_name->show();
  }
  showLogo(qtext(record->logo.path));

  if (record->downloaded) {
    m_download->hide();
    m_downloaded->show();
    m_downloaded->raise();
  } else {
    m_downloaded->hide();
    m_download->show();
    m_download->raise();
  }

  QString corner;
  if (record->limit == kLimitLogin) corner = kLoginCorner;
  // Comes second so that it wins: a record with the login limit and a filled userinfo shows the
  // subscription corner.
  if (!record->userinfo.empty()) corner = kSubscribeCorner;
  if (!corner.isEmpty()) {
    m_cornerPicture = corner;
    m_corner->setPixmap(QPixmap(skinFile(corner)));
    m_corner->show();
    m_corner->raise();
  }

  // Comes after the downloaded test because it must hide the button which that test has just
  // shown.
  if (record->downloading) {
    m_download->hide();
    showLoading();
  } else {
    m_loadingLabel->hide();
    // Makes the tile clickable again, for instance when a download ended without success and the
    // button is back.
    m_loading = false;
  }
}

void MaterialItem::showLoading() {
  // Created on first use and then kept, so a tile that never downloads runs no animation.
  if (!m_movie) {
    m_movie = new QMovie(skinFile(kLoadingMovie), QByteArray(), this);
    m_movie->start();
  }
  m_loadingLabel->setMovie(m_movie);
  m_loadingLabel->raise();
  m_loadingLabel->show();
  m_loading = true;
}

void MaterialItem::hover_item(bool on) {
  m_hover = on;
  if (on) {
    m_logo->setStyleSheet("QLabel { border:2px solid rgb(51,180,233); }");
    // The hand appears only while a click could still fetch something.
    if (m_record && !m_record->downloaded) setCursor(Qt::PointingHandCursor);
  } else {
    m_logo->setStyleSheet("QLabel { border:none; }");
    setCursor(Qt::ArrowCursor);
  }
}

void MaterialItem::open_login_wnd() { emit notify_open_login_wnd(this); }

void MaterialItem::click_download(bool) {
  // m_loading is set as soon as a job is posted, so a second click posts no other job even if the
  // record's own flag has not changed yet.
  if (!m_record || m_loading || m_record->downloaded || m_record->downloading) return;
  // The login window and the subscription card run modally: the tile may
  // be gone when they return.
  QPointer<MaterialItem> self(this);
  const bool logged_in = material::isLoggedIn(material::queryLoginState());
  switch (m_record->limit) {
    case kLimitLogin:
      if (!logged_in) {
        // Ends here even if the user logs in: MaterialClient::recv_login_info resumes the download
        // by calling click_download again. Going on here as well could start it twice.
        emit notify_open_login_wnd();
        return;
      }
      break;
    case kLimitSubscription: {
      if (!logged_in) {
        emit notify_open_login_wnd();
        // The tile is tested first, since nothing of it may be touched if it is gone. The state is
        // asked again because logged_in dates from before the window opened.
        if (!self || !material::isLoggedIn(material::queryLoginState())) return;
      }
      // The author's own materials need no subscription; the account name
      // tells who the user is (a display name does not).
      const std::wstring account = material::queryAccountName();
      // An empty account name never counts as the author, even when userinfo is empty too.
      if (account.empty() || account != m_record->userinfo) {
        // Starts as false, so closing the card without an answer starts nothing. The receiver must
        // set it before the emit returns, which needs a direct connection.
        bool ok = false;
        emit notify_subscribe_wnd(m_record, ok);
        if (!self || !ok) return;
      }
      break;
    }
    default: break;
  }
  startDownload();
}

void MaterialItem::startDownload() {
  // The tile may be gone before the thread takes the job: the requester is
  // never used there.
  DataCenterMgr::instance().postDownloadJob(new EffectJob{m_type, this, m_record, m_categoryId});
  // Shows the loading state at once instead of waiting for word from the data centre; showLoading
  // also sets the flag that blocks further clicks.
  m_download->hide();
  showLoading();
}
