#pragma once
// Small widgets of the site pages' uploaded tables: the play and delete
// buttons of the row under the mouse (their looks come from the style
// sheets by object name; the page connects the buttons itself), and the
// "refreshing" tip shown while a page reloads after deletions.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class QPlayWidget : public QWidget {
  Q_OBJECT
 public:
  explicit QPlayWidget(QWidget* parent);
  QPushButton* button() const { return m_button; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPushButton* m_button;
};

class QDeleteOperWidget : public QWidget {
  Q_OBJECT
 public:
  explicit QDeleteOperWidget(QWidget* parent);
  QPushButton* button() const { return m_button; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPushButton* m_button;
};

class QDeletingTipWnd : public QDialog {
  Q_OBJECT
 public:
  explicit QDeletingTipWnd(QWidget* parent);

  // Centred over the main window and run modally.
  int exec() override;
  // Centred over the main window and shown without a modal loop: a page
  // that shows it from a posted answer must not nest an event loop there.
  void showCentred();
  QLabel* label() const { return m_label; }

 private:
  void centre();

  QLabel* m_label;
};
