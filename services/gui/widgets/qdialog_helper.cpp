/*
 * Builds a frameless dialog with a title bar made of ordinary widgets and moves the window itself,
 * as there is no system frame to drag. A press stores the grab point, and moves with the left
 * button held place the window relative to it. The close button and child codes both end in the
 * usual reject or accept.
 */
#include "services/gui/widgets/qdialog_helper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/gui/widgets/dialog_anchor.h"

QDialogHelper::QDialogHelper(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTitleHint);
  titleBar = new QWidget(this);
  titleBar->setObjectName("titleBar");
  titleBar->setFixedHeight(32);
  btnClose_QDialogHelper = new QPushButton(titleBar);
  btnClose_QDialogHelper->setObjectName("btnClose_QDialogHelper");
  btnClose_QDialogHelper->setMaximumWidth(32);
  btnClose_QDialogHelper->setMinimumHeight(32);
  btnClose_QDialogHelper->setCursor(Qt::PointingHandCursor);
  connect(btnClose_QDialogHelper, &QPushButton::clicked, this, &QDialog::reject);
  labelTitle_QDialogHelper = new QLabel(title, titleBar);
  labelTitle_QDialogHelper->setObjectName("labelTitle_QDialogHelper");
  auto* bar = new QHBoxLayout(titleBar);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->addSpacing(26);
  bar->addWidget(labelTitle_QDialogHelper);
  bar->addStretch();
  bar->addWidget(btnClose_QDialogHelper);
  m_content = new QWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(titleBar);
  layout->addWidget(m_content);
  titleBar->show();
}

int QDialogHelper::exec() {
  // Must come first, since QDialog::exec() does not return until the dialog closes.
  centreOverDialogAnchor(this);
  return QDialog::exec();
}

void QDialogHelper::slotProcessChildClick(int code) {
  if (code == 0)
    reject();
  else if (code == 1)
    accept();
}

void QDialogHelper::mousePressEvent(QMouseEvent* event) {
  m_dragX = event->pos().x();
  m_dragY = event->pos().y();
  QDialog::mousePressEvent(event);
}

void QDialogHelper::mouseMoveEvent(QMouseEvent* event) {
  // Keeps the grabbed point under the pointer: grabbed at (40, 10) with the pointer at global
  // (500, 300), the window goes to (460, 290). An m_dragX of 0 counts as no grab.
  if ((event->buttons() & Qt::LeftButton) && m_dragX != 0)
    move(event->globalPos().x() - m_dragX, event->globalPos().y() - m_dragY);
  QDialog::mouseMoveEvent(event);
}
