/*
 * Shows three volume sliders and a mute box and reports each change as a fraction, where 1.0 is
 * 100%. A slider turns a mouse position into a value, and setValue is the one place that stores
 * it, moves the handle and emits the signal. The dialog reads the engine's volumes first and
 * connects the sliders afterwards. From then on a change passes through responseSlideValueChanged,
 * which also keeps the mute box matching the clip sound. The box and that slider drive each other,
 * so signals are blocked where one only follows the other.
 */
#include "services/gui/editing/qvoice_control_wnd.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/stat/cstat.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// Pixels at the right end kept for the percent text. The track is the remaining width: 121 pixels
// in a slider of 150.
constexpr int kTrackInset = 29;
const QColor kBlue(51, 180, 233);
const QColor kGrey(197, 197, 197);

const char* const kMuteSheet =
    "QCheckBox{color:#999999;font-size:12px;spacing:5px;}"
    "QCheckBox::indicator{width:11px;height:11px;}"
    "QCheckBox::indicator:unchecked,QCheckBox::indicator:unchecked:hover,"
    "QCheckBox::indicator:unchecked:pressed{image:url(res/frame/button/checkbox_normal.png);}"
    "QCheckBox::indicator:checked,QCheckBox::indicator:checked:hover,"
    "QCheckBox::indicator:checked:pressed{image:url(res/frame/button/checkbox_selected.png);}"
    "QCheckBox::indicator:checked:disabled,QCheckBox::indicator:unchecked:disabled{image:url(res/"
    "frame/button/checkbox_disable.png);}";

}  // namespace

// ----- QCustomizeSlider -----

QCustomizeSlider::QCustomizeSlider(QWidget* parent, int id)
    : QWidget(parent),
      m_id(id),
      m_percent(QString(), this, false, kBlue, kGrey),
      m_handle(QString(), this,
               QStringLiteral("res/frame/recordvoice/controlbar_icon_volume_slider.png"), 0,
               ButtonFrames{0, 1, 1, 1, 2, 3}) {
  connect(&m_handle, &QCustomizePushButton::notifyButtonParentOperation, this,
          &QCustomizeSlider::responseBtnOperation);
  // The handle needs a size before the next line takes the slider's height from it; the width also
  // enters the drag limits.
  if (m_handle.width() <= 0 || m_handle.height() <= 0) m_handle.resize(12, 15);
  resize(150, m_handle.height());
}

// Clamps the value, then updates handle, text and listeners. In a 150-pixel slider with maximum
// 500, value 250 puts the handle at 60, shows 250% and emits 2.5. The handle stops at 110 when it
// is 12 pixels wide, short of the text. The signal goes out even when the value is unchanged, and
// also for calls made by code, so callers that must stay quiet have to block it or connect later.
void QCustomizeSlider::setValue(int value) {
  value = std::clamp(value, 0, std::max(m_maximum, 0));
  m_value = value;
  const int track = width() - kTrackInset;
  const int x =
      m_maximum > 0 ? static_cast<int>(static_cast<double>(value) / m_maximum * track) : 0;
  m_handle.move(std::min(x, width() - m_handle.width() - 28), 0);
  m_percent.setText(QStringLiteral("%1%").arg(value));
  update();
  emit notifySliderValueChanged(m_id, static_cast<float>(value / 100.0));
}

void QCustomizeSlider::setSliderDisabled(bool disabled) {
  m_handle.setButtonDisabled(disabled);
  setDisabled(disabled);
  update();
}

// Gives -1 for a point off the track, which the caller ignores, so a release over the percent text
// changes nothing. With a track of 121 and a maximum of 100, x = 60 gives 49 and the last point,
// 120, gives 99.
int QCustomizeSlider::valueAtRelease(int x) const {
  const int track = width() - kTrackInset;
  if (x < 0 || x >= track || track <= 0) return -1;
  return static_cast<int>(static_cast<double>(x) / track * m_maximum);
}

// Unlike a release, a drag outside the track still counts: left of 0 gives 0, and from the limit
// on it gives the maximum, since the handle cannot travel to the track's end. With width 150 and a
// 12-pixel handle the limit is 108.
int QCustomizeSlider::valueAtDrag(int x) const {
  const int limit = width() - m_handle.width() - 30;
  const int track = width() - kTrackInset;
  if (x < 0) return 0;
  if (x >= limit || track <= 0) return m_maximum;
  return static_cast<int>(static_cast<double>(x) / track * m_maximum);
}

// The drag is reported by the handle, which moves under the mouse, so the cursor's screen position
// is mapped into the slider instead.
void QCustomizeSlider::responseBtnOperation(CustomizeButtonOperation operation,
                                            QCustomizePushButton*) {
  if (operation != ButtonDragged || !isEnabled()) return;
  setValue(valueAtDrag(mapFromGlobal(QCursor::pos()).x()));
}

// Needs no enabled check of its own, because Qt delivers no mouse events to a disabled widget.
void QCustomizeSlider::mouseReleaseEvent(QMouseEvent* event) {
  const int v = valueAtRelease(event->pos().x());
  if (v >= 0) setValue(v);
}

void QCustomizeSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool enabled = isEnabled();
  const int y = height() / 2;
  const int track = width() - kTrackInset;
  painter.setPen(QPen(enabled ? QColor(187, 187, 187) : QColor(231, 231, 231), 2));
  painter.drawLine(0, y, track, y);
  // The coloured part is drawn over the grey line with the same proportion as in setValue. The
  // test on the maximum also prevents a division by zero.
  if (m_value > 0 && m_maximum > 0) {
    painter.setPen(QPen(enabled ? kBlue : QColor(191, 232, 249), 2));
    painter.drawLine(0, y, static_cast<int>(static_cast<double>(m_value) / m_maximum * track), y);
  }
}

void QCustomizeSlider::resizeEvent(QResizeEvent*) {
  m_percent.setGeometry(width() - kTrackInset, 0, 30, height());
}

// ----- QVoiceControlWnd -----

QVoiceControlWnd::QVoiceControlWnd(QWidget* parent, bool voiceEnabled, bool musicEnabled,
                                   bool clipSoundEnabled)
    : QBaseDialog(parent, true, 60),
      m_voice(this, 3),
      m_music(this, 2),
      m_clipSound(this, 1),
      m_voiceName(QStringLiteral("录音"), this, false, kBlue, kGrey),
      m_voicePercent(QString(), this, false, kBlue, kGrey),
      m_musicName(QStringLiteral("配乐"), this, false, kBlue, kGrey),
      m_musicPercent(QString(), this, false, kBlue, kGrey),
      m_clipSoundName(QStringLiteral("原音"), this, false, kBlue, kGrey),
      m_clipSoundPercent(QString(), this, false, kBlue, kGrey),
      m_mute(QStringLiteral("取消原音"), this),
      m_title(QStringLiteral("音量调节"), this) {
  QFont titleFont = font();
  titleFont.setPointSize(20);
  m_title.setFont(titleFont);
  m_title.setObjectName("title_QVoiceControlWnd");
  m_title.setStyleSheet("QLabel { color: rgb(153, 153, 153); }");
  m_title.setAlignment(Qt::AlignCenter);
  m_mute.setStyleSheet(skinSheet(QString::fromLatin1(kMuteSheet)));
  m_mute.setChecked(true);
  connect(&m_mute, &QCheckBox::stateChanged, this, &QVoiceControlWnd::responseCheckBox);
  readVolumes();
  resize(360, 230);
  // Disabling comes after readVolumes, and setValue does not look at the enabled state, so a
  // disabled slider still shows its volume.
  m_voice.setSliderDisabled(!voiceEnabled);
  m_music.setSliderDisabled(!musicEnabled);
  m_clipSound.setSliderDisabled(!clipSoundEnabled);
  m_mute.setEnabled(clipSoundEnabled);
  // Each slider already draws its own percent text, so these separate labels stay hidden.
  m_voicePercent.hide();
  m_musicPercent.hide();
  m_clipSoundPercent.hide();
  // Connected only now, so the values read from the engine are not sent back.
  for (QCustomizeSlider* s : {&m_voice, &m_music, &m_clipSound})
    connect(s, &QCustomizeSlider::notifySliderValueChanged, this,
            &QVoiceControlWnd::responseSlideValueChanged);
}

// Asks the engine for its volumes, which come as fractions: a voice of 2.5 becomes 250 on a slider
// that goes to 500. With an empty or unreadable reply the sliders keep what they had, and the mute
// box is still set from the clip sound.
void QVoiceControlWnd::readVolumes() {
  Memory_Buffer reply(nullptr, 512, 1);
  gui_service::call_service(&reply, "multimedia.get_volume", L"");
  const std::wstring text = gui_service::reply_text(reply);
  bo::common::Json_Document document;
  if (!text.empty() && document.parse(text)) {
    // The maximums come before the values, because setValue clamps to the maximum in force at that
    // moment.
    m_music.setMaximum(100);
    m_clipSound.setMaximum(100);
    m_voice.setMaximum(500);
    m_music.setValue(static_cast<int>(bo::common::json_node_get_double(L"music", document) * 100));
    m_clipSound.setValue(
        static_cast<int>(bo::common::json_node_get_double(L"main", document) * 100));
    m_voice.setValue(static_cast<int>(bo::common::json_node_get_double(L"voice", document) * 100));
    m_musicPercent.setText(QStringLiteral("%1%").arg(m_music.value()));
    m_clipSoundPercent.setText(QStringLiteral("%1%").arg(m_clipSound.value()));
    m_voicePercent.setText(QStringLiteral("%1%").arg(m_voice.value()));
  }
  // The box is already connected, and without the blocker this change would run responseCheckBox
  // and could alter the volume just read.
  const QSignalBlocker quiet(&m_mute);
  m_mute.setChecked(m_clipSound.value() == 0);
}

// Ids are those given in the constructor: 1 clip sound, 2 music, 3 voice. The box follows the clip
// sound with its signals blocked. Otherwise dragging up from 0 would uncheck it, and
// responseCheckBox would put the remembered volume over the dragged one.
void QVoiceControlWnd::responseSlideValueChanged(int id, float volume) {
  if (id == 1) {
    const QSignalBlocker quiet(&m_mute);
    m_mute.setChecked(volume <= 0);
    bo::common::CStat::instance().increase("mev-gui-tmp-enhance-video", 16);
  } else if (id == 2) {
    bo::common::CStat::instance().increase("mev-gui-tmp-enhance-video", 17);
  }
  emit notifyParentSliderValueChanged(id, volume);
}

// The volume is remembered before it is set to 0, or there would be nothing to restore: checking
// at 80 stores 80, and unchecking brings 80 back. Both changes go through setValue and so reach
// the dialog's listeners like a drag. With no volume above 0 remembered, unchecking leaves the
// slider where it is.
void QVoiceControlWnd::responseCheckBox(int state) {
  if (state == Qt::Checked) {
    m_rememberedClipSound = m_clipSound.value();
    m_clipSound.setValue(0);
  } else if (state == Qt::Unchecked) {
    if (m_rememberedClipSound > 0) m_clipSound.setValue(m_rememberedClipSound);
  }
}

void QVoiceControlWnd::paintEvent(QPaintEvent* event) {
  QBaseDialog::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QColor(239, 239, 239));
  // Halfway between the voice row and the clip sound row, which resizeEvent places 40 pixels below
  // the voice row.
  const int y = m_voice.geometry().bottom() + 20;
  painter.drawLine(10, y, width() - 19, y);
}

// Each row is placed from the bottom of the one above, so the order matters: music at 90 ends at
// 104, voice starts at 124 and ends at 138, clip sound starts at 178. The names and the mute box
// then take their height from the sliders.
void QVoiceControlWnd::resizeEvent(QResizeEvent* event) {
  QBaseDialog::resizeEvent(event);
  m_music.setGeometry(70, 90, 150, 15);
  m_voice.setGeometry(70, m_music.geometry().bottom() + 20, 150, 15);
  m_clipSound.setGeometry(70, m_voice.geometry().bottom() + 40, 150, 15);
  m_musicName.setGeometry(40, 90, 30, 20);
  m_voiceName.setGeometry(40, m_voice.y(), 30, 20);
  m_clipSoundName.setGeometry(40, m_clipSound.y(), 30, 20);
  m_mute.setGeometry(m_clipSound.geometry().right() + 30, m_clipSound.y() - 3, 100, 20);
  // The title takes the room its words need at its size, never less than
  // its place.
  const int titleWidth = std::max(100, m_title.sizeHint().width());
  m_title.setGeometry(30, 35, titleWidth, std::max(30, m_title.sizeHint().height()));
}
