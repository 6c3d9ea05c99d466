/*
 * Lays out and drives the frame shared by the upload dialogs: a frameless tool window with a close
 * button and a bottom bar of actions. Child widgets are created in the constructors but placed
 * only in the resize handlers, so their positions follow the current size. The mouse handlers
 * share the press position and a pressed flag to let the user drag the window, which has no system
 * title bar.
 */
#include "services/gui/upload/qupload_dlg_base.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include "common/config/settings_catalogue.h"
#include "services/gui/upload/upload_runners.h"

// --- QBottomOperationPanel ---

QBottomOperationPanel::QBottomOperationPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("upload_dlg_bottom_oper");
  m_allowed = new QCheckBox(QString::fromUtf8("符合Vesto上传条例"), this);
  m_allowed->setObjectName("btnUploadAllowned");
  m_allowed->setFixedSize(130, 20);
  m_join = new QLabel(this);
  m_join->setObjectName("label_join_in_share");
  m_multiEdit = new QPushButton(QString::fromUtf8("批量编辑"), this);
  m_multiEdit->setObjectName("btnMultiEdit");
  m_upload = new QPushButton(QString::fromUtf8("一键上传"), this);
  m_upload->setObjectName("btnUploadDirect");
  m_rule = new QPushButton(QString::fromUtf8("<<阅读上传条款>>"), this);
  m_rule->setObjectName("btnRule");
  m_rule->setCursor(Qt::PointingHandCursor);
  connect(m_rule, &QPushButton::clicked, this, &QBottomOperationPanel::slotReadUploadRule);
}

void QBottomOperationPanel::slotReadUploadRule() {
  upload_runners::openSitePage(bo::config::setting(bo::config::settings::site1_help_base),
                               "/help/view/fid/8#q22");
}

// A plain QWidget subclass does not draw its style sheet background by itself; drawing PE_Widget
// here makes such rules apply.
void QBottomOperationPanel::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void QBottomOperationPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int h = height();
  m_allowed->move(26, (h - m_allowed->height()) / 2);
  // The right-hand group is placed from the right edge inwards, so each move needs the one before
  // it: with width 600 and an 80 wide upload button, that button starts at 505 and the next one
  // ends 6 pixels before it.
  m_upload->move(width() - 15 - m_upload->width(), (h - m_upload->height()) / 2);
  m_multiEdit->move(m_upload->x() - m_multiEdit->width() - 6, (h - m_multiEdit->height()) / 2);
  m_join->move(m_multiEdit->x() - m_join->width() - 6, (h - m_join->height()) / 2);
  m_rule->move(m_allowed->geometry().right(), m_allowed->y());
}

// --- QUploadDlgBase ---

QUploadDlgBase::QUploadDlgBase(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  m_close = new QPushButton(this);
  m_close->setObjectName("upload_dlg_close_btn");
  m_close->setToolTip(QString::fromUtf8("关闭"));
  m_close->setCursor(Qt::PointingHandCursor);
  connect(m_close, &QPushButton::released, this, &QUploadDlgBase::slotCloseDlg);
  m_bottom = new QBottomOperationPanel(this);
}

void QUploadDlgBase::slotTableViewOperation(const QModelIndex&, int) {}

void QUploadDlgBase::slotCloseDlg() { reject(); }

void QUploadDlgBase::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  m_close->move(width() - m_close->width() - 15, 15);
  m_bottom->resize(width(), 50);
  m_bottom->move(0, height() - 50);
  // Raised on every resize so that sibling widgets added later by a subclass do not cover them.
  m_close->raise();
  m_bottom->raise();
}

void QUploadDlgBase::paintEvent(QPaintEvent*) {}

void QUploadDlgBase::mousePressEvent(QMouseEvent* event) {
  m_pressPos = event->pos();
  m_pressed = true;
  QDialog::mousePressEvent(event);
}

void QUploadDlgBase::mouseReleaseEvent(QMouseEvent* event) {
  m_pressed = false;
  QDialog::mouseReleaseEvent(event);
}

void QUploadDlgBase::mouseMoveEvent(QMouseEvent* event) {
  // The press position is relative to the window, so subtracting it from the global cursor gives
  // the new top-left corner: pressed at (40, 20), cursor at (340, 220), window at (300, 200).
  if (m_pressed && (event->buttons() & Qt::LeftButton) && event->pos().y() <= 60)
    move(event->globalPos() - m_pressPos);
  QDialog::mouseMoveEvent(event);
}
