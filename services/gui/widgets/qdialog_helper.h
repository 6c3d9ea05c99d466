#pragma once
// Movable frameless dialog with a drawn title bar (title and close button)
// above a content widget.

#include <QDialog>

class QLabel;
class QPushButton;

class QDialogHelper : public QDialog {
  Q_OBJECT
 public:
  explicit QDialogHelper(const QString& title, QWidget* parent = nullptr);

  QWidget* contentWidget() const { return m_content; }

  // Centred over the main frame, raised, then run modally.
  int exec() override;

 public slots:
  // 0 rejects, 1 accepts, other codes leave the dialog open.
  void slotProcessChildClick(int code);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QWidget* titleBar;
  QWidget* m_content;
  QLabel* labelTitle_QDialogHelper;
  QPushButton* btnClose_QDialogHelper;
  int m_dragX = 0;
  int m_dragY = 0;
};
