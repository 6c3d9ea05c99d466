/*
 * Shows the uploads of two upload services in a small popup, one row widget per task.
 * Notifications enter through handleHostMessage(), which copies or parses their data on the
 * sender's thread and queues the change to the UI thread; there the rows are created, updated or
 * deleted in two maps keyed by task id, one per site. First-site statuses are translated to the
 * second site's state numbers first, so a row knows one set of states. A change in the set of rows
 * has to end in relayout(), which places the rows and reports the number of active second-site
 * uploads. A row sends start and stop to its service itself, but leaves deletion to the window,
 * which asks the user first.
 */
#include "services/gui/upload/upload_float_window.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>

#include "common/config/settings_catalogue.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/stat/cstat.h"
#include "common/user/login_info.h"
#include "common/xml/command_packet.h"
#include "services/gui/core/ui_to_do.h"
#include "services/gui/dialogs/login_wnd.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/upload/select_video_dialog.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_helpers.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

const QColor LINE_COLOUR(227, 232, 235);
const char STOP_PICTURE[] = "res/upload/upload_icon_stop.png";
const char START_PICTURE[] = "res/upload/upload_icon_start.png";

QString tr8(const char* text) { return QString::fromUtf8(text); }

// p + 0.5 truncated toward zero.
int roundProgress(double p) { return static_cast<int>(p + 0.5); }

// The index names the user's action: 2 new upload, 3 the "more" link, 4 stop, 5 delete.
void countUpload(int index) { bo::common::CStat::instance().increase("mev-gui-tmp-upload", index); }

// Walks the elements of list in a wide JSON text; false when there are none.
template <typename Read>
bool forEach(const std::wstring& text, const wchar_t* list, Read read) {
  // select() stands on the first element and next() moves on, so read() finds its fields in the
  // current element. A return inside read() skips that element, not the rest of the list.
  bo::common::Json_Document d;
  if (!d.parse(text) || !d.select(list)) return false;
  do {
    read(d);
  } while (d.next());
  return true;
}

// The service writes its numbers as strings. Text that is no number, "nan" and "inf" give 0, which
// matters because roundProgress() casts to int and such a cast is undefined for values that are
// not finite.
double itemDouble(const bo::common::Json_Document& d, const wchar_t* key) {
  bool ok = false;
  const double v = QString::fromStdWString(d.item_string(key)).toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0;
}

// The same rule for the narrow texts of the first site's packets.
double number(const std::string& text) {
  bool ok = false;
  const double v = QString::fromStdString(text).toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0;
}

// Not empty and not "0": the task waits for a server it cannot reach.
bool waiting(const std::wstring& text) { return !text.empty() && text != L"0"; }

// A first-site status as a row shows it (the second site's state numbers);
// -1 for a task that is done or removed, whose row goes.
int rowState(int status) {
  // An empty status text becomes 0 in number() and so counts as running; a status not listed here
  // makes updateFirstSiteTasks() delete the row.
  switch (status) {
    case 7: return 0;   // waiting for a free place
    case 0:             // digest
    case 1:             // started
    case 2:             // slices
    case 99: return 1;  // finishing
    case 5: return 4;   // paused
    case 11: return 3;  // failed
    default: return -1;
  }
}

// A first-site task id (a positive decimal number), or 0.
int firstSiteId(const std::string& text) {
  // Ten digits at most keep the sum far inside 64 bits; the range check at the end then sorts out
  // what an int cannot hold. "2147483647" is accepted, "2147483648" and "-5" give 0, and "007"
  // gives 7.
  if (text.empty() || text.size() > 10) return 0;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value > 0 && value <= INT32_MAX ? static_cast<int>(value) : 0;
}

// The text has to end with a zero character, as no length comes with it.
std::wstring wideText(const void* text) {
  return text ? std::wstring(static_cast<const wchar_t*>(text)) : std::wstring();
}

// Takes the bytes up to the first zero, or the whole length when there is none, so the buffer
// needs no terminator.
std::string narrowBuffer(const void* buffer) {
  if (!buffer) return {};
  const auto* b = static_cast<const Memory_Buffer*>(buffer);
  if (!b->begin) return {};
  return std::string(b->begin, strnlen(b->begin, b->length()));
}

}  // namespace

// --- UploadFloatItem ---

UploadFloatItem::UploadFloatItem(QWidget* parent) : QWidget(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
  m_startStop = new QCustomizePushButton(QString(), this, 0);
  m_startStop->resize(16, 16);
  m_titleLabel = new QLabel(this);
  m_titleLabel->resize(165, 12);
  m_titleLabel->setStyleSheet("QLabel { color:#666666; font-size:12px;}");
  m_stateLabel = new QLabel("0K/S", this);
  m_stateLabel->resize(72, 12);
  m_stateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont arial = m_stateLabel->font();
  arial.setFamily("Arial");
  m_stateLabel->setFont(arial);
  m_stateLabel->setStyleSheet("QLabel { color:#999999; font-size:10px;}");
  m_delete = new QCustomizePushButton(
      QString(), this, skinFile("res/upload/upload_icon_delete.png"), -1, ButtonFrames());
  m_delete->setIconImage(skinFile("res/upload/delete.png"));
  m_delete->resize(16, 16);
  m_progress = new QProgressBar(this);
  m_progress->resize(213, 5);
  m_progress->setRange(0, 100);
  m_progress->setTextVisible(false);
  m_progress->setStyleSheet(
      "QProgressBar { background-color: #F5F5F5; border: none; } QProgressBar::chunk "
      "{background-color: rgb(51, 180, 233); }");
  setStartStop(true);
  resize(298, 63);
  // The slot's name has two overloads; clicked() passes a bool, so that one has to be picked by
  // type.
  connect(m_startStop, &QPushButton::clicked, this,
          qOverload<bool>(&UploadFloatItem::start_stop_upload));
  connect(m_delete, &QPushButton::clicked, this, &UploadFloatItem::delete_item);
}

UploadFloatItem::~UploadFloatItem() = default;

void UploadFloatItem::setTitle(const QString& title) {
  m_title = title;
  m_titleLabel->setText(title);
}

QString UploadFloatItem::stateText() const { return m_stateLabel->text(); }
int UploadFloatItem::progress() const { return m_progress->value(); }
// isHidden() tells whether the button itself was hidden. isVisible() would also be false whenever
// the popup is closed.
bool UploadFloatItem::startStopVisible() const { return !m_startStop->isHidden(); }
bool UploadFloatItem::startStopCheckable() const { return m_startStop->isCheckable(); }

// The checkable flag doubles as the row's memory of whether the task runs: start_stop_upload()
// reads it back to choose between stop and start. Flag and picture therefore have to change
// together.
void UploadFloatItem::setStartStop(bool running) {
  m_startStop->setCheckable(running);
  m_startStopPicture = running ? STOP_PICTURE : START_PICTURE;
  // Normal, hover (also pressed and checked) and disabled frames.
  m_startStop->setStrip(QPixmap(skinFile(m_startStopPicture)), 0, 1, 1, 1, 2, 3);
  m_startStop->resize(16, 16);
}

// 1536 gives "1.50K/S" and 500 gives "500.00B/S". Zero, a negative speed and NaN fail the first
// test: the text is empty and *value keeps what the caller put there.
QString UploadFloatItem::speedText(double speed, double* value) {
  if (!(speed > 0)) return QString();
  struct Unit {
    double threshold;
    const char* format;
  };
  static const Unit units[] = {
      {1073741824.0, "%1G/S"}, {1048576.0, "%1M/S"}, {1024.0, "%1K/S"}, {0.0, "%1B/S"}};
  // The units run from large to small, so the first threshold reached is the right one. The last
  // one, 0, stands for plain bytes and must not be divided by.
  for (const Unit& u : units) {
    if (speed < u.threshold) continue;
    const double shown = u.threshold > 0 ? speed / u.threshold : speed;
    if (value) *value = shown;
    return QString(u.format).arg(shown, 0, 'f', 2);
  }
  return QString();
}

// Sets label, bar and button from a state in the second site's numbers, with progress in percent.
// The text, the bar and the button stay as they were for a state without a case.
void UploadFloatItem::update_item(int state, double speed, int progress) {
  // Failed (3) and paused (4 and 6) tasks do not count as active in tellUploadingCount().
  m_active = state != 3 && state != 4 && state != 6;
  // Removes the reason that show_waiting() may have left as a tooltip.
  m_stateLabel->setToolTip(QString());
  QFont simsun = m_stateLabel->font();
  simsun.setFamily("SimSun");
  m_stateLabel->setFont(simsun);
  m_stateLabel->setStyleSheet("QLabel { color:#999999; font-size:12px;}");
  switch (state) {
    case 0:
      m_stateLabel->setText(tr8("等待中"));
      m_progress->setValue(progress);
      setStartStop(true);
      m_startStop->show();
      break;
    case 1: {
      // Starts from the last number because speedText() leaves it alone at speed 0. What is kept
      // is the number as shown, 1.5 for 1536 bytes a second, not the bytes.
      double shown = m_lastSpeed;
      m_stateLabel->setText(speedText(speed, &shown));
      m_lastSpeed = shown;
      m_progress->setValue(progress);
      setStartStop(true);
      m_startStop->show();
      break;
    }
    case 2:
    case 5:
    case 8:
      m_stateLabel->setText(tr8("审核中"));
      // The file has been sent in these states: the bar is full whatever progress was passed, and
      // there is nothing left to start or stop.
      m_progress->setValue(100);
      m_startStop->hide();
      break;
    case 3:
      m_stateLabel->setText(tr8("上传失败"));
      m_progress->setValue(progress);
      // The start picture makes the next click send a start, which tries the failed task again.
      setStartStop(false);
      m_startStop->show();
      break;
    case 4:
    case 6:
      m_stateLabel->setText(tr8("暂停中"));
      m_progress->setValue(progress);
      setStartStop(false);
      m_startStop->show();
      break;
    case 11: emit notify_delete_item(m_taskId); break;
    default: break;
  }
  update();
}

// A waiting task still counts as active and offers stop, unlike a failed one. The reason is shown
// as a tooltip until the next update_item() clears it.
void UploadFloatItem::show_waiting(int progress, const QString& reason) {
  m_active = true;
  m_stateLabel->setText(tr8("等待重连"));
  m_stateLabel->setToolTip(reason);
  m_progress->setValue(progress);
  setStartStop(true);
  m_startStop->show();
  update();
}

// The flag of clicked() is the button's checked state, not the wanted direction, so it is ignored.
void UploadFloatItem::start_stop_upload(bool) { start_stop_upload(); }

void UploadFloatItem::start_stop_upload() {
  // Has to be read before setStartStop() below turns the flag over.
  const bool stop = m_startStop->isCheckable();
  if (stop) countUpload(4);
  // The row changes its look at once, without waiting for the service. The senders report no
  // failure, so it is the next update of the task that shows its real state.
  setStartStop(!stop);
  if (m_firstSite) {
    sendUploadVsPauseRestart(!stop, {std::to_string(m_taskId)});
    return;
  }
  sendUploadPlStartStop({static_cast<uint64_t>(m_taskId)}, !stop);
}

// The row does not delete itself. The window connected this signal to the delete method of the
// row's site, and that method asks the user.
void UploadFloatItem::delete_item() {
  countUpload(5);
  emit notify_delete_item(m_taskId);
}

void UploadFloatItem::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  painter.setPen(LINE_COLOUR);
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

// The state label takes its place from the bar and the buttons take theirs from the label, so the
// order of the moves matters. With the bar at 20 and 213 wide its right edge is 232, which puts
// the label at 160. In a row 298 wide the buttons stand at 241 and 262, five pixels apart.
void UploadFloatItem::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_titleLabel->move(20, 20);
  m_progress->move(20, m_titleLabel->height() + 25);
  m_stateLabel->move(m_progress->geometry().right() - m_stateLabel->width(), 20);
  m_delete->move(width() - 36, m_stateLabel->geometry().bottom());
  m_startStop->move(width() - 57, m_stateLabel->geometry().bottom());
}

// --- UploadFloatWindow ---

UploadFloatWindow::UploadFloatWindow(QWidget* parent)
    : QBaseClient(parent), m_background(skinFile("res/upload/upload_layer_bg.png")) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
  setFixedSize(WIDTH, HEIGHT);
  m_titleLabel = new QLabel(tr8("上传任务"), this);
  QFont bold = m_titleLabel->font();
  bold.setFamily("SimSun");
  bold.setPixelSize(12);
  bold.setWeight(75);
  m_titleLabel->setFont(bold);
  m_titleLabel->setStyleSheet("QLabel { color:#666666; font-size:12px;}");
  m_emptyLabel = new QLabel(tr8("暂无上传任务"), this);
  m_emptyLabel->setStyleSheet("QLabel { color:#999999; font-size:12px;}");
  m_emptyPicture = new QLabel(this);
  m_emptyPicture->setPixmap(QPixmap(skinFile("res/upload/upload_prompt_logo.png")));
  m_moreLink = new QCustomizeLabel(tr8("查看更多>>"), this, true, QColor(51, 180, 233),
                                   QColor(51, 180, 233));
  ButtonFrames frames;
  frames.count = 4;
  frames.hover = 1;
  frames.pressed = 2;
  frames.checked = 0;
  frames.disabled = 3;
  m_newUpload = new QCustomizePushButton(
      tr8("新建上传"), this, skinFile("res/frame/button/highlight_button.png"), -1, frames);
  m_newUpload->setStyleSheet("QPushButton{ color: white; border-radius: 2px; border: 1px;}");
  m_newUpload->setTextColor(Qt::white);
  m_newUpload->setHoverTextColor(Qt::white);
  m_newUpload->setCheckedTextColor(Qt::white);
  m_newUpload->setDisabledTextColor(Qt::white);
  connect(m_newUpload, &QPushButton::clicked, this, &UploadFloatWindow::upload_new_video);
  connect(m_moreLink, &QCustomizeLabel::clicked, this, &UploadFloatWindow::link_upload_client);
  connect(m_moreLink, &QCustomizeLabel::hovered, this, &UploadFloatWindow::hover_label_link_client);
  for (QWidget* w : std::initializer_list<QWidget*>{m_emptyLabel, m_emptyPicture, m_titleLabel,
                                                    m_moreLink, m_newUpload})
    w->show();
}

// The literal false picks the bool overload, which clears the second site's rows; an int would
// mean a task id.
UploadFloatWindow::~UploadFloatWindow() { delete_item(false); }

// Code 100 carries a named notification in w2, code 101 an XML packet in w1 and code 0 a login
// record in w3. This runs on the sender's thread, so no widget may be touched here: the data is
// copied first and the work queued. Other codes are ignored.
void UploadFloatWindow::handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3) {
  QPointer<UploadFloatWindow> self(this);
  if (code == 100 && w2) {
    // Copied here, on the sender's thread; the rows change on the UI thread.
    const char* name = static_cast<const char*>(w2);
    using List_Change = void (UploadFloatWindow::*)(const std::wstring&);
    // These notifications differ only in the method that takes their text, so they share one
    // queued call below. A name that is not known leaves this null and is dropped.
    List_Change change = nullptr;
    std::wstring text;
    if (std::strcmp(name, "gui.upload.create_new_task") == 0) {
      text = wideText(w3);
      QMetaObject::invokeMethod(
          this,
          [self, text] {
            if (self) self->create_new_task(text);
          },
          Qt::QueuedConnection);
      return;
    }
    if (std::strcmp(name, "gui.upload.delete_uploading_task") == 0) {
      change = &UploadFloatWindow::deleteUploadingTasks;
      text = wideText(w3);
    } else if (std::strcmp(name, "internal.uploading-load") == 0) {
      change = &UploadFloatWindow::loadUploadingTasks;
      text = gui_service::reply_text(*static_cast<const Memory_Buffer*>(w1 ? w1 : reply));
    } else if (std::strcmp(name, "internal.uploading-update") == 0) {
      change = &UploadFloatWindow::updateUploadingTasks;
      // Without a buffer the text is empty: no row changes, and only the count of active uploads
      // is told again.
      text = w1 ? gui_service::reply_text(*static_cast<const Memory_Buffer*>(w1)) : L"";
    }
    if (!change) return;
    QMetaObject::invokeMethod(
        this,
        [self, change, text] {
          if (self) (self.data()->*change)(text);
        },
        Qt::QueuedConnection);
    return;
  }
  if (code == 101) {
    // Parsed before queueing, because the sender's buffer is read only during this call. The
    // shared pointer keeps the packet alive until the UI thread has used it.
    auto packet = std::make_shared<Command_Packet>();
    if (!Command_Packet::parse_text(narrowBuffer(w1), *packet)) return;
    const bool sync = packet->s == "upload.syncuploadlist";
    if (!sync && packet->s != "upload.updateupload") return;
    QMetaObject::invokeMethod(
        this,
        [self, packet, sync] {
          if (!self) return;
          if (sync)
            self->syncFirstSiteTasks(*packet);
          else
            self->updateFirstSiteTasks(*packet);
        },
        Qt::QueuedConnection);
    return;
  }
  if (code != 0 || !w3) return;
  // The record is the user service's and is read here, on its thread; the
  // UI thread gets a copy that lives as long as the queued delivery.
  const auto* info = static_cast<const Login_Info*>(w3);
  // Stored at once rather than with the queued signal, so that upload_new_video() sees the new
  // state even before the signal is delivered.
  m_loginState.store(info->login_state);
  auto copy = std::make_shared<Login_Info>(*info);
  QMetaObject::invokeMethod(
      this,
      [self, copy] {
        // The pointer is good only while the signal is being delivered. A slot must copy what it
        // wants to keep and must not be connected as queued.
        if (self) emit self->notifyLoginWnd(1, copy.get());
      },
      Qt::QueuedConnection);
}

// The window has a fixed size, so these places are set against its edges: the button, 71 wide at w
// - 104, leaves 33 pixels on the right, the same as the title has on the left.
void UploadFloatWindow::resizeEvent(QResizeEvent* event) {
  QBaseClient::resizeEvent(event);
  const int w = width();
  const int h = height();
  m_titleLabel->setGeometry(33, 45, 50, 14);
  m_newUpload->resize(71, 29);
  m_newUpload->move(w - 104, 30);
  m_emptyPicture->setGeometry((w - 54) / 2, 145, 54, 56);
  m_emptyLabel->setGeometry((w - 72) / 2, m_emptyPicture->geometry().bottom() + 20, 72, 14);
  m_moreLink->setGeometry((w - 72) / 2, h - 44, 72, 14);
}

// The background picture is cut into pieces: corners keep their size, edges and centre are
// stretched, and the arrow in the top band is drawn at m_arrowX instead of at its place in the
// picture.
void UploadFloatWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const int w = width();
  const int h = height();
  const QPixmap& bg = m_background;
  // The pieces are taken from columns up to 34 and need 21 + 13 rows. A smaller picture, or one
  // that did not load, is left out and just the two lines are drawn.
  if (!bg.isNull() && bg.width() > 35 && bg.height() > 35) {
    const int c = 13;    // corners
    const int top = 21;  // the band that carries the arrow
    const int bw = bg.width();
    const int bh = bg.height();
    // Top band: left corner, stretched left part, the arrow, stretched right part.
    painter.drawPixmap(QRect(0, 0, c, top), bg, QRect(0, 0, c, top));
    painter.drawPixmap(QRect(c, 0, std::max(0, m_arrowX - 8 - c), top), bg, QRect(13, 0, 2, top));
    // The arrow's 15 columns run from 7 left of m_arrowX to 7 right of it. The next piece covers
    // +8 to +99 and the last one starts at +100, so a change of one number here moves its
    // neighbours too.
    painter.drawPixmap(QRect(m_arrowX - 7, 0, 15, top), bg, QRect(16, 0, 15, top));
    painter.drawPixmap(QRect(m_arrowX + 8, 0, 92, top), bg, QRect(33, 0, 2, top));
    // An arrow near the right edge leaves no room for this piece; the width is then held at 0
    // instead of turning negative.
    painter.drawPixmap(QRect(m_arrowX + 100, 0, std::max(0, w - c - m_arrowX - 100), top), bg,
                       QRect(33, 0, 2, top));
    painter.drawPixmap(QRect(w - c, 0, c, top), bg, QRect(bw - c, 0, c, top));
    // Edges, centre and the lower corners.
    painter.drawPixmap(QRect(0, top, c, h - top - c), bg, QRect(0, top, c, bh - top - c));
    painter.drawPixmap(QRect(w - c, top, c, h - top - c), bg, QRect(bw - c, top, c, bh - top - c));
    painter.drawPixmap(QRect(c, top, w - 2 * c, h - top - c), bg,
                       QRect(c, top, bw - 2 * c, bh - top - c));
    painter.drawPixmap(QRect(0, h - c, c, c), bg, QRect(0, bh - c, c, c));
    painter.drawPixmap(QRect(c, h - c, w - 2 * c, c), bg, QRect(c, bh - c, bw - 2 * c, c));
    painter.drawPixmap(QRect(w - c, h - c, c, c), bg, QRect(bw - c, bh - c, c, c));
  }
  painter.setPen(LINE_COLOUR);
  painter.drawLine(11, 69, w - 13, 69);
  // Follows the link that resizeEvent() has placed, 20 pixels above it.
  const int y = m_moreLink->y() - 20;
  painter.drawLine(11, y, w - 13, y);
  QBaseClient::paintEvent(event);
}

// The popup closes when the mouse leaves it. Its rows live on and keep taking updates while it is
// hidden.
void UploadFloatWindow::leaveEvent(QEvent* event) {
  hide();
  QBaseClient::leaveEvent(event);
}

// Sends the user to one of three places: the site's publishing page, the dialog for choosing a
// video, or the login window. The popup hides itself before any of them opens.
void UploadFloatWindow::upload_new_video() {
  countUpload(2);
  emit notify_link_to_client(static_cast<FeatureType>(6));
  hide();
  // States 1 and 2 lead on to uploading; any other state leads to the login window.
  const int state = m_loginState.load();
  if (state == 1 || state == 2) {
    // This asks the service synchronously, so the UI waits for the answer. Type 3 publishes
    // through the web page; a missing type (0) or an answer that does not parse (-1) falls through
    // to the dialog.
    if (queryUploadPlUserType() == 3) {
      upload_runners::openSitePage(bo::config::setting(bo::config::settings::site2_web_base),
                                   "/my/program/publish.html");
      return;
    }
    // The dialog is a shared instance that outlives this call, so the values of its last use are
    // cleared before it is shown.
    SelectVideoDialog* form = SelectVideoDialog::instance(parentWidget());
    form->setVideoFile(std::wstring(), 0, std::wstring(), 0);
    const QMetaObject::Connection closing =
        connect(form, &SelectVideoDialog::notifyDialogHelp, form, &QDialog::done);
    upload_runners::runDialog(form);
    // Because the dialog is used again, a connection left in place would add up: the third opening
    // would call done() three times.
    disconnect(closing);
    return;
  }
  // One login window at a time, wherever it was opened.
  if (g_loginWndOpen) return;
  auto* login = new loginWnd(this);
  // The login result comes in as a host message and reaches the window through this signal while
  // the dialog runs. Deleting the window afterwards also ends the connection.
  connect(this, &UploadFloatWindow::notifyLoginWnd, login, &loginWnd::responseCaptionWnd);
  upload_runners::runDialog(login);
  delete login;
}

// The use is counted even when clicked is false; the change to the client's page follows only for
// a real click.
void UploadFloatWindow::link_upload_client(bool clicked) {
  countUpload(3);
  if (!clicked) return;
  emit notify_link_to_client(static_cast<FeatureType>(6));
  hide();
}

void UploadFloatWindow::hover_label_link_client(bool hovered) {
  if (hovered) m_moreLink->setCursor(Qt::PointingHandCursor);
}

void UploadFloatWindow::delete_item(int taskId) {
  auto it = m_items.find(taskId);
  if (it == m_items.end()) return;
  const QString text = tr8("您确定删除") + "\"" + it->second->title() + "\"" + tr8("吗？");
  // From here on the task id is enough. The row is not touched again, since a queued notification
  // may have removed it while the question was open.
  if (upload_runners::askWarning(this, text, true) != 1) return;
  // The row stays until the service's notification removes it.
  sendPaLloDeleteTasks({static_cast<uint64_t>(taskId)}, false);
}

void UploadFloatWindow::delete_first_site_item(int taskId) {
  auto it = m_firstSiteItems.find(taskId);
  if (it == m_firstSiteItems.end()) return;
  const QString text = tr8("您确定删除") + "\"" + it->second->title() + "\"" + tr8("吗？");
  if (upload_runners::askWarning(this, text, true) != 1) return;
  sendUploadVsRemove({std::to_string(taskId)});
  // The first site's service tells nothing of a removed task: the row goes now.
  delete it->second;
  m_firstSiteItems.erase(it);
  relayout();
}

// Leaves the layout alone: loadUploadingTasks() calls relayout() once the new rows are in, and the
// destructor needs none.
void UploadFloatWindow::delete_item(bool keep) {
  // The second site's rows (a new list of that site replaces them); the
  // first site's go with the window.
  if (keep) return;
  for (auto& [id, row] : m_items) delete row;
  m_items.clear();
}

// The new row belongs to the window but is neither placed nor stored: the caller enters it in
// m_items and then calls relayout(). Progress is in percent and the speed starts at 0.
UploadFloatItem* UploadFloatWindow::makeRow(int id, int state, const QString& title,
                                            double progress) {
  auto* row = new UploadFloatItem(this);
  row->setTaskId(id);
  row->setTitle(title);
  row->update_item(state, 0, roundProgress(progress));
  connect(row, &UploadFloatItem::notify_delete_item, this,
          qOverload<int>(&UploadFloatWindow::delete_item));
  return row;
}

void UploadFloatWindow::create_new_task(std::wstring text) {
  const bool any = forEach(text, L"tasks", [this](const bo::common::Json_Document& d) {
    const int id = d.item_int(L"id");
    const int state = d.item_int(L"state");
    const std::wstring file = d.item_string(L"file_name");
    const std::wstring title = d.item_string(L"info_title");
    // Tasks from state 11 on, tasks without a file or title, and ids that already have a row are
    // skipped. The last test also matters for ownership: writing over an entry would leave the old
    // row without an owner in the map.
    if (state >= 11 || file.empty() || title.empty() || m_items.count(id)) return;
    m_items[id] = makeRow(id, state, QString::fromStdWString(title), itemDouble(d, L"progress"));
  });
  if (any) relayout();
}

void UploadFloatWindow::loadUploadingTasks(const std::wstring& text) {
  bo::common::Json_Document probe;
  // Tested before the old rows are deleted: a text that does not parse or holds no tasks leaves
  // the present rows standing.
  if (!probe.parse(text) || !probe.select(L"tasks")) return;
  delete_item(false);
  forEach(text, L"tasks", [this](const bo::common::Json_Document& d) {
    const int id = d.item_int(L"id");
    const QFileInfo file(QString::fromStdWString(d.item_string(L"file_name")));
    // A task whose file is no longer on the disk gets no row. The map was emptied above, so the id
    // test catches an id listed twice in the same text.
    if (!file.exists() || m_items.count(id)) return;
    m_items[id] = makeRow(id, d.item_int(L"state"), file.fileName(), itemDouble(d, L"progress"));
  });
  relayout();
}

// Changes rows that exist and ignores unknown ids; new rows come from create_new_task() and
// loadUploadingTasks().
void UploadFloatWindow::updateUploadingTasks(const std::wstring& text) {
  bool removed = false;
  forEach(text, L"tasks", [&](const bo::common::Json_Document& d) {
    auto it = m_items.find(d.item_int(L"id"));
    if (it == m_items.end()) return;
    const int state = d.item_int(L"state");
    // The upload itself is over in these two states, so the row goes instead of showing the review
    // text.
    if (state == 2 || state == 8) {
      delete it->second;
      m_items.erase(it);
      removed = true;
      return;
    }
    const int progress = roundProgress(itemDouble(d, L"progress"));
    // A failure outranks waiting: a task in state 3 is shown as failed even when the waiting field
    // is set. For the others the reason replaces the speed.
    if (state != 3 && waiting(d.item_string(L"waiting"))) {
      it->second->show_waiting(progress, QString::fromStdWString(d.item_string(L"reason")));
      return;
    }
    it->second->update_item(state, itemDouble(d, L"speed"), progress);
  });
  if (removed) {
    relayout();
  } else {
    // relayout() tells the count itself. Without a removal it is told here, as a row may have
    // turned active or inactive.
    tellUploadingCount();
  }
}

// Reads the "taskids" list in the form taskIdsPayload() writes. Ids without a row are passed over,
// and the user is not asked, since this only follows what was already decided.
void UploadFloatWindow::deleteUploadingTasks(const std::wstring& text) {
  const bool any = forEach(text, L"taskids", [this](const bo::common::Json_Document& d) {
    auto it = m_items.find(d.item_int(L"id"));
    if (it == m_items.end()) return;
    delete it->second;
    m_items.erase(it);
  });
  if (any) relayout();
}

// The function gets a task id as decimal text and returns its title, or an empty text when it has
// none. Until it is set, updateFirstSiteTasks() cannot add rows.
void UploadFloatWindow::setFirstSiteTitles(std::function<QString(const QString&)> titles) {
  m_firstSiteTitles = std::move(titles);
}

// Marks the row as first-site, so that its button talks to that service, and stores it in the map
// at once, unlike makeRow(). The caller must have checked that the id has no row yet, or the old
// one would be lost from the map.
UploadFloatItem* UploadFloatWindow::firstSiteRow(int id, const QString& title) {
  auto* row = new UploadFloatItem(this);
  row->setFirstSite(true);
  row->setTaskId(id);
  row->setTitle(title);
  connect(row, &UploadFloatItem::notify_delete_item, this,
          &UploadFloatWindow::delete_first_site_item);
  m_firstSiteItems[id] = row;
  return row;
}

// Only adds rows. Tasks that already have one are left to updateFirstSiteTasks(), and a task
// missing from the list keeps its row.
void UploadFloatWindow::syncFirstSiteTasks(const Command_Packet& packet) {
  const auto list = packet.lists.find("uploading");
  if (list == packet.lists.end()) return;
  bool added = false;
  for (const Command_Packet_Entry& entry : list->second.entries) {
    const int id = firstSiteId(entry.value("id"));
    const int state = rowState(static_cast<int>(number(entry.value("state"))));
    if (id == 0 || state < 0 || m_firstSiteItems.count(id)) continue;
    const QString file = QString::fromStdString(entry.value("file"));
    QString title = QFileInfo(file).completeBaseName();
    // The base name is empty for a file such as ".mp4"; the title is then made from the whole
    // path.
    if (title.isEmpty()) title = fileTitleFromPath(file);
    const double size = number(entry.value("size"));
    const double done = number(entry.value("progress"));
    // Progress is an amount out of size here: 512 of 2048 gives 25 percent. A size of 0 or less
    // gives 0 instead of a division by zero.
    firstSiteRow(id, title)->update_item(state, 0, size > 0 ? roundProgress(done * 100 / size) : 0);
    added = true;
  }
  if (added) relayout();
}

// Handles the regular reports: deletes rows of tasks that are done or removed, adds rows for tasks
// not yet shown and refreshes the others. The status field is called "status" here but "state" in
// the list that syncFirstSiteTasks() reads.
void UploadFloatWindow::updateFirstSiteTasks(const Command_Packet& packet) {
  const auto list = packet.lists.find("states");
  if (list == packet.lists.end()) return;
  bool changed = false;
  for (const Command_Packet_Entry& entry : list->second.entries) {
    const int id = firstSiteId(entry.value("id"));
    if (id == 0) continue;
    const int state = rowState(static_cast<int>(number(entry.value("status"))));
    auto it = m_firstSiteItems.find(id);
    if (state < 0) {
      if (it == m_firstSiteItems.end()) continue;
      delete it->second;
      m_firstSiteItems.erase(it);
      changed = true;
      continue;
    }
    UploadFloatItem* row = it == m_firstSiteItems.end() ? nullptr : it->second;
    if (!row) {
      // The title is the works manager's; a task without it waits for the
      // next report.
      const QString title = m_firstSiteTitles ? m_firstSiteTitles(QString::number(id)) : QString();
      if (title.isEmpty()) continue;
      row = firstSiteRow(id, title);
      changed = true;
    }
    // These reports give progress in per mille, unlike the sync list: 456 becomes 45.6 and is
    // shown as 46.
    const int progress = roundProgress(number(entry.value("progress")) / 10);
    const std::string wait = entry.value("waiting");
    if (state != 3 && !wait.empty() && wait != "0")
      row->show_waiting(progress, QString::fromStdString(entry.value("reason")));
    else
      row->update_item(state, number(entry.value("speed")), progress);
  }
  // Nothing else has to be told when no row came or went: the count sent by relayout() covers the
  // second site's rows only.
  if (changed) relayout();
}

// Has to follow every change to the set of rows, because new rows are not yet placed and the gap
// of a deleted one stays open until then.
void UploadFloatWindow::relayout() {
  // The second site's rows first, then the first site's, each by task id.
  int i = 0;
  // The index runs on across both maps, so a first-site row is shown only when the second site
  // leaves places free.
  for (const auto* rows : {&m_items, &m_firstSiteItems}) {
    for (const auto& [id, row] : *rows) {
      if (i < MAX_SHOWN_ROWS) {
        row->resize(298, 63);
        // Rows are 63 high and start below the line at 69: the third one stands at 70 + 126 = 196.
        row->move(11, 70 + 63 * i);
        row->show();
      } else {
        // Rows past the limit are hidden, not dropped. They go on taking updates and move up when
        // a row above them goes.
        row->hide();
      }
      ++i;
    }
  }
  // "暂无上传任务" would stand under the rows.
  m_emptyLabel->setVisible(i == 0);
  m_emptyPicture->setVisible(i == 0);
  tellUploadingCount();
}

void UploadFloatWindow::tellUploadingCount() {
  // The navigation bar counts the second site's uploads that run or wait
  // here; the first site's come from its works page.
  unsigned int active = 0;
  // Rows that are hidden for lack of space count as well.
  for (const auto& [id, row] : m_items) active += row->active() ? 1 : 0;
  emit notify_uploading_count(active);
}
