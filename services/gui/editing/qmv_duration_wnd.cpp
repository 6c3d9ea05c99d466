/*
 * A small dialog that edits a duration in whole seconds and an apply-to-all choice. It fills its
 * controls from the caller's record and writes back when the OK button is clicked, with 1000000
 * units to the second. The apply-to-all choice also lives in a file-wide flag that outlasts the
 * dialog, changes as the box is toggled and is put back by the cancel button.
 */
#include "services/gui/editing/qmv_duration_wnd.h"

#include <QPainter>

namespace {
bool g_applyToAll = true;
}

bool QMvDurationWnd::applyToAllDefault() { return g_applyToAll; }
void QMvDurationWnd::setApplyToAllDefault(bool on) { g_applyToAll = on; }

QMvDurationWnd::QMvDurationWnd(QWidget* parent, DurationRecord* record)
    : QBaseDialog(parent, false),
      m_record(record),
      m_spin(this),
      m_check(QStringLiteral("应用全部"), this),
      m_buttonBar(this),
      m_applyToAllAtOpening(g_applyToAll),
      m_bubble(this),
      m_ok(QStringLiteral("应用"), &m_buttonBar),
      m_cancel(QStringLiteral("取消"), &m_buttonBar),
      m_title(QStringLiteral("时长设置"), this),
      m_unit(QStringLiteral("秒"), this),
      m_topLabel(this) {
  setObjectName("QMvDurationWnd");
  m_spin.setObjectName("spinbx_QMvDurationWnd");
  m_spin.setRange(1, 99);
  m_spin.setAlignment(Qt::AlignCenter);
  m_check.setObjectName("checkBox_QMvDurationWnd");
  m_buttonBar.setObjectName("Showbuttom_settingWnd");
  m_ok.setObjectName("btn_ok_settingWnd");
  m_ok.resize(78, 26);
  m_cancel.setObjectName("btn_cancel_settingWnd");
  m_cancel.resize(78, 26);
  QFont titleFont = m_title.font();
  titleFont.setPointSize(20);
  m_title.setFont(titleFont);
  m_title.hide();
  m_unit.setObjectName("label_QMvDurationWnd");
  m_topLabel.setObjectName("m_label_top_QMvDurationWnd");
  m_topLabel.setAlignment(Qt::AlignCenter);
  m_topLabel.hide();
  m_bubble.hide();

  const qint64 duration = record ? record->duration : 0;
  // Whole seconds, then clamped by the range set above: 2500000 shows 2, 500000 gives 0 and shows
  // 1, and 120000000 shows 99. A missing record or a duration of zero or less shows 4.
  m_spin.setValue(duration > 0 ? static_cast<int>(duration / 1000000) : 4);
  // Must come before the connect below: responseCheckBox flips the flag whatever the new state, so
  // this initial check would turn true into false.
  m_check.setChecked(g_applyToAll);
  connect(&m_spin, qOverload<int>(&QSpinBox::valueChanged), this, &QMvDurationWnd::responseSpinBox);
  connect(&m_check, &QCheckBox::stateChanged, this, &QMvDurationWnd::responseCheckBox);
  connect(&m_ok, &QPushButton::clicked, this, &QMvDurationWnd::response_ok);
  connect(&m_cancel, &QPushButton::clicked, this, &QMvDurationWnd::response_cancel);
  resize(203, 84);
}

void QMvDurationWnd::setTopText(const QString& text) {
  m_topText = text;
  m_topLabel.setText(text);
  m_topLabel.setVisible(!text.isEmpty());
  resize(203, 106);
}

int QMvDurationWnd::exec() {
  // Uses the current size, so setTopText has to come first. For an anchor at (500, 400) and the
  // 203 by 84 size, the dialog opens at (411, 315), just above it.
  move(m_anchor.x() - width() / 2 + 12, m_anchor.y() - height() - 1);
  raise();
  return QDialog::exec();
}

// Flips instead of reading the box; the two agree because they start equal.
void QMvDurationWnd::responseCheckBox(int) { g_applyToAll = !g_applyToAll; }

void QMvDurationWnd::response_ok() {
  const int v = m_spin.value();
  if (v < 1 || v > 99) return;
  // Without a record the dialog still accepts but stores nothing. A value of 7 is stored as
  // 7000000.
  if (m_record) {
    m_record->duration = static_cast<qint64>(v) * 1000000;
    m_record->applyToAll = m_check.isChecked();
  }
  accept();
}

void QMvDurationWnd::response_cancel() {
  g_applyToAll = m_applyToAllAtOpening;
  reject();
}

void QMvDurationWnd::paintEvent(QPaintEvent* event) {
  QBaseDialog::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QColor(24, 99, 223));
  // One less each way, because the outline would otherwise fall outside the right and bottom
  // edges.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void QMvDurationWnd::resizeEvent(QResizeEvent* event) {
  QBaseDialog::resizeEvent(event);
  const int w = width();
  const int h = height();
  // Laid out from the bottom up, so the 22 extra pixels of the taller form open at the top for the
  // label. At 203 by 84 the bar is at y 52, the buttons start at 20 and 102 within it, and the
  // spin box is at y 14.
  m_buttonBar.setGeometry(1, h - 31 - 1, w - 2, 31);
  const int pair = m_ok.width() + 4 + m_cancel.width();
  const int left = (m_buttonBar.width() - pair) / 2;
  m_ok.move(left, (31 - m_ok.height()) / 2);
  m_cancel.move(left + m_ok.width() + 4, m_ok.y());
  m_spin.setGeometry(16, m_buttonBar.y() - 30 - 8, 60, 30);
  m_unit.setGeometry(m_spin.x() + m_spin.width(), m_spin.y() + 5, 20, 20);
  m_check.setGeometry(m_spin.x() + m_spin.width() + 29, m_spin.y(), 100, 30);
  if (!m_topText.isEmpty()) m_topLabel.setGeometry(1, 1, w - 2, 21);
}
