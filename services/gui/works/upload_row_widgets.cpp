/*
 * Lays out the two button cells of an uploaded table's hovered row and the small refresh tip. Each
 * cell widget owns one child button and places it again on a resize; the tip is centred anew each
 * time it is run or shown.
 */
#include "services/gui/works/upload_row_widgets.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "services/gui/widgets/dialog_anchor.h"

QPlayWidget::QPlayWidget(QWidget* parent) : QWidget(parent), m_button(new QPushButton(this)) {
  setAutoFillBackground(true);
  setStyleSheet("QWidget{border:none;}");
  m_button->setObjectName("listview_play_btn");
  m_button->setToolTip(QString::fromUtf8("播放"));
  m_button->setCursor(Qt::PointingHandCursor);
}

void QPlayWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout holds the button, so it is placed by hand: a 20 by 20 button in a 60 by 40 cell
  // lands at 20, 10.
  m_button->move((width() - m_button->width()) / 2, (height() - m_button->height()) / 2);
}

QDeleteOperWidget::QDeleteOperWidget(QWidget* parent)
    : QWidget(parent), m_button(new QPushButton(this)) {
  setAutoFillBackground(true);
  setStyleSheet("QWidget{border:none; background-color:white;}");
  m_button->setObjectName("btn_delete_video_item");
  m_button->setToolTip(QString::fromUtf8("删除"));
  m_button->setCursor(Qt::PointingHandCursor);
}

void QDeleteOperWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The button keeps 10 pixels from the left whatever the width; its height position is centred.
  m_button->move(10, (height() - m_button->height()) / 2);
}

QDeletingTipWnd::QDeletingTipWnd(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint),
      m_label(new QLabel(QStringLiteral("刷新中..."), this)) {
  setObjectName("delete_tips_wnd");
  QPalette look = palette();
  look.setColor(QPalette::Window, Qt::white);
  setPalette(look);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  m_label->setObjectName("delete_tips_label");
  layout->addWidget(m_label);
  setFixedSize(100, 30);
}

void QDeletingTipWnd::centre() {
  QRect area;
  if (QWidget* frame = dialogAnchor())
    area = frame->geometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  // Works on a copy of the geometry, so the move changes the position and leaves the fixed size
  // alone.
  QRect mine = geometry();
  mine.moveCenter(area.center());
  move(mine.topLeft());
  raise();
}

int QDeletingTipWnd::exec() {
  centre();
  return QDialog::exec();
}

void QDeletingTipWnd::showCentred() {
  centre();
  show();
}
