#pragma once
// The base of the first-site upload dialogs: a frameless tool dialog with the close button
// "upload_dlg_close_btn" at the top right, dragging by its top 60 pixels,
// and the bottom strip QBottomOperationPanel (agreement box, rules link,
// "批量编辑" and "一键上传"), whose buttons the dialogs give their actions.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QModelIndex>
#include <QPoint>
#include <QPushButton>
#include <QWidget>

class QBottomOperationPanel : public QWidget {
  Q_OBJECT
 public:
  explicit QBottomOperationPanel(QWidget* parent = nullptr);

  QCheckBox* allowedBox() const { return m_allowed; }
  QLabel* joinLabel() const { return m_join; }
  QPushButton* multiEditButton() const { return m_multiEdit; }
  QPushButton* uploadButton() const { return m_upload; }
  QPushButton* ruleButton() const { return m_rule; }

 public slots:
  void slotReadUploadRule();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCheckBox* m_allowed;
  QLabel* m_join;
  QPushButton* m_multiEdit;
  QPushButton* m_upload;
  QPushButton* m_rule;
};

class QUploadDlgBase : public QDialog {
  Q_OBJECT
 public:
  explicit QUploadDlgBase(QWidget* parent = nullptr);

  QBottomOperationPanel* bottomPanel() const { return m_bottom; }
  QPushButton* closeButton() const { return m_close; }

 public slots:
  // The table's mouse reports (index, 0 moved / 1 released / 2 left).
  virtual void slotTableViewOperation(const QModelIndex& index, int kind);
  void slotCloseDlg();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPushButton* m_close;
  QBottomOperationPanel* m_bottom;
  QPoint m_pressPos;
  bool m_pressed = false;
};
