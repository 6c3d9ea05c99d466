/*
 * Shows a row of numbered page buttons between two arrows and moves a highlight along it. Members
 * and signals count pages from 0, while the buttons are labelled from 1. recv_page_count stores
 * the owner's page and count, then either restyles two buttons through moveHighlight or replaces
 * the row through rebuild, which ends in layoutRow. A click only emits notify_goto_page; the row
 * changes when the owner answers with recv_page_count. Which ellipsis labels are hidden records
 * the form the row has.
 */
#include "services/gui/material/material_page.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "services/gui/material/material_widget_look.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

const char kNormalStyle[] =
    "QPushButton{ color: #666666; background: white; border:1px solid #BBBBBB; border-radius: "
    "2px;font-size:12px;font-family: Verdana; }QPushButton:hover { color: rgb(51,180,233); "
    "}QPushButton:pressed {color: white; background: rgb(51,180,233); border:1px solid "
    "rgb(51,180,233);}";
const char kCurrentStyle[] =
    "QPushButton{ color: white; background: rgb(51,180,233); border:1px solid rgb(51,180,233); "
    "border-radius: 2px;font-size:12px;font-family: Verdana; }QPushButton:hover {color: white; "
    "background: rgb(51,180,233); border:1px solid rgb(51,180,233);}QPushButton:pressed {color: "
    "white; background: rgb(51,180,233); border:1px solid rgb(51,180,233);}";
const char kOkStyle[] =
    "QPushButton{ border:1px solid rgb(187,187,187); border-radius: 2px; color: #666666; "
    "background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,stop:0 #FCFCFC, stop:1 "
    "#EDEFF3);}QPushButton:hover { color: rgb(51,180,233); background-color: #F9F9FB "
    "}QPushButton:pressed { color: rgb(51,180,233); background-color: #F9F9FB }";
const char kWordStyle[] = "color: #999999; font-size:12px;";
const char kDotsStyle[] = "color: #999999; font-size:14px; text-align: center;";

constexpr int kButtonSize = 29;
constexpr int kDotsWidth = 22;
// Arrows whose picture is missing still get a size to lay out with.
constexpr int kArrowFallback = 29;

// Frames of the arrows' state strips: normal, hover, pressed, disabled.
const ButtonFrames kArrowFrames{0, 1, 2, 0, 3, 4};

int right(const QWidget* w) { return w->x() + w->width() - 1; }

QCustomizePushButton* arrow(QWidget* parent, const char* picture) {
  auto* b = new QCustomizePushButton(QString(), parent, skinFile(picture), 0, kArrowFrames);
  if (b->strip().isNull() || b->width() <= 0 || b->height() <= 0)
    b->setButtonSize(kArrowFallback, kArrowFallback);
  return b;
}

}  // namespace

MaterialPage::MaterialPage(QWidget* parent, bool centered)
    : QWidget(parent),
      m_previous(arrow(this, "res/frame/effectpanel/stuffcenter_page_left.png")),
      m_next(arrow(this, "res/frame/effectpanel/stuffcenter_page_right.png")),
      m_ok(new QPushButton(QString::fromUtf8("确定"), this)),
      m_jumpTo(new QLabel(QString::fromUtf8("跳到"), this)),
      m_pageWord(new QLabel(QString::fromUtf8("页"), this)),
      m_leftDots(new QLabel(QStringLiteral("..."), this)),
      m_rightDots(new QLabel(QStringLiteral("..."), this)),
      m_jump(new CustomizeLineEdit(this, QString())),
      m_centered(centered) {
  material::applyMaterialLook(this);
  hide();
  m_ok->setStyleSheet(kOkStyle);
  m_ok->resize(71, 29);
  m_jumpTo->setStyleSheet(kWordStyle);
  m_jumpTo->resize(24, 12);
  m_pageWord->setStyleSheet(kWordStyle);
  m_pageWord->resize(12, 12);
  m_jump->resize(40, 29);
  m_jump->setAlignment(Qt::AlignCenter);
  // A single digit is an intermediate match for this pattern, so 1 to 9 can still be typed, and
  // click_btn_ok reads the text without asking the validator. A fourth digit is rejected.
  m_jump->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("^[1-9][0-9]{1,2}$")), m_jump));
  for (QLabel* dots : {m_leftDots, m_rightDots}) {
    dots->setStyleSheet(kDotsStyle);
    dots->resize(kDotsWidth, kButtonSize);
    dots->setAlignment(Qt::AlignCenter);
    dots->hide();
  }
  for (QWidget* w : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_jumpTo),
                     static_cast<QWidget*>(m_pageWord), static_cast<QWidget*>(m_jump)})
    w->setVisible(m_centered);
  connect(m_ok, &QPushButton::clicked, this, &MaterialPage::click_btn_ok);
  connect(m_previous, &QPushButton::clicked, this, &MaterialPage::click_btn_pre_page);
  connect(m_next, &QPushButton::clicked, this, &MaterialPage::click_btn_next_page);
  placeJumpControls();
}

// Asks isHidden, not isVisible, because isVisible is also false while the bar itself or a parent
// is hidden.
QStringList MaterialPage::rowTexts() const {
  QStringList texts;
  for (int i = 0; i < m_pages.size(); ++i) {
    if (i == 1 && !m_leftDots->isHidden()) texts << QStringLiteral("...");
    if (i == m_pages.size() - 1 && !m_rightDots->isHidden()) texts << QStringLiteral("...");
    texts << m_pages[i]->text();
  }
  return texts;
}

// Works from the right edge leftwards, and each move reads the x just set, so the order matters:
// at width 600 the controls land at 509, 477, 432 and 403.
void MaterialPage::placeJumpControls() {
  const int w = width();
  m_ok->move(w - 91, 0);
  m_pageWord->move(m_ok->x() - 32, 8);
  m_jump->move(m_pageWord->x() - 45, 0);
  m_jumpTo->move(m_jump->x() - 29, 8);
}

void MaterialPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeJumpControls();
  if (!m_pages.isEmpty()) layoutRow();
}

void MaterialPage::updateArrows() {
  if (m_current == 0) {
    m_previous->setButtonDisabled(true);
    m_next->setButtonDisabled(false);
  } else if (m_count == m_current + 1) {
    m_previous->setButtonDisabled(false);
    m_next->setButtonDisabled(true);
  } else {
    m_previous->setButtonDisabled(false);
    m_next->setButtonDisabled(false);
  }
}

int MaterialPage::indexOfPage(int page) const {
  const QString label = QString::number(page + 1);
  for (int i = 0; i < m_pages.size(); ++i)
    if (m_pages[i]->text() == label) return i;
  return -1;
}

// index is a position in the row, not a page. The old button is found through m_highlighted, so
// that member changes last; it takes m_current, which the caller must have set already.
void MaterialPage::moveHighlight(int index) {
  if (index < 0 || index >= m_pages.size()) return;
  const int old = indexOfPage(m_highlighted);
  if (old >= 0) m_pages[old]->setStyleSheet(kNormalStyle);
  m_pages[index]->setStyleSheet(kCurrentStyle);
  m_highlighted = m_current;
}

// Keeps the row while the page has a fitting button. With 20 pages the end row is 1 and 14 to 20,
// so page 17 (label 18) is at 17 - 20 + 8 = 5. In a middle row, positions 2 to 4 only move the
// highlight; 1 and 5 lead to rebuild. Kept buttons are not relabelled, so an owner whose count
// changed must pass rebuild_row.
void MaterialPage::recv_page_count(int count, int page, bool rebuild_row) {
  m_current = page;
  m_count = count;
  updateArrows();
  if (m_pages.isEmpty() || rebuild_row) {
    rebuild();
    return;
  }
  const bool left_shown = !m_leftDots->isHidden();
  const bool right_shown = !m_rightDots->isHidden();
  if (count <= 9) {
    moveHighlight(page);
  } else if (page < 6 && !left_shown) {
    moveHighlight(page);
  } else if (page > count - 5 && !right_shown) {
    moveHighlight(page - count + 8);
  } else if (left_shown && right_shown && indexOfPage(page) >= 2 && indexOfPage(page) <= 4) {
    moveHighlight(indexOfPage(page));
  } else {
    rebuild();
  }
}

void MaterialPage::rebuild() {
  qDeleteAll(m_pages);
  m_pages.clear();
  m_leftDots->hide();
  m_rightDots->hide();
  if (m_count <= 1) {
    hide();
    return;
  }
  QList<int> labels;
  bool left = false;
  bool right_dots = false;
  int current_index = m_current;
  // Up to 9 pages each get a button. With 20 pages, page 3 gives 1 to 7 and 20, page 15 gives 1
  // and 14 to 20, and page 9 gives 1, 8 to 12 and 20, its label 10 at position 3. The start is
  // tested before the end because with 10 or 11 pages both conditions can hold.
  if (m_count <= 9) {
    for (int i = 1; i <= m_count; ++i) labels << i;
  } else if (m_current < 6) {
    for (int i = 1; i <= 7; ++i) labels << i;
    labels << m_count;
    right_dots = true;
  } else if (m_current > m_count - 7) {
    labels << 1;
    for (int i = m_count - 6; i <= m_count; ++i) labels << i;
    left = true;
    current_index = m_current - m_count + 8;
  } else {
    labels << 1 << m_current - 1 << m_current << m_current + 1 << m_current + 2 << m_current + 3
           << m_count;
    left = right_dots = true;
    current_index = 3;
  }
  for (int i = 0; i < labels.size(); ++i) {
    auto* b = new QPushButton(QString::number(labels[i]), this);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->resize(kButtonSize, kButtonSize);
    b->setStyleSheet(i == current_index ? kCurrentStyle : kNormalStyle);
    connect(b, &QPushButton::clicked, this, &MaterialPage::click_page_button);
    m_pages << b;
  }
  // layoutRow reads which ellipses are hidden, so both are set before it runs.
  m_leftDots->setVisible(left);
  m_rightDots->setVisible(right_dots);
  layoutRow();
  show();
  m_highlighted = m_current;
}

// Needs at least one button. 34 is a 29-pixel button and a gap of 5; 27 is an ellipsis of 22 and
// the same gap. With a previous arrow 29 wide at offset 0, the first button is at 48; a left
// ellipsis starts at 82 and ends at 103, which puts the second button at 108.
void MaterialPage::layoutRow() {
  const int n = m_pages.size();
  const bool left = !m_leftDots->isHidden();
  const bool right_dots = !m_rightDots->isHidden();
  int row = (m_previous->width() - 1) + (m_next->width() - 1) + 34 * n + 37;
  if (left) row += 27;
  if (right_dots) row += 27;
  const int offset = m_centered ? (width() - row) / 2 : 0;
  m_previous->move(offset, 0);
  const int start = right(m_previous) + 20;
  if (left) m_leftDots->move(right(m_previous) + 54, 0);
  for (int i = 0; i < n; ++i) {
    QPushButton* b = m_pages[i];
    int x = (!left || i == 0) ? start + 34 * i : right(m_leftDots) + 34 * i - 29;
    if (right_dots && i == n - 1) {
      m_rightDots->move(x, 0);
      x = right(m_rightDots) + 5;
    }
    b->move(x, 0);
    b->show();
  }
  m_next->move(right(m_pages.last()) + 20, 0);
}

// m_current moves before the owner answers, so a repeated click does nothing, while m_highlighted
// still names the button to restyle. The number is read before the signal because the answer may
// rebuild the row and delete b.
void MaterialPage::click_page_button() {
  auto* b = qobject_cast<QPushButton*>(sender());
  if (!b) return;
  const int number = b->text().toInt();
  if (number == m_current + 1) return;
  m_current = number - 1;
  emit notify_goto_page(number - 1);
}

// Has no range check of its own: updateArrows disables this arrow on page 0.
void MaterialPage::click_btn_pre_page() { emit notify_goto_page(m_current - 1); }

void MaterialPage::click_btn_next_page() { emit notify_goto_page(m_current + 1); }

void MaterialPage::click_btn_ok() {
  const QString text = m_jump->text();
  if (text.isEmpty() || text == m_jump->hintText()) return;
  bool ok = false;
  const int n = text.toInt(&ok);
  if (!ok) return;
  // Typed numbers start at 1: with 20 pages, 8 asks for page 7, while 0, 21 and the current page's
  // own number do nothing.
  if (n != m_current + 1 && n > 0 && n <= m_count) emit notify_goto_page(n - 1);
}
