/*
 * Builds the panel from a frame, a logo, a name and a link stacked on top of each other, with
 * fixed positions worked out once in the constructor. A click on the link travels from the label's
 * signal to link_feedback, which rejects the surrounding dialog and then calls a runner shared by
 * all panels.
 */
#include "services/gui/widgets/customize_left_background.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPainter>

#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// Being a static inside a function, the runner is made at the first call, so it can be set before
// a panel exists.
std::function<void()>& feedbackRunner() {
  static std::function<void()> runner;
  return runner;
}

// One pixel less than the panel's 188, so the frame leaves the last column free for the line
// paintEvent draws there.
constexpr int kFrameWidth = 187;

}  // namespace

void CustomizeLeftBackground::setFeedbackDialogRunner(std::function<void()> runner) {
  feedbackRunner() = std::move(runner);
}

CustomizeLeftBackground::CustomizeLeftBackground(QWidget* parent)
    : QWidget(parent),
      m_frame(new QFrame(this)),
      m_logo(new QLabel(this)),
      m_name(new QLabel(this)),
      m_link(new QCustomizeLabel(QString::fromUtf8("提交反馈"), this, true, QColor(51, 180, 233),
                                 QColor(51, 180, 233))) {
  setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
  m_frame->setWindowFlags(m_frame->windowFlags() | Qt::CustomizeWindowHint |
                          Qt::FramelessWindowHint);
  resize(188, 250);
  m_frame->resize(kFrameWidth, 250);
  m_frame->setStyleSheet(
      "QFrame{ border-bottom-left-radius: 2px;background-color: rgb(255,255,255);}");
  m_frame->lower();
  m_frame->show();

  const QPixmap logo(skinFile("res/setting/settings_logo.png"));
  m_logo->setPixmap(logo);
  m_logo->resize(logo.isNull() ? QSize(0, 0) : logo.size());
  m_logo->move(30, 50);

  QFont nameFont(QString::fromLatin1("Microsoft YaHei"));
  m_name->setFont(nameFont);
  m_name->setStyleSheet("QLabel { color:#999999; font-size: 22px}");
  m_name->setText("Aro");
  m_name->resize(50, 22);
  // bottom() is the last row inside the label, hence the + 1. Without a logo file the logo is 0
  // high at y 50, bottom() is 49 and the name starts at 60.
  m_name->move((kFrameWidth - 50) / 2, m_logo->geometry().bottom() + 1 + 10);

  m_link->setTextFlags(Qt::AlignHCenter | Qt::AlignVCenter);
  m_link->resize(50, 16);
  m_link->move((kFrameWidth - 50) / 2, m_name->geometry().bottom() + 1 + 20);
  connect(m_link, &QCustomizeLabel::clicked, this, &CustomizeLeftBackground::link_feedback);
  connect(m_link, &QCustomizeLabel::hovered, this, &CustomizeLeftBackground::hover_label_link);
}

void CustomizeLeftBackground::link_feedback(bool on) {
  if (!on) return;
  // The dialog is rejected before the runner is called, so the feedback dialog is not started from
  // one still open.
  if (QWidget* owner = parentWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(owner->window())) dialog->reject();
  }
  if (feedbackRunner()) feedbackRunner()();
}

void CustomizeLeftBackground::hover_label_link(bool) { m_link->setCursor(Qt::PointingHandCursor); }

void CustomizeLeftBackground::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_frame->move(0, 0);
}

void CustomizeLeftBackground::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QColor(227, 232, 235));
  painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}
