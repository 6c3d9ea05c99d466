/*
 * Builds the page's widget tree: the constructors create named widgets through three local
 * helpers, nest them in layouts with common margins and connect the type buttons. The main panel
 * sets the player and the text editor side by side above the bottom strip. After construction, the
 * two resize handlers keep the strip and its scroll area at the size of their surroundings.
 */
#include "services/gui/legacy/interactive_edit_panel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "services/gui/legacy/player_wnd.h"

namespace {

QString tr8(const char* text) { return QString::fromUtf8(text); }

// Constructing the layout with host installs it there, so this may be used once per widget; Qt
// refuses a second layout on the same one.
template <typename Layout>
Layout* laidOut(QWidget* host, const char* name) {
  auto* layout = new Layout(host);
  layout->setObjectName(name);
  layout->setSpacing(6);
  layout->setContentsMargins(11, 11, 11, 11);
  return layout;
}

QWidget* named(QWidget* parent, const char* name) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  return w;
}

// Fits widget classes whose constructor takes a text and then a parent, such as the labels, line
// edits and buttons used here.
template <typename Widget>
Widget* namedText(QWidget* parent, const char* name, const QString& text) {
  auto* w = new Widget(text, parent);
  w->setObjectName(name);
  return w;
}

}  // namespace

QInteractiveText::QInteractiveText(QWidget* parent) : QWidget(parent) {
  setObjectName("QInteractiveText");
  resize(414, 271);
  auto* v = laidOut<QVBoxLayout>(this, "verticalLayout");
  QWidget* w3 = named(this, "widget_3");
  auto* h2 = laidOut<QHBoxLayout>(w3, "horizontalLayout_2");
  h2->addWidget(namedText<QLabel>(w3, "label", "TextLabel"));
  h2->addWidget(namedText<QLineEdit>(w3, "lineEdit", QString()));
  h2->addWidget(namedText<QLabel>(w3, "label_2", "TextLabel"));
  h2->addWidget(namedText<QLineEdit>(w3, "lineEdit_2", QString()));
  QWidget* w2 = named(this, "widget_2");
  auto* grid = laidOut<QGridLayout>(w2, "gridLayout");
  grid->addWidget(namedText<QLabel>(w2, "label_4", "TextLabel"), 0, 0);
  grid->addWidget(namedText<QLineEdit>(w2, "lineEdit_4", QString()), 0, 1);
  grid->addWidget(namedText<QLabel>(w2, "label_3", "TextLabel"), 1, 0);
  grid->addWidget(namedText<QLineEdit>(w2, "lineEdit_3", QString()), 1, 1);
  QWidget* w = named(this, "widget");
  auto* h = laidOut<QHBoxLayout>(w, "horizontalLayout");
  // The three radio buttons share the parent w, and Qt makes sibling radio buttons exclusive by
  // default, so no button group is needed for one choice out of three.
  h->addWidget(namedText<QRadioButton>(w, "radioButton", tr8("左")));
  h->addWidget(namedText<QRadioButton>(w, "radioButton_2", tr8("中")));
  h->addWidget(namedText<QRadioButton>(w, "radioButton_3", tr8("右")));
  QWidget* w4 = named(this, "widget_4");
  auto* h4 = laidOut<QHBoxLayout>(w4, "horizontalLayout_4");
  h4->addWidget(namedText<QPushButton>(w4, "pushButton", "OK"));
  // This list fixes the order from top to bottom; neither the order of creation nor the numbers in
  // the names do.
  for (QWidget* row : {w3, w2, w, w4}) v->addWidget(row);
}

QInteractiveBottomArea::QInteractiveBottomArea(QWidget* parent) : QWidget(parent) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_scrollArea = new QScrollArea(this);
  // Lets the scroll area resize the inner widget as controls are added; otherwise it would keep
  // its first size.
  m_scrollArea->setWidgetResizable(true);
  auto* inner = new QWidget;
  // The layout is set before setWidget, as QScrollArea requires, and addControl relies on it
  // later.
  m_controls = new QHBoxLayout(inner);
  m_scrollArea->setWidget(inner);
  outer->addWidget(m_scrollArea);
}

// The layout gives the widget the inner widget as its parent, so the control belongs to the strip
// from here on. Controls line up in the order of the calls.
void QInteractiveBottomArea::addControl(QWidget* widget) { m_controls->addWidget(widget); }

void QInteractiveBottomArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Agrees with the outer layout, whose margins are zero, so the two do not pull the area to
  // different sizes.
  m_scrollArea->resize(size());
}

QInteractBase::QInteractBase(QWidget* parent, int type) : QWidget(parent), m_type(type) {}

QInteractiveEditPanel::QInteractiveEditPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("QInteractiveEditPanel");
  // Runs before m_bottom is set, although resizeEvent uses it. That works because Qt holds back
  // the resize event of a hidden widget until it is about to be shown; showing the panel from
  // within this constructor would break it.
  resize(761, 523);
  auto* v = laidOut<QVBoxLayout>(this, "verticalLayout");
  QWidget* top = named(this, "topOperationArea");
  auto* h = laidOut<QHBoxLayout>(top, "horizontalLayout");
  QWidget* videoPlayPanel = named(top, "videoPlayPanel");
  QWidget* addPanel = named(top, "interactiveAddPanel");
  h->addWidget(videoPlayPanel);
  h->addWidget(addPanel);
  auto* v2 = laidOut<QVBoxLayout>(addPanel, "verticalLayout_2");
  QWidget* typeRow = named(addPanel, "widget");
  auto* h2 = laidOut<QHBoxLayout>(typeRow, "horizontalLayout_2");
  auto* btnText = namedText<QPushButton>(typeRow, "btnText", tr8("文字注释"));
  auto* btnLink = namedText<QPushButton>(typeRow, "btnLink", tr8("推广链接"));
  auto* btnAward = namedText<QPushButton>(typeRow, "btnAward", tr8("打赏"));
  h2->addWidget(btnText);
  h2->addWidget(btnLink);
  h2->addWidget(btnAward);
  h2->addWidget(namedText<QPushButton>(typeRow, "pushButton_4", "..."));
  QWidget* container = named(addPanel, "interactiveOperationContainer");
  v2->addWidget(typeRow);
  v2->addWidget(container);
  m_bottomOperationArea = named(this, "bottomOperationArea");
  auto* v3 = laidOut<QVBoxLayout>(m_bottomOperationArea, "verticalLayout_3");
  QWidget* w2 = named(m_bottomOperationArea, "widget_2");
  auto* h3 = laidOut<QHBoxLayout>(w2, "horizontalLayout_3");
  h3->addWidget(named(w2, "pluginPanel"));
  v3->addWidget(w2);
  v->addWidget(top);
  v->addWidget(m_bottomOperationArea);

  // The player and the text editor each get a plain layout of their own, with the style's default
  // margins instead of those from laidOut.
  m_player = new PlayerWnd(videoPlayPanel);
  (new QVBoxLayout(videoPlayPanel))->addWidget(m_player);
  m_text = new QInteractiveText(container);
  (new QVBoxLayout(container))->addWidget(m_text);
  m_bottom = new QInteractiveBottomArea(m_bottomOperationArea);
  v3->addWidget(m_bottom);

  m_group = new QButtonGroup(this);
  m_group->setExclusive(true);
  // These ids are what slotInteractiveType receives: a click on btnAward passes 3. Id 2 is not
  // assigned, and the "..." button stays outside the group, so its clicks do not arrive there.
  m_group->addButton(btnText, 0);
  m_group->addButton(btnLink, 1);
  m_group->addButton(btnAward, 3);
  connect(m_group, &QButtonGroup::idClicked, this, &QInteractiveEditPanel::slotInteractiveType);
}

void QInteractiveEditPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The strip gets the full panel width and the whole height of the bottom area. It comes after
  // the base handler and reads the area's current height.
  m_bottom->resize(width(), m_bottomOperationArea->height());
}
