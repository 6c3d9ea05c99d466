/*
 * Draws the upload cards of the legacy panels and turns clicks on them into signals, share pages
 * and usage counts. A card holds a progress view. Its owner feeds update_item a state code, which
 * sets the card's labels and buttons and then passes speed, progress and a reduced state on to the
 * view. State 11 shows a published entry, so the date, play address and picture have to be stored
 * through setPublishedInfo or setPublishedState before that call. Whether a card counts as running
 * is kept in the checkable flag of its start/stop button. The derived card at the end puts itself
 * in its signals and shares through another site's page. The custom event numbers are registered
 * on first use.
 */
#include "services/gui/legacy/upload_cards.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include "common/config/settings_catalogue.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/picture_load.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

QString tr8(const char* text) { return QString::fromUtf8(text); }

// The index picks the slot in one shared counter group: 6 for a pause click, 7 for a delete, 11 to
// 13 for the share buttons. A new action needs an index of its own or its clicks mix with these.
void countUpload(int index) { bo::common::CStat::instance().increase("mev-gui-tmp-upload", index); }

const char GREY[] = "QLabel { color:#999999; font-size: 12px;}";
const char GREEN[] = "QLabel { color: rgb(118,200,0); font-size: 12px;}";
const char RED[] = "QLabel { color: rgb(239,63,34); font-size: 12px;}";
const char STOP_PICTURE[] = "res/upload/upload_icon_stop.png";
const char START_PICTURE[] = "res/upload/upload_icon_start.png";
const char STRIP_PICTURE[] = "res/upload/upload_video_progress.png";

QCustomizePushButton* smallButton(QWidget* parent, const char* picture, int count) {
  ButtonFrames frames;
  frames.count = count;
  if (count == 1) frames = ButtonFrames{0, 0, 0, 0, 0, 1};
  auto* b = new QCustomizePushButton(QString(), parent, picture, 0, frames);
  b->resize(16, 16);
  return b;
}

// Zero marks a slot that has no number yet; Qt hands out numbers from its user range, so a
// registered type is never 0. The number depends on the order of first calls and holds for this
// run only, so it must not be stored or sent elsewhere.
int registered(int& slot) {
  if (slot == 0) slot = QEvent::registerEventType();
  return slot;
}

}  // namespace

namespace legacy_events {
namespace {
int login_type, uploading_loaded, uploading_update, uploaded_loaded, uploaded_refresh,
    uploading_deleted, new_task, dropped_file;
}
int loginState() { return registered(login_type); }
int uploadingLoaded() { return registered(uploading_loaded); }
int uploadingUpdate() { return registered(uploading_update); }
int uploadedLoaded() { return registered(uploaded_loaded); }
int uploadedRefresh() { return registered(uploaded_refresh); }
int uploadingDeleted() { return registered(uploading_deleted); }
int newTask() { return registered(new_task); }
int droppedFile() { return registered(dropped_file); }
}  // namespace legacy_events

// --- UploadEvent ---

UploadEvent::UploadEvent(int type, std::wstring text)
    : QEvent(static_cast<QEvent::Type>(type)), m_text(std::move(text)) {}

// The type is fixed to the login event here. The call needs its namespace because the parameter
// loginState hides the function of the same name.
UploadEvent::UploadEvent(int loginState, int userType)
    : QEvent(static_cast<QEvent::Type>(legacy_events::loginState())),
      m_value(loginState),
      m_userType(userType) {}

UploadEvent::~UploadEvent() = default;

// --- VideoItemBase ---

VideoItemBase::VideoItemBase(QWidget* parent) : QWidget(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
  // The widget is still hidden, so Qt holds the resize event back until it is shown. By then
  // m_closeButton exists, which resizeEvent relies on.
  resize(248, 202);
  m_closeButton = new QPushButton(this);
  m_closeButton->resize(16, 16);
  m_closeButton->setStyleSheet(skinSheet(
      "QPushButton{ width: 16; height:16; border-image:url(./res/frame/button/round_btn_close.png) "
      "0 0 0 16 no-repeat}QPushButton:hover{border-image:url(./res/frame/button/"
      "round_btn_close.png) 0 0 0 16 no-repeat}"));
  m_closeButton->hide();
  m_shadow.load(skinFile("res/frame/misc/shadow.png"));
  connect(m_closeButton, &QPushButton::clicked, this, [this] { delete_item(); });
}

// Does nothing for a plain frame; the cards supply their own reaction to the close button.
void VideoItemBase::delete_item() {}

void VideoItemBase::enterEvent(QEvent* event) {
  QWidget::enterEvent(event);
  m_closeButton->show();
}

void VideoItemBase::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  m_closeButton->hide();
}

// Cuts 15 pixels off each side of the shadow picture and stretches the rest over the whole widget.
// A picture 100 pixels wide gives its middle 70.
void VideoItemBase::paintEvent(QPaintEvent*) {
  if (m_shadow.isNull()) return;
  QPainter painter(this);
  const QRect inner(15, 15, m_shadow.width() - 30, m_shadow.height() - 30);
  painter.drawPixmap(rect(), m_shadow, inner);
}

// Keeps the close button in the top right corner. A derived card that overrides this has to call
// it first, or the button stays where it was.
void VideoItemBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_closeButton->move(width() - m_closeButton->width(), 0);
}

// --- UploadVideoProgress ---

UploadVideoProgress::UploadVideoProgress(QWidget* parent) : QWidget(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
  const QString small = "QLabel { color:#999999; font-family: \"Arial\"; font-size: 10px}";
  m_bar = new QProgressBar(this);
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  m_bar->setTextVisible(false);
  m_bar->setStyleSheet(
      "QProgressBar { background-color: #F5F5F5; border: none; } QProgressBar::chunk "
      "{background-color: rgb(51, 180, 233); }");
  m_speedLabel = new QLabel("0K/S", this);
  m_speedLabel->resize(60, 10);
  m_speedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_speedLabel->setStyleSheet(small);
  m_percentLabel = new QLabel("0%", this);
  m_percentLabel->resize(24, 10);
  m_percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_percentLabel->setStyleSheet(small);
  m_timeLabel = new QLabel(this);
  m_timeLabel->resize(35, 18);
  QFont arial("Arial", 10);
  m_timeLabel->setFont(arial);
  m_timeLabel->setAlignment(Qt::AlignCenter);
  m_timeLabel->setStyleSheet(
      "QLabel { background: rgba(0,0,0,0.6); color:#DDDDDD; font-size: 10px; }");
  m_timeLabel->hide();
  m_playButton = new QCustomizePushButton(QString(), this, "res/upload/upload_icon_play.png", 0,
                                          ButtonFrames{0, 1, 1, 1, 0, 2});
  m_playButton->resize(42, 46);
  m_playButton->hide();
  connect(m_playButton, &QPushButton::clicked, this, &UploadVideoProgress::play_video);
  // Only created here; useOpacity installs it on the first hover, so an untouched view is painted
  // without an effect.
  m_opacity = new QGraphicsOpacityEffect(this);
  loadStrip();
  m_lockPicture.load(skinFile("res/upload/upload_video_lock.png"));
  resize(220, 120);
}

UploadVideoProgress::~UploadVideoProgress() = default;

void UploadVideoProgress::loadStrip() { m_picture.load(skinFile(STRIP_PICTURE)); }

// Starts decoding the site's picture at the view's present size. Deleting the previous load first
// means that a late result for an older path can't replace the new picture. With an empty path the
// strip loaded before stays in place.
void UploadVideoProgress::loadThumbnail() {
  delete m_thumbnailLoad;
  m_thumbnailLoad = nullptr;
  if (m_picturePath.empty()) return;
  m_thumbnailLoad = new PictureLoad(QString::fromStdWString(m_picturePath), size(), this);
  connect(m_thumbnailLoad, &PictureLoad::loaded, this, [this](const BoundedPicture& picture) {
    // The result arrives later, when the card may have moved to another state; then it is dropped
    // so that it doesn't overwrite that state's strip.
    if (picture.image.isNull() || m_viewState != 11) return;
    m_picture = QPixmap::fromImage(picture.image);
    // -1 tells paintEvent to draw m_picture whole instead of taking one half of it.
    m_frame = -1;
    setMask(m_picture.scaled(size()).mask());
    update();
  });
}

// Scales bytes per second by 1024 with two decimals: 1536 gives "1.50K/S" and 500 gives
// "500.00B/S". Zero or a negative speed empties the label and leaves m_speedValue at its last
// value.
void UploadVideoProgress::setSpeed(double v) {
  QString text;
  if (v > 0) {
    const double gib = 1024.0 * 1024.0 * 1024.0, mib = 1024.0 * 1024.0;
    const char* unit = "B";
    double shown = v;
    if (v >= gib) {
      shown = v / gib;
      unit = "G";
    } else if (v >= mib) {
      shown = v / mib;
      unit = "M";
    } else if (v >= 1024) {
      shown = v / 1024;
      unit = "K";
    }
    m_speedValue = shown;
    text = QString("%1%2/S").arg(shown, 0, 'f', 2).arg(unit);
  }
  m_speedLabel->setText(text);
}

// The label shows the number as given, while the bar gets it limited to 0..100, because
// QProgressBar ignores a value outside its range. For 120 the label reads "120%" and the bar is
// full.
void UploadVideoProgress::setProgress(int p) {
  m_progress = p;
  m_percentLabel->setText(QString("%1%").arg(p));
  m_bar->setValue(qBound(0, p, 100));
}

void UploadVideoProgress::showProgress(bool show) {
  m_speedLabel->setVisible(show);
  m_percentLabel->setVisible(show);
  m_bar->setVisible(show);
  update();
}

// Picks the half of the strip to draw and the labels to show for a state. The waiting, running,
// failed and paused codes take the left half and refresh label and bar from m_progress, so
// setProgress has to come first. Codes without a case just cause a repaint.
void UploadVideoProgress::setState(int s) {
  switch (s) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 6:
      m_frame = 0;
      m_percentLabel->setText(QString("%1%").arg(m_progress));
      m_bar->setValue(qBound(0, m_progress, 100));
      break;
    case 2:
    case 5:
    case 8:
    case 12:
    case 13: m_frame = 1; break;
    case 11:
      // The strip until the site's thumbnail is decoded (off the UI
      // thread), and for good when it is no picture.
      loadStrip();
      m_frame = 0;
      showProgress(false);
      m_timeLabel->show();
      // The mask gives the widget the outline of the picture; transparent parts stop being part of
      // the view. It is set again once the thumbnail replaces the strip.
      if (!m_picture.isNull()) setMask(m_picture.scaled(size()).mask());
      loadThumbnail();
      break;
    case 14:
    case 15:
    case 16:
      // m_picture may still hold a thumbnail from state 11, which has no halves, so the strip is
      // loaded again before frame 0 is chosen.
      loadStrip();
      m_frame = 0;
      showProgress(false);
      m_timeLabel->hide();
      break;
    default: break;
  }
  update();
}

// Hours appear only when there are any. 3725000 ms is 3725 s, so h is 1, m is 62 % 60 = 2 and sec
// is 5, shown as "01:02:05" in a label widened to 50 pixels; 65000 ms gives "01:05".
void UploadVideoProgress::setDuration(unsigned int ms) {
  m_durationMs = ms;
  const unsigned s = ms / 1000, h = s / 3600, m = (s / 60) % 60, sec = s % 60;
  const auto two = [](unsigned v) { return QString("%1").arg(v, 2, 10, QChar('0')); };
  if (h > 0) {
    m_timeLabel->setText(two(h) + ":" + two(m) + ":" + two(sec));
    m_timeLabel->resize(50, m_timeLabel->height());
  } else {
    m_timeLabel->setText(two(m) + ":" + two(sec));
  }
}

void UploadVideoProgress::play_video() {
  bo_log(bo::common::LM_INFO, "play url is %s\n",
         QString::fromStdWString(m_playUrl).toUtf8().constData());
  if (m_playUrl.empty()) return;
  // Only web addresses are opened (the site's item page).
  const QUrl url(QString::fromStdWString(m_playUrl));
  // openSitePage takes the site and the page apart, so the address is split: scheme and host go
  // first, then path, query and fragment.
  upload_runners::openSitePage((url.scheme() + "://" + url.authority()).toStdString(),
                               url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
}

// Only a published entry can be played, so other states get neither the fade nor the play button.
void UploadVideoProgress::enterEvent(QEvent* event) {
  QWidget::enterEvent(event);
  if (m_viewState != 11) return;
  useOpacity(0.7);
  m_playButton->show();
}

void UploadVideoProgress::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (m_viewState != 11) return;
  m_playButton->hide();
  useOpacity(1);
}

// One effect object serves both directions: 0.7 on entering, 1 on leaving. The mask is rebuilt at
// each call because m_picture may have changed from strip to thumbnail since the last one.
void UploadVideoProgress::useOpacity(qreal opacity) {
  m_opacity->setOpacity(opacity);
  // The picture shapes the fade: where it is transparent the view stays so.
  if (!m_picture.isNull()) m_opacity->setOpacityMask(QBrush(m_picture.scaled(size())));
  setGraphicsEffect(m_opacity);
}

// The strip holds two frames side by side. With one 440 pixels wide, half is 220 and frame 1 is
// taken from x = 220. Frame -1 draws the thumbnail whole, and the lock goes on top of it, 38
// pixels in from the right edge.
void UploadVideoProgress::paintEvent(QPaintEvent*) {
  if (m_picture.isNull()) return;
  QPainter painter(this);
  if (m_frame == -1) {
    painter.drawPixmap(rect(), m_picture);
    if (m_locked && !m_lockPicture.isNull()) painter.drawPixmap(width() - 38, 0, m_lockPicture);
    return;
  }
  const int half = m_picture.width() / 2;
  painter.drawPixmap(rect(), m_picture, QRect(half * m_frame, 0, half, m_picture.height()));
}

// Lays the children out from the bottom right. At 220 x 120 the percent label starts at x = 191
// and the speed label at 126, ending at 186, which leaves 5 pixels between them; the bar takes the
// lowest 5 rows.
void UploadVideoProgress::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = width(), h = height();
  m_bar->setGeometry(0, h - 5, w, 5);
  m_percentLabel->move(w - m_percentLabel->width() - 5, h - m_percentLabel->height() - 10);
  m_speedLabel->move(w - m_speedLabel->width() - m_percentLabel->width() - 10,
                     h - m_speedLabel->height() - 10);
  m_timeLabel->move(w - m_timeLabel->width(), h - m_timeLabel->height());
  m_playButton->move((w - m_playButton->width()) / 2, (h - m_playButton->height()) / 2);
}

// --- UploadVideoItem ---

UploadVideoItem::UploadVideoItem(QWidget* parent) : VideoItemBase(parent) { setup(); }

UploadVideoItem::UploadVideoItem(int64_t taskId, const QString& title, QWidget* parent)
    : VideoItemBase(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
  // setTitle writes to m_titleLabel, so setup has to create the children before the title is set.
  setup();
  m_taskId = taskId;
  setTitle(title);
}

UploadVideoItem::~UploadVideoItem() = default;

// Builds the children and connects them, for both constructors. The share buttons, the help button
// and the bubble start hidden; update_item shows the buttons when a state calls for them. The
// start/stop button begins in its running look, with the stop picture and checkable.
void UploadVideoItem::setup() {
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(233, 237, 241));
  setPalette(p);
  setAutoFillBackground(true);
  m_background.load(skinFile("res/upload/upload_video_bg.png"));
  m_startStopButton =
      new QCustomizePushButton(QString(), this, STOP_PICTURE, 0, ButtonFrames{0, 1, 1, 1, 2, 3});
  m_startStopButton->resize(16, 16);
  m_startStopButton->setCheckable(true);
  m_progressView = new UploadVideoProgress(this);
  m_titleLabel = new QLabel(this);
  m_titleLabel->resize(220, 36);
  m_titleLabel->setWordWrap(true);
  m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_titleLabel->setStyleSheet("QLabel { color:#666666; font-size: 12px; }");
  m_stateLabel = new QLabel(this);
  m_stateLabel->resize(50, 12);
  m_stateLabel->setStyleSheet(GREY);
  m_helpButton = smallButton(this, "res/upload/upload_icon_help.png", 1);
  m_helpButton->hide();
  m_weiboButton = smallButton(this, "res/frame/login/share_weibo.png", 3);
  m_qqWeiboButton = smallButton(this, "res/frame/login/share_qqweibo.png", 3);
  m_qzoneButton = smallButton(this, "res/frame/login/share_qzone.png", 3);
  m_weiboButton->hide();
  m_qqWeiboButton->hide();
  m_qzoneButton->hide();
  m_reasonBubble = new BubbleWarningWidget(this);
  m_reasonBubble->hide();
  connect(m_startStopButton, &QPushButton::clicked, this,
          [this](bool checked) { start_stop_upload(checked); });
  connect(m_helpButton, &QPushButton::clicked, this, &UploadVideoItem::prompt_fail_reason);
  connect(
      m_helpButton, &QCustomizePushButton::notifyButtonParentOperation, this,
      [this](CustomizeButtonOperation o, QCustomizePushButton* b) { responseBtnOperation(o, b); });
  connect(m_weiboButton, &QPushButton::clicked, this, [this] { share_to_sinaweibo(); });
  connect(m_qqWeiboButton, &QPushButton::clicked, this, [this] { share_to_qqweibo(); });
  connect(m_qzoneButton, &QPushButton::clicked, this, [this] { share_to_qzone(); });
  resize(248, 202);
}

// An empty title keeps the previous one and just draws it again. The room is two lines of the
// label less a margin: a width of 220 gives 219 * 2 - 10 = 428 pixels, and a title that wide or
// wider is cut with dots. It is cut before escaping, so an entity such as &amp;amp; can't be
// split, and escaped because the label text is HTML.
void UploadVideoItem::setTitle(const QString& title) {
  if (!title.isEmpty()) m_title = title;
  QString shown = m_title;
  const QFontMetrics metrics(font());
  const int room = (m_titleLabel->width() - 1) * 2 - 10;
  if (metrics.horizontalAdvance(m_title) >= room) {
    shown = metrics.elidedText(m_title, Qt::ElideRight, room);
  }
  m_titleLabel->setText("<p style='line-height:17px'>" + shown.toHtmlEscaped() + "</p>");
}

// Stores the details of a published entry without redrawing the labels. The item code is what
// shareToSite needs; while it is empty the share buttons open nothing.
void UploadVideoItem::setPublishedInfo(const std::wstring& itemCode, int state,
                                       const std::wstring& releaseDate, const std::wstring& playUrl,
                                       const std::wstring& picturePath, int durationMs,
                                       bool locked) {
  m_itemCode = itemCode;
  setPublishedState(state, releaseDate, playUrl, picturePath, durationMs);
  setLocked(locked);
}

void UploadVideoItem::setPublishedState(int state, const std::wstring& releaseDate,
                                        const std::wstring& playUrl,
                                        const std::wstring& picturePath, int durationMs) {
  m_state = state;
  m_releaseDate = releaseDate;
  m_progressView->setPlayUrl(playUrl);
  m_progressView->setPicturePath(picturePath);
  // A negative length becomes 0. Cast directly, -1 would turn into 4294967295 ms and show as more
  // than 1193 hours.
  m_progressView->setDuration(static_cast<unsigned>(durationMs < 0 ? 0 : durationMs));
}

const std::wstring& UploadVideoItem::picturePath() const { return m_progressView->picturePath(); }
void UploadVideoItem::setPicturePath(const std::wstring& path) {
  m_progressView->setPicturePath(path);
}
const std::wstring& UploadVideoItem::playUrl() const { return m_progressView->playUrl(); }
void UploadVideoItem::setPlayUrl(const std::wstring& url) { m_progressView->setPlayUrl(url); }
unsigned int UploadVideoItem::duration() const { return m_progressView->duration(); }
void UploadVideoItem::setDuration(unsigned int ms) { m_progressView->setDuration(ms); }
void UploadVideoItem::setLocked(bool locked) { m_progressView->setLocked(locked); }

// Reports the wish to delete with the task id and last state; the card stays until the receiver
// removes it.
void UploadVideoItem::delete_item() {
  countUpload(7);
  emit notify_delete_item(m_taskId, m_state);
}

void UploadVideoItem::start_stop_upload(bool) {
  // Sent before the look is switched, so the receiver gets the state at the time of the click:
  // true for a running task to be stopped, false for one to be started.
  emit notify_start_stop_item(m_taskId, m_startStopButton->isCheckable());
  switchStartStopLook();
}

// The checkable flag doubles as the card's running flag and has to change together with the
// picture: checkable with the stop picture means running, not checkable with the start picture
// means stopped.
void UploadVideoItem::setStartStopLook(bool running) {
  m_startStopButton->setCheckable(running);
  m_startStopButton->setImage(running ? STOP_PICTURE : START_PICTURE);
}

// Flips the look at once, without waiting for the next update_item. Only the change to stopped is
// counted.
void UploadVideoItem::switchStartStopLook() {
  if (m_startStopButton->isCheckable()) {
    countUpload(6);
    setStartStopLook(false);
  } else {
    setStartStopLook(true);
  }
}

// The first three digits choose the text: 30215 gives "302", a failed server connection. Shorter
// codes, 0 and negative ones (-301 gives "-30") fall through to the general message.
QString UploadVideoItem::uploadFailReason(int errorCode) {
  const std::string prefix = std::to_string(errorCode).substr(0, 3);
  if (prefix == "301") return tr8("文件操作失败");
  if (prefix == "302") return tr8("连接服务器失败");
  if (prefix == "303" || prefix == "304") return tr8("上传接口操作失败");
  if (prefix == "305") return tr8("文件md5计算失败");
  return tr8("上传错误");
}

// Shrinks the state label to its text and puts the help button 5 pixels after it: a text 48 pixels
// wide at x = 10 puts the button at 63. It has to run after each text change that goes with a
// visible help button.
void UploadVideoItem::placeHelpBesideLabel() {
  const QFontMetrics metrics(m_stateLabel->font());
  m_stateLabel->resize(metrics.horizontalAdvance(m_stateLabel->text()), m_stateLabel->height());
  m_helpButton->move(m_stateLabel->x() + m_stateLabel->width() + 5,
                     height() - m_helpButton->height() - 8);
}

// Each case sets the card's own labels and buttons, and may replace the speed, progress or view
// state passed on at the end. Related codes are merged for the view: 5 becomes 2, 6 becomes 4 and
// 13 becomes 12, while m_state keeps the original for notify_delete_item.
void UploadVideoItem::update_item(long state, double speed, int progress, int error_code) {
  m_state = static_cast<int>(state);
  int viewState = m_state;
  bool showView = true;
  auto shares = [this](bool show) {
    m_weiboButton->setVisible(show);
    m_qqWeiboButton->setVisible(show);
    m_qzoneButton->setVisible(show);
  };
  switch (state) {
    case 0:
      m_stateLabel->setStyleSheet(GREY);
      m_stateLabel->setText(tr8("等待中"));
      setStartStopLook(true);
      m_startStopButton->show();
      m_helpButton->hide();
      // setSpeed turns 0 into an empty label, so a waiting card shows no old speed.
      speed = 0;
      break;
    case 1:
      m_stateLabel->setStyleSheet(GREY);
      m_stateLabel->setText(tr8("上传中"));
      m_startStopButton->show();
      m_helpButton->hide();
      break;
    case 2:
    case 5:
    case 8:
      m_stateLabel->setStyleSheet(GREEN);
      m_stateLabel->setText(tr8("审核中"));
      m_startStopButton->hide();
      m_helpButton->hide();
      progress = 100;
      viewState = state == 8 ? 8 : 2;
      showView = false;
      break;
    case 3:
      m_stateLabel->setStyleSheet(RED);
      m_stateLabel->setText(tr8("上传失败"));
      setStartStopLook(false);
      m_startStopButton->show();
      // The text is kept in m_failReason until the user hovers over or clicks the help button.
      m_failReason = uploadFailReason(error_code);
      m_helpButton->show();
      placeHelpBesideLabel();
      break;
    case 4:
    case 6:
      m_stateLabel->setStyleSheet(GREY);
      m_stateLabel->setText(tr8("暂停中"));
      setStartStopLook(false);
      m_startStopButton->show();
      m_helpButton->hide();
      viewState = 4;
      break;
    case 11:
      m_stateLabel->setStyleSheet(GREY);
      // The date comes from the last setPublishedInfo or setPublishedState call, and the label is
      // widened to fit it.
      m_stateLabel->setText(QString::fromStdWString(m_releaseDate));
      m_stateLabel->resize(
          QFontMetrics(m_stateLabel->font()).horizontalAdvance(m_stateLabel->text()),
          m_stateLabel->height());
      m_startStopButton->hide();
      m_helpButton->hide();
      shares(true);
      progress = 100;
      showView = false;
      break;
    case 12:
    case 13:
      m_stateLabel->setStyleSheet(GREEN);
      m_stateLabel->setText(tr8("审核中"));
      m_startStopButton->hide();
      m_helpButton->hide();
      shares(false);
      progress = 100;
      viewState = 12;
      showView = false;
      break;
    case 14:
    case 15:
    case 16:
      m_stateLabel->setStyleSheet(RED);
      m_stateLabel->setText(tr8("审核不通过"));
      m_startStopButton->hide();
      m_failReason = state == 14   ? tr8("视频已删除")
                     : state == 15 ? tr8("重复上传")
                                   : tr8("版本或内容等审核不通过");
      m_helpButton->show();
      placeHelpBesideLabel();
      shares(false);
      progress = 100;
      showView = false;
      break;
    default: return;  // 7, 9, 10 and above 16: only the stored state changes
  }
  m_progressView->setSpeed(speed);
  // Progress and view state go in before setState: it reads m_progress again for the waiting,
  // running and paused looks, and for 11 it starts the thumbnail load, whose result is accepted
  // only while the view state is 11.
  m_progressView->setProgress(progress);
  m_progressView->setViewState(viewState);
  m_progressView->setState(viewState);
  // For 11, setState has already hidden the bar and its labels.
  if (state != 11) m_progressView->showProgress(showView);
  update();
}

// Points the bubble at the middle of the help button, 2 pixels above its top edge, and raises it
// above the card's other children.
void UploadVideoItem::prompt_fail_reason() {
  m_reasonBubble->showWarning(m_failReason, "QLabel { color:#999999; font-size:12px;}");
  m_reasonBubble->pointTo(m_helpButton->x() + m_helpButton->width() / 2, m_helpButton->y() - 2);
  m_reasonBubble->raise();
  m_reasonBubble->show();
}

// Hovering over the help button opens the bubble and leaving closes it. Moves inside the button
// count too, so the bubble comes back if a click or another event hid it.
void UploadVideoItem::responseBtnOperation(CustomizeButtonOperation oper,
                                           QCustomizePushButton* srcBtn) {
  if (srcBtn != m_helpButton) return;
  if (oper == ButtonMoved || oper == ButtonEntered) {
    prompt_fail_reason();
  } else if (oper == ButtonLeft) {
    m_reasonBubble->hide();
  }
}

// Opens the share page of the published item for one target site. The click is counted first, even
// if there is no item code and nothing opens. The user id falls back to "0" when the reply can't
// be parsed or has none. User 42 and site "02" give rsd=42_0_0_02.
void UploadVideoItem::shareToSite(const char* site, const char* des, int counter) {
  countUpload(counter);
  if (m_itemCode.empty()) return;
  std::string user = "0";
  const std::wstring reply = sendUploadPlRequest("user_pl.get-userid", L"", 1024);
  bo::common::Json_Document d;
  if (d.parse(reply)) {
    const std::wstring id = d.item_string(L"user_id");
    if (!id.empty()) user = QString::fromStdWString(id).toStdString();
  }
  // The values are filled in by a single arg call on purpose. Encoded text may hold sequences such
  // as %2F, and with chained calls the next one would take the %2 in it for a placeholder.
  const QString path =
      QString("/partner/connect/share.action?icode=%1&lcode=%2&type=%3&rsd=%4_0_0_%5&des=%6")
          .arg(QString(QUrl::toPercentEncoding(QString::fromStdWString(m_itemCode))), "", "0",
               QString(QUrl::toPercentEncoding(QString::fromStdString(user))), site, des);
  upload_runners::openSitePage(bo::config::setting(bo::config::settings::site2_web_base), path);
}

void UploadVideoItem::share_to_sinaweibo() { shareToSite("02", "wb", 11); }
void UploadVideoItem::share_to_qqweibo() { shareToSite("07", "qt", 12); }
void UploadVideoItem::share_to_qzone() { shareToSite("01", "qz", 13); }

void UploadVideoItem::enterEvent(QEvent* event) {
  VideoItemBase::enterEvent(event);
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(195, 235, 252));
  setPalette(p);
  // paintEvent reads this flag to choose the background half, so it is set before update().
  m_hovered = true;
  update();
}

void UploadVideoItem::leaveEvent(QEvent* event) {
  VideoItemBase::leaveEvent(event);
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(233, 237, 241));
  setPalette(p);
  m_hovered = false;
  update();
}

// The base class paints the shadow first and its painter is gone before this one opens, as a
// widget can have just one active painter. The background holds the normal look on the left and
// the hovered one on the right. At 248 x 202 it fills 240 x 194 from y = 8, leaving a strip at the
// top and right for the close button to stick out.
void UploadVideoItem::paintEvent(QPaintEvent* event) {
  VideoItemBase::paintEvent(event);
  if (m_background.isNull()) return;
  QPainter painter(this);
  const int half = m_background.width() / 2;
  painter.drawPixmap(QRect(0, 8, width() - 8, height() - 8), m_background,
                     QRect(m_hovered ? half : 0, 0, half, m_background.height()));
}

// At 248 x 202 the start/stop button and the qzone button both land on (214, 176). That works
// because state 11, which shows the share buttons, hides the start/stop button; a new state should
// not show both.
void UploadVideoItem::resizeEvent(QResizeEvent* event) {
  VideoItemBase::resizeEvent(event);
  const int w = width(), h = height();
  m_titleLabel->move(10, 140);
  m_stateLabel->move(10, h - m_stateLabel->height() - 10);
  m_startStopButton->move(w - m_startStopButton->width() - 18,
                          h - m_startStopButton->height() - 10);
  m_progressView->move(10, 18);
  placeHelpBesideLabel();
  m_qzoneButton->move(w - 34, h - 26);
  m_qqWeiboButton->move(w - 60, h - 26);
  m_weiboButton->move(w - 86, h - 26);
}

// --- QVestoVideoItem ---

QVestoVideoItem::QVestoVideoItem(int64_t taskId, const std::string& title, QWidget* parent)
    : UploadVideoItem(taskId, QString::fromStdString(title), parent) {}

// For an entry known by the site's video id. The task id is 0, so such cards can't be told apart
// by it.
QVestoVideoItem::QVestoVideoItem(const std::string& siteVideoId, const std::string& title,
                                 QWidget* parent)
    : UploadVideoItem(0, QString::fromStdString(title), parent), m_siteVideoId(siteVideoId) {}

// Hands over the card itself in place of a task id and state, since the id may be 0.
void QVestoVideoItem::delete_item() { emit signalDeleteItem(this); }

// isStop is the button's checked value after the click: a checkable, running button turns checked
// and gives true, while one that isn't checkable gives false. The signal goes out before the look
// changes.
void QVestoVideoItem::start_stop_upload(bool isStop) {
  emit signalStartStopItem(this, isStop);
  switchStartStopLook();
}

// Builds the share page address from the client id, target name and video id. As in shareToSite,
// one arg call fills in all the values so that encoded text isn't searched for placeholders.
void QVestoVideoItem::shareTo(const char* app) {
  const QString path =
      QString("/v2/thirdparts/share.html?client_id=%1&appname=%2&vid=%3")
          .arg(QString(QUrl::toPercentEncoding(QString::fromStdString(
                   bo::config::setting(bo::config::settings::site1_client_id)))),
               app, QString(QUrl::toPercentEncoding(QString::fromStdString(m_siteVideoId))));
  upload_runners::openSitePage(bo::config::setting(bo::config::settings::site1_api_base), path);
}

// The target is the string, not the method's name: this button shares to "wechat" here, although
// the base class sends it to another site.
void QVestoVideoItem::share_to_qqweibo() { shareTo("wechat"); }
void QVestoVideoItem::share_to_qzone() { shareTo("qzone"); }
void QVestoVideoItem::share_to_sinaweibo() { shareTo("sina"); }
