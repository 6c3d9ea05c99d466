/*
 * Shows a material author's card and lets the user subscribe or open the author's channel.
 * show_author puts up the name and logo at once and starts a thread, where fetch_author reads the
 * channel link and downloads the avatar. The result goes through the shared Fetch to deliverAuthor
 * on the UI thread, and showAuthor enables the channel button and swaps in the avatar, falling
 * back to the logo. The destructor stops the fetch and waits for the thread, which uses the
 * dialog's pointer.
 */
#include "services/gui/material/subscribe_dialog.h"

#include <atomic>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include "common/config/settings_catalogue.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "common/webapi/url_escape.h"
#include "common/webapi/vesto_v2api_caller.h"
#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/datacenter/effect_paths.h"
#include "services/gui/datacenter/effect_transfer.h"
#include "services/gui/datacenter/queued_handover.h"
#include "services/gui/widgets/bounded_picture.h"
#include "services/gui/widgets/picture_load.h"

// What the fetching thread shares with the dialog: a cancel flag and the
// avatar's transfer, both stopped by the dialog when it goes.
struct subscribedilaog::Fetch {
  // Polled during the request through Card_Caller and read once more before the hand-over.
  std::atomic<bool> cancel{false};
  EffectTransfer transfer;
  QueuedHandover handover;
  subscribedilaog::Author result;  // written before the hand-over, read after it
};

namespace {

constexpr char kShowPath[] = "/v2/users/show.json";

// The first-site request; a cancel ends it at once.
class Card_Caller : public VesTo_V2Api_Caller {
 public:
  // Keeps a reference, so the flag must outlive the caller; the fetching thread's shared pointer
  // sees to that.
  explicit Card_Caller(const std::atomic<bool>& cancel) : cancel_(cancel) {}
  int progress(double, double, double, double) override { return cancel_.load() ? 1 : 0; }

 private:
  const std::atomic<bool>& cancel_;
};

// The path starts with a slash, so trailing ones are taken off the configured base to avoid
// doubling it.
std::string api_address() {
  std::string base = bo::config::setting(bo::config::settings::site1_api_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + kShowPath;
}

// The author's card, and the avatar beside the material's logo.
template <typename Fetch>
subscribedilaog::Author fetch_author(const std::wstring& user_name, const std::wstring& logo_path,
                                     const std::wstring& root, Fetch& fetch) {
  // Each failure returns what is known so far: the link is stored before the avatar is tried, so a
  // failed download still leaves a channel to open.
  subscribedilaog::Author author;
  // Both values are escaped, since an & or = in a name would otherwise start another field.
  const std::string body =
      "client_id=" +
      bo::utils::url_escape(bo::config::setting(bo::config::settings::site1_client_id), true) +
      "&user_name=" + bo::utils::url_escape(bo::common::to_utf8_string(user_name), true);
  std::string avatar_url;
  try {
    Card_Caller caller(fetch.cancel);
    const int rc = caller.get_json(api_address(), body, true);
    if (rc != 0) {
      bo_log(bo::common::LM_INFO, "subscribedilaog: author card not read (%d)\n", rc);
      return author;
    }
    bo::common::Json_Document doc;
    if (!doc.parse_narrow(caller.response_text())) return author;
    avatar_url = bo::common::json_node_get_string_narrow("avatar_large", doc);
    author.link = bo::common::json_node_get_string_narrow("link", doc);
  } catch (const std::exception& e) {
    bo_log(bo::common::LM_WARNING, "subscribedilaog: %s\n", e.what());
    return author;
  }
  if (avatar_url.empty() || logo_path.empty()) return author;
  // The avatar goes into the logo's folder: a/b/logo.png gives a/b/avatar.jpg.
  const std::size_t slash = logo_path.rfind(L'/');
  const std::wstring file =
      (slash == std::wstring::npos ? logo_path : logo_path.substr(0, slash)) + L"/avatar.jpg";
  if (!fetch.transfer.download(bo::common::to_wide(avatar_url), file, root,
                               bo::config::setting_int(bo::config::settings::avatar_max_bytes)))
    return author;
  // Only a picture is shown; anything else is not kept.
  if (QImageReader(QString::fromStdWString(file)).canRead()) {
    author.avatar_file = file;
  } else {
    effect_paths::removeFileUnder(root, file);
  }
  return author;
}

QString qtext(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

// openUrl passes an address to whatever program the desktop has for it, local files included, so
// only http and https get through; an address without a host returns false too.
bool openWebLink(const std::string& url) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || (scheme != "http" && scheme != "https") || address.host().isEmpty()) {
    bo_log(bo::common::LM_INFO, "subscribedilaog: link not opened: %s\n", url.c_str());
    return false;
  }
  return QDesktopServices::openUrl(address);
}

subscribedilaog::subscribedilaog(QWidget* parent) : QDialog(parent) {
  setObjectName("subscribedilaog");
  setWindowTitle("subscribedilaog");
  resize(310, 222);
  const auto layout_of = [](QLayout* l, const char* name) {
    l->setObjectName(name);
    l->setSpacing(6);
    l->setContentsMargins(11, 11, 11, 11);
  };
  verticalLayout = new QVBoxLayout(this);
  layout_of(verticalLayout, "verticalLayout");

  widget_2 = new QWidget(this);
  widget_2->setObjectName("widget_2");
  widget_2->setMinimumHeight(80);
  widget_2->setStyleSheet("background-color: rgb(255, 255, 255);");
  horizontalLayout_2 = new QHBoxLayout(widget_2);
  layout_of(horizontalLayout_2, "horizontalLayout_2");
  labelImg = new QLabel("TextLabel", widget_2);
  labelImg->setObjectName("labelImg");
  labelImg->setFixedSize(80, 80);
  horizontalLayout_2->addItem(
      new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  horizontalLayout_2->addWidget(labelImg);
  horizontalLayout_2->addItem(
      new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  verticalLayout->addWidget(widget_2);

  label_user = new QLabel("TextLabel", this);
  label_user->setObjectName("label_user");
  label_user->setAlignment(Qt::AlignCenter);
  // A user name with markup in it is shown as written.
  label_user->setTextFormat(Qt::PlainText);
  verticalLayout->addWidget(label_user);

  widget_3 = new QWidget(this);
  widget_3->setObjectName("widget_3");
  horizontalLayout_3 = new QHBoxLayout(widget_3);
  layout_of(horizontalLayout_3, "horizontalLayout_3");
  label = new QLabel(QString::fromUtf8("(订阅此作者，可以使用此作者的全部素材)"), widget_3);
  label->setObjectName("label");
  label->setAlignment(Qt::AlignCenter);
  horizontalLayout_3->addWidget(label);
  verticalLayout->addWidget(widget_3);

  widget = new QWidget(this);
  widget->setObjectName("widget");
  widget->setMaximumHeight(50);
  horizontalLayout = new QHBoxLayout(widget);
  layout_of(horizontalLayout, "horizontalLayout");
  btnOK = new QPushButton(QString::fromUtf8("订阅"), widget);
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton(QString::fromUtf8("进入频道"), widget);
  btnCancel->setObjectName("btnCancel");
  horizontalLayout->addWidget(btnOK);
  horizontalLayout->addWidget(btnCancel);
  verticalLayout->addWidget(widget);

  connect(btnOK, &QPushButton::clicked, this, &subscribedilaog::slot_click);
  connect(btnCancel, &QPushButton::clicked, this, &subscribedilaog::slot_Cancel);
}

// Cancel and stop come before the join, which would otherwise wait for the network. The join
// itself is required: the thread uses this, and destroying a joinable std::thread ends the
// program.
subscribedilaog::~subscribedilaog() {
  if (m_fetch) {
    m_fetch->cancel = true;
    m_fetch->transfer.stop();
  }
  if (m_thread.joinable()) m_thread.join();
}

void subscribedilaog::show_author(const std::wstring& user_name, const std::wstring& logo_path) {
  m_userName = user_name;
  m_logoPath = logo_path;
  // At once: the name, and the material's logo once decoded; the channel
  // once known.
  loadPicture(logo_path, false, [](bool) {});
  label_user->setText(qtext(user_name));
  btnCancel->setEnabled(false);
  // A finished thread stays joinable, and assigning over it would end the program, so a card
  // fetches once.
  if (m_thread.joinable()) return;
  auto fetch = std::make_shared<Fetch>();
  m_fetch = fetch;
  const std::wstring root = DataCenterMgr::instance().effectsRoot();
  // Runs off the UI thread, so it works on copies of the strings and touches no widget. The result
  // is stored before deliverAuthor is queued to the UI thread. That slot is called by name, so
  // renaming it alone fails only at run time.
  m_thread = std::thread([this, fetch, user_name, logo_path, root] {
    const Author author = fetch_author(user_name, logo_path, root, *fetch);
    if (fetch->cancel) return;
    fetch->handover.post([&] {
      fetch->result = author;
      QMetaObject::invokeMethod(this, "deliverAuthor", Qt::QueuedConnection);
    });
  });
}

void subscribedilaog::deliverAuthor() {
  m_fetch->handover.receive();
  showAuthor(m_fetch->result);
}

void subscribedilaog::showAuthor(const Author& author) {
  // Only a web address is a channel this card opens.
  const QString scheme = QUrl(QString::fromStdString(author.link)).scheme().toLower();
  // An empty m_link stands for no channel and keeps the button disabled.
  m_link = (scheme == "http" || scheme == "https") ? author.link : std::string();
  label_user->setText(qtext(m_userName));
  btnCancel->setEnabled(!m_link.empty());
  // The avatar, or the logo when it is no picture; the card is whole once
  // one of them is in.
  const auto shown = [this](bool) {
    // The argument is ignored: authorShown is also emitted when the logo cannot be read either, so
    // a listener still learns that loading has ended.
    m_loaded = true;
    emit authorShown();
  };
  loadPicture(author.avatar_file, true, [this, shown](bool avatar) {
    if (avatar) {
      shown(true);
    } else {
      loadPicture(m_logoPath, false, shown);
    }
  });
}

// Answers through then: false for an empty name or an unreadable file, true for a picture or for
// the placeholder of a refused one. An empty name is answered before loadPicture returns; a load
// that gets replaced is not answered. With fill, a 40 by 20 avatar is drawn 80 by 40.
void subscribedilaog::loadPicture(const std::wstring& file, bool fill,
                                  std::function<void(bool shown)> then) {
  // An earlier load is let go, later: this may run in its signal.
  if (m_pictureLoad) {
    // deleteLater alone would let the old load still deliver its picture over the new one.
    m_pictureLoad->disconnect(this);
    m_pictureLoad->deleteLater();
    m_pictureLoad = nullptr;
  }
  if (file.empty()) {
    then(false);
    return;
  }
  const QSize box(80, 80);
  m_pictureLoad = new PictureLoad(qtext(file), box, this);
  connect(m_pictureLoad, &PictureLoad::loaded, this,
          [this, box, fill, then](const BoundedPicture& picture) {
            if (picture.image.isNull() && !picture.refused) {
              then(false);
              return;
            }
            QPixmap shown = picture.refused ? boundedPicturePlaceholder(box)
                                            : QPixmap::fromImage(picture.image);
            // The avatar fills its tile: a small one is drawn larger (it is
            // decoded within the tile already, so this never scales a large
            // picture).
            if (fill && !picture.refused)
              shown = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            labelImg->setPixmap(shown);
            then(true);
          });
}

// Only reports the choice; MaterialPanel::slotSubscribe makes the subscription once the dialog
// around this card returns 1.
void subscribedilaog::slot_click() { emit signal_notifyOKCancel(1); }

// Opens the channel and leaves the card up, so the user can still subscribe.
void subscribedilaog::slot_Cancel() {
  if (!m_link.empty()) openWebLink(m_link);
}
