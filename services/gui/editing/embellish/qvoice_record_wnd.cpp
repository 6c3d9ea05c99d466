/*
 * Takes a voice recording from the first press of the record button to the engine's answer to the
 * stop, and paints a busy text at the pointer while the main window is covered. One press handler
 * serves both directions, chosen by m_recording; the preview position noted at the start goes to
 * the engine as "from" at the stop. A stop also sets m_stopPending, which holds off
 * setRecordDisabled until checkBtnStatu runs and asks the parent whether the button may be enabled
 * again. The mask sends no command itself: its stop button calls the container.
 */
#include "services/gui/editing/embellish/qvoice_record_wnd.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/stat/cstat.h"
#include "services/gui/editing/embellish/qembelish_video_container.h"
#include "services/gui/editing/embellish/qembelish_wnd.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

int g_statusDelayMs = 1750;
// Read once, when a mask is built, so a new value reaches only masks created after it.
int g_repaintMs = 500;

const char* const kStatArray = "mev-gui-tmp-enhance-video";

}  // namespace

void QVoiceRecordWnd::setStatusDelayMs(int ms) { g_statusDelayMs = ms > 0 ? ms : 1750; }

QVoiceRecordWnd::QVoiceRecordWnd(QWidget* parent)
    : QWidget(parent),
      m_button(new QCustomizePushButton(
          QString(), this, skinFile("res/frame/recordvoice/controlbar_icon_record_start.png"), 0,
          ButtonFrames{0, 1, 1, 1, 2, 3})) {
  connect(m_button, &QPushButton::clicked, this, &QVoiceRecordWnd::responseBtnRecord);
  m_button->setButtonDisabled(true);
}

void QVoiceRecordWnd::resizeEvent(QResizeEvent*) {
  m_button->move(0, 0);
  m_button->setButtonSize(width(), height());
}

void QVoiceRecordWnd::setRecordDisabled(bool disabled) {
  // A call made while a stop is pending is dropped, not kept for later; checkBtnStatu asks the
  // parent afresh instead.
  if (m_stopPending) return;
  if (m_button->isEnabled() == disabled) m_button->setButtonDisabled(disabled);
}

bool QVoiceRecordWnd::deleteVoice(int id) {
  GuiMultimediaCommand command("multimedia.delete_voice");
  bo::common::json_put_value(command.payload, L"id", id);
  return command.send() != L"error";
}

void QVoiceRecordWnd::responseBtnRecord() {
  if (!m_recording) {
    // Counted before the engine answers, so a refused start counts too; a stop repeated after a
    // failure adds to 14 again.
    bo::common::CStat::instance().increase(kStatArray, 13);
    m_recordStart = m_currentPosition;
    GuiMultimediaCommand command("multimedia.start_voice_record");
    bo::common::Json_Document answer;
    // An answer that does not parse is a refusal, like a negative error_code; the early return
    // then leaves the button as it was and sends no signal.
    if (answer.parse(command.send()) && bo::common::json_node_get_int(L"error_code", answer) >= 0) {
      m_recording = true;
    } else {
      WarningWnd::showTimerWarning(this, QStringLiteral("请连接录音设备或检查系统音量控制"), true);
      return;
    }
  } else {
    bo::common::CStat::instance().increase(kStatArray, 14);
    emit notifyParentRecordOperation(RecordStopStarts, nullptr);
    m_stopPending = true;
    if (!m_statusTimer) {
      m_statusTimer = new QTimer(this);
      m_statusTimer->setSingleShot(true);
      connect(m_statusTimer, &QTimer::timeout, this, &QVoiceRecordWnd::checkBtnStatu);
    }
    // Started before the request, which blocks, so the time the engine takes counts towards the
    // delay.
    m_statusTimer->start(g_statusDelayMs);
    GuiMultimediaCommand command("multimedia.stop_voice_record");
    bo::common::json_put_int64(command.payload, L"from", m_recordStart);
    const std::wstring text = command.send();
    bo::common::Json_Document answer;
    if (!text.empty() && answer.parse(text)) {
      m_voiceId = bo::common::json_node_get_int(L"id", answer);
      m_recording = false;
      m_recordStart = 0;
    } else {
      // The capture still runs: the next press stops it again, from the
      // same start.
      WarningWnd::showTimerWarning(this, QStringLiteral("停止录音失败，请再按一次停止"), true);
    }
  }
  // A failed stop left m_recording true, so this puts the button back to its recording look.
  m_button->setButtonChecked(m_recording);
  // Only the address matters: it makes data non-null while recording.
  static char recordingMark = 1;
  emit notifyParentRecordOperation(RecordStateChanged, m_recording ? &recordingMark : nullptr);
}

// Unlike a press, this shows no warning and starts no wait. An answer that does not parse leaves
// m_voiceId at its earlier value.
void QVoiceRecordWnd::stopForClose() {
  if (!m_recording) return;
  GuiMultimediaCommand command("multimedia.stop_voice_record");
  bo::common::json_put_int64(command.payload, L"from", m_recordStart);
  bo::common::Json_Document answer;
  if (answer.parse(command.send())) m_voiceId = bo::common::json_node_get_int(L"id", answer);
  m_recording = false;
  m_recordStart = 0;
  m_button->setButtonChecked(false);
  emit notifyParentRecordOperation(RecordStateChanged, nullptr);
}

// m_stopPending is cleared before the question goes out, so a setRecordDisabled call made by the
// receiver is not dropped. The receiver writes through a pointer to a local, so it must be
// connected directly; with no receiver the button is enabled. Stopping the timer matters when this
// slot is called ahead of the timeout.
void QVoiceRecordWnd::checkBtnStatu() {
  m_button->show();
  m_stopPending = false;
  bool notAllowed = false;
  emit notifyParentRecordOperation(RecordMayEnable, &notAllowed);
  m_button->setButtonDisabled(notAllowed);
  if (m_statusTimer) m_statusTimer->stop();
}

// ----- QRecordPushButton -----

void QRecordPushButton::enterEvent(QEvent* event) {
  // Qt sends the mask no leave event when the pointer moves onto its child button, so the button
  // reports the crossing itself.
  QPushButton::enterEvent(event);
  emit mouseEvent(1);
}

void QRecordPushButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  emit mouseEvent(2);
}

// ----- QRecordMaskPanel -----

void QRecordMaskPanel::setRepaintMs(int ms) { g_repaintMs = ms > 0 ? ms : 500; }

QRecordMaskPanel::QRecordMaskPanel(QWidget* parent)
    : QWidget(parent),
      m_stopButton(new QRecordPushButton(QStringLiteral("停止录音"), this)),
      m_repaintTimer(new QTimer(this)) {
  // Without tracking, moves would arrive only while a mouse button is held, and the text could not
  // follow the pointer.
  setMouseTracking(true);
  // mouseMoveEvent only stores the position; this timer redraws the text there.
  connect(m_repaintTimer, &QTimer::timeout, this, &QRecordMaskPanel::checkMousePosition);
  m_repaintTimer->start(g_repaintMs);
  m_stopButton->setObjectName("end_QRecordMaskPanel");
  m_stopButton->resize(78, 39);
  connect(m_stopButton, &QPushButton::released, this, &QRecordMaskPanel::response_end);
  connect(m_stopButton, &QRecordPushButton::mouseEvent, this,
          &QRecordMaskPanel::response_mouseEvent);
}

QWidget* QRecordMaskPanel::embellishContainer() const {
  QWidget* root = parentWidget();
  if (!root) return nullptr;
  return root->findChild<QEmbelishVideoContainer*>("embelishWnd_QOperationContainer");
}

void QRecordMaskPanel::checkMousePosition() { update(); }

void QRecordMaskPanel::response_end() {
  if (auto* container = qobject_cast<QEmbelishVideoContainer*>(embellishContainer()))
    container->responseRecord();
}

void QRecordMaskPanel::response_mouseEvent(int kind) {
  if (kind == 1) {
    setCursor(Qt::ArrowCursor);
    m_hint = false;
  } else if (kind == 2) {
    setCursor(Qt::ForbiddenCursor);
    m_hint = true;
  }
  update();
}

void QRecordMaskPanel::enterEvent(QEvent*) {
  m_hint = true;
  setCursor(Qt::ForbiddenCursor);
}

void QRecordMaskPanel::leaveEvent(QEvent*) {
  // Far off the panel, so that after the next enterEvent, which sets no position, the text is not
  // drawn at the old place before the first move.
  m_x = -10000;
  setCursor(Qt::ArrowCursor);
  m_hint = false;
  update();
}

void QRecordMaskPanel::mouseMoveEvent(QMouseEvent* event) {
  m_x = event->pos().x();
  m_y = event->pos().y();
}

void QRecordMaskPanel::resizeEvent(QResizeEvent*) {
  if (auto* container = qobject_cast<QEmbelishVideoContainer*>(embellishContainer())) {
    const QPushButton* record = container->recordButton();
    // Takes the container to sit on the mask's bottom edge: a mask 600 high over a container 100
    // high puts the button at y 500.
    m_stopButton->move(record ? record->x() : -1, height() - container->height());
    m_stopButton->show();
    m_stopButton->raise();
  }
  m_x = width() / 2;
  m_y = height() / 2;
}

QRect QRecordMaskPanel::hintRect() const {
  if (!m_hint) return QRect();
  // Pushed left or up so the box ends at the edge: in a panel 800 wide, a pointer at 700 gives x
  // 640, while one at 600 stays.
  const int x = m_x + 160 > width() ? width() - 160 : m_x;
  const int y = m_y + 40 > height() ? height() - 40 : m_y;
  return QRect(x, y, 160, 40);
}

void QRecordMaskPanel::paintEvent(QPaintEvent*) {
  if (!m_hint) return;
  QPainter painter(this);
  painter.fillRect(rect(), Qt::transparent);
  painter.setPen(QColor(Qt::blue));
  painter.drawText(hintRect(), Qt::AlignCenter,
                   QStringLiteral("正在录音过程中，\n请结束录音再做其他操作"));
}
