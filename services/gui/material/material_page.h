#pragma once
// The page-number bar under a paged list: previous and next arrows, page
// buttons with "..." gaps when there are many pages, and optionally a
// jump-to-page box. It knows only the page count and the current page,
// which the owner announces with recv_page_count, and asks the owner for
// another page with notify_goto_page. UI thread only.

#include <QList>
#include <QWidget>

class CustomizeLineEdit;
class QCustomizePushButton;
class QLabel;
class QPushButton;

class MaterialPage : public QWidget {
  Q_OBJECT
 public:
  // centered: the jump box is shown and the row is centred.
  MaterialPage(QWidget* parent, bool centered);

  int currentPage() const { return m_current; }
  int pageCount() const { return m_count; }
  int highlightedPage() const { return m_highlighted; }
  const QList<QPushButton*>& pageButtons() const { return m_pages; }
  QCustomizePushButton* previousButton() const { return m_previous; }
  QCustomizePushButton* nextButton() const { return m_next; }
  QLabel* leftEllipsis() const { return m_leftDots; }
  QLabel* rightEllipsis() const { return m_rightDots; }
  CustomizeLineEdit* jumpBox() const { return m_jump; }
  QPushButton* okButton() const { return m_ok; }
  // The labels of the page buttons, "..." for a shown ellipsis, in row order.
  QStringList rowTexts() const;

 signals:
  void notify_goto_page(int page);

 public slots:
  void recv_page_count(int count, int page, bool rebuild);
  void click_page_button();
  void click_btn_pre_page();
  void click_btn_next_page();
  void click_btn_ok();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateArrows();
  void rebuild();
  void moveHighlight(int index);
  void layoutRow();
  void placeJumpControls();
  int indexOfPage(int page) const;

  QCustomizePushButton* m_previous;
  QCustomizePushButton* m_next;
  QPushButton* m_ok;
  QLabel* m_jumpTo;
  QLabel* m_pageWord;
  QLabel* m_leftDots;
  QLabel* m_rightDots;
  CustomizeLineEdit* m_jump;
  QList<QPushButton*> m_pages;
  int m_current = 0;
  int m_count = 0;
  int m_highlighted = 0;
  bool m_centered;
};
