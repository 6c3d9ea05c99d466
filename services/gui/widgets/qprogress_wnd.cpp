/*
 * Shows a task's progress and, once it is done, either closes or offers links to the result.
 * updateProgress() drives everything: reaching m_maximum runs complete(), which tells the owner
 * and then picks one of the two endings. The close button rejects before that point and accepts
 * after it.
 */
#include "services/gui/widgets/qprogress_wnd.h"

#include <QProgressBar>

#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"

namespace {
const QColor kLinkBlue(51, 180, 233);
const QColor kLabelGrey(197, 197, 197);
}  // namespace

QProgressWnd::QProgressWnd(QWidget* parent, bool closeWhenDone, int maximum, bool showCloseButtons)
    : QBaseDialogUI(parent),
      m_maximum(maximum),
      m_closeWhenDone(closeWhenDone),
      m_bar(new QProgressBar(this)),
      m_cancel(new QCustomizePushButton(QString(), this, "res/frame/button/btn_close.png", 0,
                                        {0, 1, 1, 1, 0, 2})),
      m_message(new QCustomizeLabel(QString(), this, true, kLinkBlue, kLabelGrey)),
      m_link(new QCustomizeLabel(QString::fromUtf8("去        查看全部"), this, true, kLinkBlue,
                                 kLabelGrey)) {
  resize(370, titleBarHeight() + 101);
  m_link->hide();
  if (showCloseButtons) {
    m_cancel->show();
  } else {
    m_cancel->hide();
    hideCloseButton();
  }
  m_bar->setStyleSheet(
      "QProgressBar { border : 0px solid gray; border-radius : 0px; text-align: center;  "
      "background-color:#c4d7e9; }QProgressBar::chunk {background-color:#87a9cb; }");
  m_bar->setRange(0, maximum);
  m_bar->setValue(0);
  connect(m_cancel, &QPushButton::clicked, this, [this](bool) { clickClose(); });
}

void QProgressWnd::setText(const QString& text) { m_message->setText(text); }

void QProgressWnd::hideCancelButton() {
  m_cancel->hide();
  // Runs the layout again without a real event; the null test in resizeEvent() exists for this
  // call.
  resizeEvent(nullptr);
}

void QProgressWnd::resizeEvent(QResizeEvent* event) {
  if (event) QBaseDialogUI::resizeEvent(event);
  const int w = width();
  const int h = height();
  const int tb = titleBarHeight();
  // Centres the bar below the title bar: with a height of 133 and a 32 pixel title, y is 50 + 32 +
  // 1 = 83. Message and cancel button are placed from the bar, so it has to be set first.
  m_bar->setGeometry(30, (h - tb) / 2 + tb + 1, w - 60, 10);
  m_message->setGeometry(30, m_bar->y() - 20, w - 60, 20);
  m_link->resize(200, 20);
  m_cancel->move(m_bar->geometry().right() + 10, m_bar->y());
}

void QProgressWnd::updateProgress(int i) {
  m_value = i;
  m_bar->setValue(i);
  // Further calls at or above the maximum run complete() again, so the owner can be notified more
  // than once.
  if (i >= m_maximum) complete();
}

void QProgressWnd::complete() {
  // Emitted before accept(), so directly connected listeners run while the dialog is still open.
  emit notifyParent(ProgressCompleted, nullptr);
  m_cancel->hide();
  if (m_closeWhenDone) {
    accept();
    return;
  }
  // Narrowed before its geometry is read, because the link and the button are placed from its
  // right edge.
  m_message->resize(60, 20);
  m_message->setText(QString::fromUtf8("已完成"));
  const QRect message = m_message->geometry();
  m_link->move(message.right(), message.top());
  m_link->show();
  // Built on the first completion only; a repeated one reuses it instead of stacking a second
  // button and connection.
  if (!m_worksButton) {
    m_worksButton = new QCustomizePushButton(QString::fromUtf8("我的作品"), this);
    m_worksButton->setTextColor(kLinkBlue);
    m_worksButton->setHoverTextColor(QColor(51, 180, 200));
    m_worksButton->setFlat(true);
    const int textWidth = m_worksButton->fontMetrics().horizontalAdvance(m_worksButton->text());
    // Sized from the measured text, so the label fits whatever the font.
    m_worksButton->setButtonSize(textWidth + 4, 36);
    connect(m_worksButton, &QPushButton::clicked, this, [this](bool) { clickedGoToBtn(); });
  }
  // The button is 36 pixels high beside a 20 pixel message, so moving it up by 8 lines up their
  // centres.
  m_worksButton->move(message.right() - 14, message.top() - 8);
  m_worksButton->show();
}

void QProgressWnd::clickedGoToBtn() {
  // The owner is told before the dialog closes with an accepted result.
  emit notifyParent(ProgressWorksClicked, nullptr);
  accept();
}

void QProgressWnd::clickClose() {
  if (m_value < m_maximum)
    reject();
  else
    accept();
}
