/*
 * Builds a small video player window and keeps its control bar in step with the playback core.
 * User input goes down: buttons and sliders call the wrapper, which drives the core. Reports come
 * back up through the callback overrides, which copy what they need on the calling thread and pass
 * it through onUi to a matching function on the UI thread. The displayed position, the duration
 * and the pending seek are therefore changed on the UI thread and need no lock. The screen widget
 * has to be given to the bar before a play request, since its native handle is passed along with
 * the open call.
 */
#include "services/gui/legacy/player_wnd.h"
#include "services/gui/widgets/skin_paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

namespace {

QString tr8(const char* text) { return QString::fromUtf8(text); }

// The table is filled on the first call and kept for the life of the process. Its keys have the
// exact form that errorKey builds: a number, or a number, a dash and a second number. A new entry
// has to follow that form or it is never found.
const std::map<QString, QString>& errorTable() {
  static const std::map<QString, QString> table = [] {
    const char* const pairs[][2] = {
        {"2901", "视频不存在"},
        {"2905-1", "播放进程异常关闭"},
        {"2902", "文件损坏或者不支持的格式"},
        {"2903", "文件未下载完"},
        {"2904", "播放内核错误"},
        {"1000-1", "文件正在转码"},
        {"1000-2", "文件正在审核"},
        {"1000-3", "该视频已被屏蔽"},
        {"1000-4", "该视频转码失败"},
        {"1000-5", "该视频设为私密，请联系上传者"},
        {"4000-6", "该视频已加密，输入密码"},
        {"1000-7", "输入密码错误，重新输入"},
        {"1000-8", "视频只限于中国内地播放"},
        {"1000-13", "观看此节目，请先登录"},
        {"1000-20", "因版权限制，无法播放"},
        {"1000-23", "该影片已停止售卖，观看其他"},
        {"1000-24", "该影片已停止售卖，如已购买，先登陆"},
        {"1000-26", "您所在地区无法观看"},
        {"2001", "无法找到视频，观看其他"},
        {"2002", "视频数据请求错误，无法播放"},
        {"2003", "播放列表获取失败，重试"},
        {"2100", "视频无法播放"},
        {"4000", "视频已加密，输入密码"},
        {"1000-12", "付费视频，需要开通会员"},
        {"1000-14", "超出付费视频每天观看次数"},
        {"1000-17", "付费视频，需要开通会员"},
        {"1000-21", "付费视频，需要开通会员"},
        {"1000-25", "账号分享不合法，超过上限"},
        {"3000", "付费影片登陆购买"},
        {"3001", "付费影片登陆购买"},
        {"3003", "付费视频观看时间超过上限"},
        {"3100", "付费视频需购买"},
        {"3101", "付费视频需购买"},
    };
    std::map<QString, QString> t;
    for (const auto& p : pairs) t.emplace(QString::fromLatin1(p[0]), tr8(p[1]));
    return t;
  }();
  return table;
}

// Style sheet rules that select on a dynamic property are not evaluated again when the property
// changes. Taking the style off and putting it back forces that, so this has to follow a
// setProperty call for the new look to appear.
void repolish(QWidget* w) {
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}

// The object name is what style sheet rules can select the button by. Without a focus policy a
// click leaves the keyboard focus where it was.
QPushButton* barButton(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

// --- PlayerScreen ---

PlayerScreen::PlayerScreen(QWidget* parent) : QWidget(parent) {
  setObjectName("PlayerScreen");
  setWindowTitle("PlayerScreen");
  resize(664, 436);
  // Without tracking, move events would arrive only while a mouse button is held down.
  setMouseTracking(true);
  setStyleSheet("background-color: rgb(0, 0, 0);");
  errorTable();
  m_loading = new QLabel(this);
  m_loading->setObjectName("native_player_loading");
  m_loading->resize(64, 62);
  m_loading->setAlignment(Qt::AlignCenter);
  // The label does not take ownership of a movie set on it, so the movie is made its child to be
  // destroyed with it. It is started once here; showLoading and hideLoading merely switch the
  // label's visibility.
  auto* movie = new QMovie(skinFile("skin/play/loading.gif"), QByteArray(), m_loading);
  m_loading->setMovie(movie);
  movie->start();
  m_loading->hide();
  m_overlay = new QWidget(this);
  m_overlay->hide();
}

// A code whose top byte is 0xFF packs two numbers: the low 16 bits give the main one and the third
// byte a sub-number, where 0xFF means none. So 0xFFFF0B55 gives "2901" and 0xFF0503E8 gives
// "1000-5". Any other code is appended to "2905-", so 1 gives "2905-1".
QString PlayerScreen::errorKey(int32_t code) {
  const uint32_t bits = static_cast<uint32_t>(code);
  if ((bits >> 24) == 0xFF) {
    QString key = QString::number(bits & 0xFFFF);
    const uint32_t third = (bits >> 16) & 0xFF;
    if (third != 0xFF) key += "-" + QString::number(third);
    return key;
  }
  return "2905-" + QString::number(code);
}

QString PlayerScreen::errorText(int32_t code) {
  const QString key = errorKey(code);
  const auto& table = errorTable();
  const auto found = table.find(key);
  return found == table.end() ? key : found->second;
}

void PlayerScreen::showLoading() {
  m_loading->move((width() - m_loading->width()) / 2, (height() - m_loading->height()) / 2);
  m_loading->show();
}

void PlayerScreen::hideLoading() { m_loading->hide(); }

void PlayerScreen::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  emit signal_mouse_dclick();
}

void PlayerScreen::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  emit signal_mouse_move();
  // The signal repeats for each move within the last 32 columns: at a width of 664 that starts at
  // x = 633.
  if (width() - event->pos().x() < 32) emit signal_mouse_near_right();
}

void PlayerScreen::enterEvent(QEvent* event) {
  QWidget::enterEvent(event);
  emit signal_mouse_inside(true);
}

void PlayerScreen::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  emit signal_mouse_inside(false);
}

// A QWidget subclass does not paint its style sheet background by itself; drawing PE_Widget here
// is what makes the black area appear.
void PlayerScreen::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void PlayerScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_loading->move((width() - m_loading->width()) / 2, (height() - m_loading->height()) / 2);
  m_overlay->move((width() - m_overlay->width()) / 2, (height() - m_overlay->height()) / 2);
}

// --- KPlayTimeSlider ---

KPlayTimeSlider::KPlayTimeSlider(QWidget* parent)
    : KSlider(parent, "player_time_slider"),
      m_counts(std::make_shared<bo::svc::lmplayer::ILMCore::EventCounts>(
          bo::svc::lmplayer::ILMCore::EventCounts{0, 0})) {
  setOrientation(Qt::Horizontal);
}

// Runs on the UI thread, queued there by PlayerCtrlBar::onEvent. The counts are kept raw and
// turned into pixels at paint time, so a resize needs no new report.
void KPlayTimeSlider::setBuffered(int64_t done, int64_t total) {
  m_counts->done = done;
  m_counts->total = total;
  update();
}

// The product is formed in 64 bits before dividing, which keeps the fraction: 200 pixels with 30
// of 120 done gives 50. A total of 0 means nothing is known yet and avoids the division; the clamp
// keeps a negative count or one beyond the total inside the groove.
int KPlayTimeSlider::bufferedWidth(int grooveWidth, int64_t done, int64_t total) {
  if (total == 0) return 0;
  const int64_t w = static_cast<int64_t>(grooveWidth) * done / total;
  return static_cast<int>(std::clamp<int64_t>(w, 0, grooveWidth));
}

void KPlayTimeSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  // The groove is filled by hand in two layers, the full width first and the buffered part over
  // it, so the order of the two fills matters.
  painter.fillRect(groove, QColor(102, 102, 102));
  const int buffered = bufferedWidth(groove.width(), m_counts->done, m_counts->total);
  if (buffered > 0) {
    painter.fillRect(QRect(groove.left(), groove.top(), buffered, groove.height()),
                     QColor(154, 154, 154));
  }
  // The style is asked for the handle alone; letting it draw the groove as well could cover the
  // buffered span painted above.
  option.subControls = QStyle::SC_SliderHandle;
  style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

// --- PlayerCtrlBar ---

PlayerCtrlBar::PlayerCtrlBar(QWidget* parent)
    : QWidget(parent), m_alive(std::make_shared<std::atomic<bool>>(true)) {
  setObjectName("PlayerCtrlBar");
  setWindowTitle("PlayerCtrlBar");
  resize(795, 50);
  // The button row below takes 42 of these 50 pixels, and with no margins or spacing the remaining
  // 8 go to the seek slider.
  setFixedHeight(50);
  setStyleSheet("background-color: rgb(241, 241, 241);");
  m_layout = new QVBoxLayout(this);
  m_layout->setObjectName("verticalLayout");
  m_layout->setSpacing(0);
  m_layout->setContentsMargins(0, 0, 0, 0);
  auto* row = new QWidget(this);
  row->setObjectName("widget");
  row->setFixedHeight(42);
  auto* h = new QHBoxLayout(row);
  h->setObjectName("horizontalLayout");
  h->setSpacing(6);
  h->setContentsMargins(0, 0, 0, 0);
  h->addItem(new QSpacerItem(16, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
  m_playButton = barButton(row, "player_play_bt");
  m_stopButton = barButton(row, "player_stop_bt");
  m_timeLabel = new QLabel(row);
  m_timeLabel->setObjectName("play_time_lb");
  m_volumeButton = barButton(row, "volume_btn");
  m_volumeSlider = new QSlider(Qt::Horizontal, row);
  m_volumeSlider->setObjectName("volume_slider");
  m_volumeSlider->setFixedWidth(80);
  m_volumeSlider->setRange(0, 100);
  // Set before valueChanged is connected further down, so the starting value is not sent to the
  // core as a volume change.
  m_volumeSlider->setValue(100);
  m_qualityButton = barButton(row, "player_quality_btn");
  m_fullScreenButton = barButton(row, "full_screen_btn");
  h->addWidget(m_playButton);
  h->addWidget(m_stopButton);
  h->addWidget(m_timeLabel);
  h->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  h->addWidget(m_volumeButton);
  h->addWidget(m_volumeSlider);
  h->addWidget(m_qualityButton);
  h->addWidget(m_fullScreenButton);
  h->addItem(new QSpacerItem(16, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
  m_layout->addWidget(row);

  m_wrapper = new KLMPlayDllWrap(this, this);
  m_timeSlider = new KPlayTimeSlider(this);
  // Index 0 puts the slider above the button row, although the row was added first.
  m_layout->insertWidget(0, m_timeSlider);

  setPlaying(false);
  m_fullScreenButton->setProperty("full", true);
  m_fullScreenButton->setToolTip(tr8("全屏"));
  repolish(m_fullScreenButton);
  setVolumeDisplay(100);

  // The main frame offers no play request signal; on_play_request is
  // called directly.
  connect(m_timeSlider, &KSlider::signalChangedSeek, this, [this](int v) {
    if (m_wrapper->isStopped()) return;
    // Remembers where playback stood when the seek was made, not its target. positionOnUi uses it
    // to recognise late reports from before the seek; a value of 0 or less means no seek is
    // pending.
    m_pendingSeek = static_cast<double>(m_position);
    m_wrapper->goToSec(v);
  });
  connect(m_playButton, &QPushButton::clicked, this, [this] {
    // While the core is stopped and the button does not show playing, a click does nothing: there
    // is no file to resume, and opening one goes through on_play_request.
    if (m_playButton->property("playing").toBool() || !m_wrapper->isStopped()) {
      m_wrapper->playOrPause();
    }
  });
  connect(m_stopButton, &QPushButton::clicked, this, [this] { m_wrapper->stop(); });
  // Moving the slider to 0 fires the valueChanged handler below, which updates the icon and passes
  // the volume to the core.
  connect(m_volumeButton, &QPushButton::clicked, this, [this] { m_volumeSlider->setValue(0); });
  connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int v) {
    m_volumeButton->setProperty("level", volumeLevel(v));
    repolish(m_volumeButton);
    m_volumeSlider->setToolTip(QString("%1%").arg(v));
    m_wrapper->setVolume(v);
  });
  connect(m_qualityButton, &QPushButton::clicked, this, [] {});
}

PlayerCtrlBar::~PlayerCtrlBar() { m_alive->store(false); }

// Level 0 is silence, 1 covers volumes 1 to 50 and 2 everything above 50.
int PlayerCtrlBar::volumeLevel(int v) { return v > 50 ? 2 : v > 0 ? 1 : 0; }

// Fractions of a second are dropped. Position 65 with duration 125.9 gives "01:05 / 02:05"; with
// duration 7325 both sides gain hours, "00:01:05 / 02:02:05". A duration under one second gives an
// empty text, so the label stays blank until a file's length is known.
QString PlayerCtrlBar::timeText(int p, double duration) {
  const int d = static_cast<int>(duration);
  const auto two = [](int v) { return QString("%1").arg(v, 2, 10, QChar('0')); };
  if (d > 3600) {
    return two(p / 3600) + ":" + two(p % 3600 / 60) + ":" + two(p % 60) + " / " + two(d / 3600) +
           ":" + two(d % 3600 / 60) + ":" + two(d % 60);
  }
  if (d < 1) return QString();
  return two(p % 3600 / 60) + ":" + two(p % 60) + " / " + two(d % 3600 / 60) + ":" + two(d % 60);
}

// The property does more than select the icon: the play button's click handler reads it back.
void PlayerCtrlBar::setPlaying(bool playing) {
  m_playButton->setProperty("playing", playing);
  m_playButton->setToolTip(playing ? tr8("暂停") : tr8("播放"));
  repolish(m_playButton);
}

void PlayerCtrlBar::setVolumeDisplay(int volume) {
  m_volumeButton->setProperty("level", volumeLevel(volume));
  repolish(m_volumeButton);
  // With its signals blocked the slider can show a volume without sending it back to the core. The
  // valueChanged handler does not run then, which is why the button's level is set by hand above.
  const QSignalBlocker block(m_volumeSlider);
  m_volumeSlider->setValue(volume);
}

void PlayerCtrlBar::updateTimeText() { m_timeLabel->setText(timeText(m_position, m_duration)); }

// Position and duration are cleared before the text is rebuilt, since updateTimeText reads both
// and blanks the label for a duration of 0.
void PlayerCtrlBar::resetDisplay() {
  setPlaying(false);
  m_position = 0;
  m_duration = 0.0;
  m_pendingSeek = -1.0;
  m_timeSlider->setRange(0, 0);
  m_timeSlider->setValue(0);
  updateTimeText();
  m_playButton->setEnabled(true);
}

// Element 2 names the kind of source and element 4 holds the address or the UTF-8 path; shorter
// requests are ignored. The core's reports arrive as queued calls, so what they display comes
// after the reset at the end and is not wiped by it.
void PlayerCtrlBar::on_play_request(const std::vector<std::string>& request) {
  if (request.size() < 5) return;
  // Asking for winId makes the screen a native window if it was not one yet; without a screen the
  // handle passed on is 0.
  const uintptr_t window = m_screen ? static_cast<uintptr_t>(m_screen->winId()) : 0;
  if (request[2] == "videourl") {
    m_wrapper->openNetFile(window, request[4]);
  } else if (request[2] == "localfile") {
    m_wrapper->openLocalFile(window, QString::fromUtf8(request[4].c_str()).toStdWString());
  }
  resetDisplay();
}

// The work is copied into the queued call and runs after the callback has returned, so it must
// capture values and not pointers into the core's data. The flag is captured as a shared pointer
// because it may be read after the bar's own members are gone.
template <typename Work>
void PlayerCtrlBar::onUi(Work work) {
  // The core calls from its own threads: the widgets change on the UI
  // thread only, and not at all once the bar is gone.
  std::shared_ptr<std::atomic<bool>> alive = m_alive;
  QMetaObject::invokeMethod(
      this,
      [alive, work] {
        if (alive->load()) work();
      },
      Qt::QueuedConnection);
}

// The duration is copied out before returning, so the record is not touched later from the UI
// thread. memcpy reads it at its byte offset without requiring that address to be aligned for a
// double.
void PlayerCtrlBar::onOpened(const void* mediaInfo) {
  if (!mediaInfo) return;
  double duration = 0;
  std::memcpy(&duration,
              static_cast<const unsigned char*>(mediaInfo) +
                  bo::svc::lmplayer::ILMCore::MEDIA_DURATION_OFFSET,
              sizeof(duration));
  onUi([this, duration] { openedOnUi(duration); });
}

void PlayerCtrlBar::openedOnUi(double duration) {
  // An infinite, NaN, zero or negative length becomes 0, which leaves the slider with an empty
  // range and the time text blank.
  m_duration = std::isfinite(duration) && duration > 0 ? duration : 0.0;
  // Converting a double beyond the int range is undefined, so the length is capped at the largest
  // int first.
  m_timeSlider->setRange(0, static_cast<int>(std::min(m_duration, 2147483647.0)));
  m_timeSlider->setValue(0);
  setVolumeDisplay(m_wrapper->volume());
  if (m_screen) m_screen->hideLoading();
}

void PlayerCtrlBar::onStateChanged(intptr_t state) {
  onUi([this, state] { stateChangedOnUi(static_cast<int>(state)); });
}

// State 0 returns the bar to its empty look, 1 shows it as playing and 2 as not playing with the
// file still open. Other values leave the display as it is.
void PlayerCtrlBar::stateChangedOnUi(int state) {
  switch (state) {
    case 0:
      m_fullScreenButton->setEnabled(false);
      resetDisplay();
      break;
    case 1:
    case 2:
      m_fullScreenButton->setEnabled(true);
      setPlaying(state == 1);
      m_playButton->setEnabled(true);
      break;
    default: break;
  }
}

void PlayerCtrlBar::onPosition(double seconds) {
  onUi([this, seconds] { positionOnUi(seconds); });
}

void PlayerCtrlBar::positionOnUi(double x) {
  m_position = std::isfinite(x) ? static_cast<int>(std::clamp(x, -2147483648.0, 2147483647.0)) : 0;
  // After a seek from 100 to 250 a report of 100.8 is dropped, as it lies within 1.5 seconds past
  // the old position, while 250 ends the wait and moves the slider. m_position has been updated by
  // then even for a dropped report.
  if (m_pendingSeek > 0 && x > m_pendingSeek) {
    // Positions right after a seek still come from before it: the slider
    // stays where the user put it.
    if (x <= m_pendingSeek + 1.5) return;
    m_pendingSeek = -1.0;
  }
  m_timeSlider->setValue(m_position);
  updateTimeText();
}

void PlayerCtrlBar::onVolume(intptr_t level) {
  onUi([this, level] { volumeOnUi(static_cast<int>(level)); });
}

// Unlike setVolumeDisplay this leaves the slider's signals on, so a changed level runs the
// valueChanged handler, which also refreshes the tooltip and calls setVolume. An unchanged value
// emits nothing, which stops the exchange from going round.
void PlayerCtrlBar::volumeOnUi(int v) {
  m_volumeButton->setProperty("level", volumeLevel(v));
  repolish(m_volumeButton);
  m_volumeSlider->setValue(v);
}

// Handles type 0 alone, whose record starts with the buffering counts. They are copied here
// because the queued call runs after the core may have reused the record. The result is 0 whether
// or not the event was used.
int PlayerCtrlBar::onEvent(intptr_t type, const void* record) {
  if (type != 0 || !record) return 0;
  bo::svc::lmplayer::ILMCore::EventCounts counts{};
  std::memcpy(&counts, record, sizeof(counts));
  onUi([this, counts] { m_timeSlider->setBuffered(counts.done, counts.total); });
  return 0;
}

// Needed for the style sheet background, as in PlayerScreen::paintEvent.
void PlayerCtrlBar::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// --- PlayerWnd ---

PlayerWnd::PlayerWnd(QWidget* parent) : QWidget(parent) {
  setObjectName("PlayerWnd");
  setWindowTitle("PlayerWnd");
  resize(636, 518);
  auto* layout = new QVBoxLayout(this);
  layout->setObjectName("verticalLayout");
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  m_screen = new PlayerScreen(this);
  m_screen->setObjectName("player_screen");
  m_ctrlBar = new PlayerCtrlBar(this);
  m_ctrlBar->setObjectName("player_ctrl_bar");
  // The bar has a fixed height of 50, so the screen takes up the rest of the window and all of any
  // resize.
  layout->addWidget(m_screen);
  layout->addWidget(m_ctrlBar);
  m_ctrlBar->setScreen(m_screen);
}

PlayerWnd::~PlayerWnd() = default;
