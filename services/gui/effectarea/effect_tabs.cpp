/*
 * Builds the tab buttons, places them and turns a released button into a signal followed by a
 * change of the checked mark. A selection made by code takes the same route as a click, so
 * listeners hear of both. In the main bar a change of feature, layout mode or size starts a full
 * layout from the feature's tab list; when a single row is too narrow, a window over that list is
 * moved by the arrows. The sub bar instead rebuilds its buttons from the titles and reports the
 * button itself.
 */
#include "services/gui/effectarea/effect_tabs.h"

#include <QButtonGroup>
#include <QPainter>
#include <QPushButton>

#include "services/gui/effectarea/qresource_panel.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// The icon names of the effect tabs, in type order ("transitons" is the
// picture's name).
const char* const kTabIcons[] = {"theme",      "music",  "subtitle", "animation",  "sound",
                                 "decoration", "border", "filter",   "transitons", "size"};
// Must equal the length of kTabIcons and exceed every index that tabsOf returns, because both
// lists are indexed without a check.
constexpr int kTabCount = 10;

// The numbers are positions in m_buttons as well as button identifiers. An unknown feature,
// including the initial 0, yields no tabs.
QList<int> tabsOf(int feature) {
  switch (feature) {
    case 1: return {0, 1, 6, 7, 8, 9};
    case 2: return {0, 1, 2, 3, 4, 5, 6, 7, 9};
    case 3:
    case 4: return {9};
    case 5: return {1, 8, 9};
    default: return {};
  }
}

// One arg call fills all three %1 markers. The right and left cuts of 52/0, 26/26 and 0/52 pick
// the left, middle and right 26 pixels of a 78-pixel-wide picture for the normal, hover and
// pressed states.
QString arrowSheet(const char* picture) {
  return skinSheet(
      QStringLiteral(
          "QPushButton:!hover{border-image:url(./res/frame/button/%1) 0 52 0 0  no-repeat} "
          "QPushButton:hover{border-image:url(./res/frame/button/%1) 0 26 0 26  no-repeat} "
          "QPushButton:pressed{border-image:url(./res/frame/button/%1) 0 0 0 52  no-repeat};")
          .arg(QLatin1String(picture)));
}

}  // namespace

QTab::QTab(QWidget* parent) : QWidget(parent) {}

void QTab::paintEvent(QPaintEvent*) { paintStyledBackground(this); }

QCustomizePushButton* QTab::tabAt(int index) const {
  return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

// The virtual call lets each bar send its own signal; an index out of range does nothing.
void QTab::selectIndex(int index) {
  if (QCustomizePushButton* b = tabAt(index)) responseBtnClick(ButtonReleased, b);
}

// Compares identifiers, not positions. An identifier that no button has leaves the whole bar
// unchecked.
void QTab::markChecked(int id) {
  for (QCustomizePushButton* b : m_buttons) {
    const bool on = b->userValue() == id;
    b->setCurrentFrame(on ? b->frames().checked : 0);
    b->setButtonChecked(on);
    b->update();
  }
}

// The signal goes out before the mark changes, so a directly connected slot still sees the old
// checked button. The button is read again afterwards and must survive that slot.
void QTab::responseBtnClick(CustomizeButtonOperation oper, QCustomizePushButton* btn) {
  if (oper != ButtonReleased || !btn) return;
  emit notifyClicked(static_cast<EffectType>(btn->userValue()), nullptr);
  markChecked(btn->userValue());
}

// The arrows have no initial value in the class, so they must exist before the first layout, which
// waits for setFeature, setLayoutMode or a resize.
QMainEffectTab::QMainEffectTab(QWidget* parent) : QTab(parent) {
  createButtons();
  m_left = new QPushButton(this);
  m_left->setStyleSheet(arrowSheet("stuff_arrowB_left.png"));
  m_right = new QPushButton(this);
  m_right->setStyleSheet(arrowSheet("stuff_arrowB_right.png"));
  for (QPushButton* arrow : {m_left, m_right}) {
    arrow->resize(26, 40);
    arrow->hide();
  }
  connect(m_left, &QPushButton::released, this, &QMainEffectTab::slots_btnLeft_released);
  connect(m_right, &QPushButton::released, this, &QMainEffectTab::slots_btnRight_released);
}

void QMainEffectTab::createButtons() {
  for (int i = 0; i < kTabCount; ++i) {
    auto* b = new QCustomizePushButton(QString(), this,
                                       QStringLiteral("skin/mv/%1.png").arg(kTabIcons[i]), i,
                                       ButtonFrames{0, 1, 2, 2, 2, 3});
    b->setCheckable(true);
    connect(b, &QCustomizePushButton::notifyButtonParentOperation, this,
            &QMainEffectTab::responseBtnClick);
    m_buttons.append(b);
  }
  // Marked directly rather than through selectIndex, because no listener can be connected during
  // construction.
  m_buttons.first()->setCurrentFrame(m_buttons.first()->frames().checked);
  m_buttons.first()->setButtonChecked(true);
}

void QMainEffectTab::selectIndex(int index) {
  QCustomizePushButton* b = tabAt(index);
  if (!b) return;
  responseBtnClick(ButtonReleased, b);
  if (m_mode == 0) scrollIntoView(b);
}

void QMainEffectTab::setFeature(int feature) {
  m_feature = feature;
  layoutButtons();
}

void QMainEffectTab::setLayoutMode(int mode) {
  m_mode = mode;
  layoutButtons();
}

void QMainEffectTab::resizeEvent(QResizeEvent*) { layoutButtons(); }

// Only the row layout grows: nine tabs at six per row make two rows, hence 80 pixels.
int QMainEffectTab::barHeight() const { return m_mode == 1 ? m_rows * 40 : 40; }

// Changes this one button without a signal and without unchecking the others, unlike selectIndex.
void QMainEffectTab::setTabChecked(int index, bool checked) {
  QCustomizePushButton* b = tabAt(index);
  if (!b) return;
  b->setCurrentFrame(checked ? 2 : 0);
  b->setButtonChecked(checked);
  b->update();
  if (m_mode == 0) scrollIntoView(b);
}

void QMainEffectTab::layoutButtons() {
  // Starts from nothing shown, so tabs of the previous feature cannot linger.
  for (QCustomizePushButton* b : m_buttons) {
    b->resize(0, 0);
    b->hide();
  }
  m_left->hide();
  m_right->hide();
  m_shown.clear();
  for (int i : tabsOf(m_feature)) m_shown.append(m_buttons[i]);
  const int n = m_shown.size();
  // Rounds up: nine tabs give (9 + 5) / 6 = 2 rows. No tabs would give 0, which is raised to 1 so
  // that barHeight keeps one row.
  m_rows = (n + m_perRow - 1) / m_perRow;
  if (m_rows < 1) m_rows = 1;
  const int W = width();
  if (n > 0 && m_mode == 0) {
    m_first = 0;
    // Strictly less: six tabs need more than 312 pixels to do without arrows.
    if (n * m_buttonWidth < W) {
      const int w = W / n;
      for (int i = 0; i < n; ++i) {
        const int bw = i == n - 1 ? W - w * (n - 1) : w;
        m_shown[i]->setButtonSize(bw, 39);
        m_shown[i]->setGeometry(i * (w + 1), 0, bw, 39);
        m_shown[i]->show();
      }
      m_visibleCount = n;
    } else {
      m_left->move(0, 0);
      m_right->move(W - 26, 0);
      m_left->show();
      m_right->show();
      // The two 26-pixel arrows take the width of one button. At 300 pixels, (300 - 52) / 52
      // leaves room for 4 whole tabs.
      m_visibleCount = (W - m_buttonWidth) / m_buttonWidth;
      showWindow();
      m_right->raise();
      m_left->setEnabled(false);
    }
  } else if (n > 0 && m_mode == 1) {
    int placed = 0;
    for (int r = 0; r < m_rows; ++r) {
      const int remaining = n - placed;
      // Spreads the rest evenly over the rows left, rounding up: nine tabs in two rows become 5
      // and 4.
      const int d = (remaining + (m_rows - r) - 1) / (m_rows - r);
      if (d <= 0) break;
      const int e = (W - 1 - d) / d;
      for (int j = 0; j < d; ++j) {
        QCustomizePushButton* b = m_shown[placed + j];
        // The last button takes the rounding remainder. At 400 pixels with five tabs, four are 78
        // wide with a pixel between them, and the last starts at 316 and is 84 wide, ending at the
        // edge.
        const int bw = j == d - 1 ? W - (e + 1) * (d - 1) : e;
        b->setButtonSize(bw, 39);
        b->setGeometry(j * (e + 1), 40 * r, bw, 39);
        b->show();
      }
      placed += d;
    }
  } else if (n > 0 && m_mode == 2) {
    m_first = 0;
    if (n * 40 < height()) {
      for (int i = 0; i < n; ++i) {
        m_shown[i]->setButtonSize(76, 40);
        m_shown[i]->setGeometry(0, 40 * i, 76, 40);
        m_shown[i]->show();
      }
    }
  }
  update();
}

// Shows the tabs from m_first on and sets the arrows to match. A start that would leave fewer than
// m_visibleCount tabs is refused and changes nothing.
void QMainEffectTab::showWindow() {
  const int n = m_shown.size();
  const int f = m_first;
  const int c = m_visibleCount;
  if (f < 0 || n - f < c) return;
  for (int p = 0; p < n; ++p) {
    QCustomizePushButton* b = m_shown[p];
    // One tab more than m_visibleCount is placed, partly beneath the right arrow, which is why the
    // arrows are raised at the end.
    if (p >= f && p <= f + c) {
      b->setButtonSize(52, 39);
      b->setGeometry((p - f) * 53 + 26, 0, 52, 39);
      b->show();
    } else {
      b->hide();
    }
  }
  if (c < n - f)
    m_right->setEnabled(true);
  else if (c == n - f)
    m_right->setEnabled(false);
  m_left->setEnabled(f != 0);
  m_left->raise();
  m_right->raise();
}

void QMainEffectTab::slots_btnLeft_released() {
  if (m_first < 1) return;
  --m_first;
  showWindow();
}

void QMainEffectTab::slots_btnRight_released() {
  const int n = m_shown.size();
  // The last position has exactly m_visibleCount tabs left: with nine tabs and 4 visible, m_first
  // stops at 5.
  if (n - m_first == m_visibleCount) return;
  ++m_first;
  showWindow();
  if (n - m_first == m_visibleCount) m_right->setEnabled(false);
  if (m_first != 0) m_left->setEnabled(true);
}

void QMainEffectTab::scrollIntoView(QCustomizePushButton* button) {
  const int p = m_shown.indexOf(button);
  // A tab the feature does not show is not in the list. isHidden is asked because isVisible would
  // also be false while the bar's window is not shown yet.
  if (p < 0 || m_left->isHidden()) return;
  if (p < m_first) {
    m_first = p;
  } else if (p <= m_first + m_visibleCount) {
    return;
  } else {
    // Makes the button the last whole one: tab 8 with 4 visible gives a start of 5, showing 5 to
    // 8.
    m_first = p - m_visibleCount + 1;
  }
  showWindow();
}

QSubTab::QSubTab(QWidget* parent) : QTab(parent) {
  QPixmap picture(skinFile(QStringLiteral("res/frame/button/stuff_menu2_focus2_bg.png")));
  if (picture.isNull()) return;
  // Two frames of 40 pixels side by side: the left stays transparent, the right holds the picture.
  // Without the picture m_strip stays null and createButtons makes plain buttons.
  m_strip = new QPixmap(80, picture.height());
  m_strip->fill(Qt::transparent);
  QPainter painter(m_strip);
  painter.drawPixmap(QRect(40, 0, 40, picture.height()), picture);
}

QSubTab::~QSubTab() { delete m_strip; }

void QSubTab::setTitles(const QStringList& titles) {
  m_titles = titles;
  createButtons();
}

void QSubTab::createButtons() {
  // Old buttons are deleted at once, so this must not run from a slot that one of them is calling:
  // responseBtnClick still uses the button after its signal.
  qDeleteAll(m_buttons);
  m_buttons.clear();
  delete m_group;
  m_group = new QButtonGroup(this);
  m_group->setExclusive(true);
  for (int i = 0; i < m_titles.size(); ++i) {
    auto* b = new QCustomizePushButton(m_titles[i], this, i);
    connect(b, &QCustomizePushButton::notifyButtonParentOperation, this,
            &QSubTab::responseBtnClick);
    b->setTextFlags(Qt::AlignHCenter | Qt::AlignVCenter);
    if (m_strip) {
      b->setStrip(*m_strip, 0, 1, 1, 1, 0, 2);
      b->setButtonSize(52, 22);
      b->setObjectName(QStringLiteral("QSubTab_panel"));
      b->setCheckable(true);
      m_group->addButton(b);
      b->setTextColor(QColor(205, 205, 205));
      b->setCheckedTextColor(QColor(142, 142, 142));
    } else {
      b->resize(52, 22);
    }
    b->setCurrentFrame(i == 0 ? b->frames().checked : 0);
    b->setButtonChecked(i == 0);
    m_buttons.append(b);
  }
  // The handler ignores its argument, so null will do. Calling it also shows the new buttons,
  // which stay hidden when added to a parent already visible.
  resizeEvent(nullptr);
}

// Sends the button instead of an effect type; the base class's notifyClicked is not emitted here.
void QSubTab::responseBtnClick(CustomizeButtonOperation oper, QCustomizePushButton* btn) {
  if (oper != ButtonReleased || !btn) return;
  emit notifySubtitlePanleClicked(btn);
  markChecked(btn->userValue());
}

void QSubTab::resizeEvent(QResizeEvent*) {
  for (int i = 0; i < m_buttons.size(); ++i) {
    // With 52-pixel buttons the left edges fall at 13, 65 and 117.
    m_buttons[i]->move(i * m_buttons[i]->width() + 13, 7);
    m_buttons[i]->show();
  }
}
