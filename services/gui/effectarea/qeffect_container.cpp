/*
 * Shows one effect panel at a time, chosen by tabs and by the current feature. QEffectContainer
 * keeps a slot per effect type, makes its panel on first request, lets switchTo load and show it,
 * and passes the panels' events on through notifyContainerWrapper. QEffectPanelWrapper holds one
 * resource panel per category that has effects and puts the current one into a single scroll area.
 * Loader results and selections come in as custom events and go to the panel of their type.
 * m_currentType and m_currentOwner are separate state: a feature change hides every panel, and
 * resizeEvent shows the current owner again.
 */
#include "services/gui/effectarea/qeffect_container.h"

#include <algorithm>
#include <climits>

#include <QDateTime>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/effectarea/effects_unavailable.h"
#include "services/gui/effectarea/qmusic_panel.h"
#include "services/gui/effectarea/qsize_panel.h"
#include "services/gui/effectarea/qtransitions_panel_wrapper.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

const char kHorizontalBar[] =
    "QScrollBar:horizontal{height:10px;background:rgba(0,0,0,0%);margin:0px,0px,0px,0px;padding-"
    "left:0px;padding-right:0px;}QScrollBar::handle:horizontal{width:8px;background:rgb(187,187,"
    "187); border-radius:4px;}QScrollBar::handle:horizontal:hover{background:rgb(153, 153, "
    "153);}QScrollBar::handle:horizontal:pressed{background:rgb(102, 102, "
    "102);}QScrollBar::sub-line:horizontal{height:9px;width:0px;border-image:url(res/frame/"
    "scrollbar/up.png);subcontrol-position:left;}QScrollBar::add-line:horizontal{height:9px;width:"
    "0px;border-image:url(res/frame/scrollbar/down.png);subcontrol-position:right;}";
const char kVerticalBar[] =
    "QScrollBar:vertical{width:10px;background:rgba(0,0,0,0%);margin:0px,0px,0px,0px;padding-top:"
    "0px;padding-bottom:0px;}QScrollBar::handle:vertical{width:8px;margin-right:2px;background:"
    "rgb(187,187,187);border-radius:4px;}QScrollBar::handle:vertical:hover{background:rgb(153, "
    "153, 153);}QScrollBar::handle:vertical:pressed{background:rgb(102, 102, "
    "102);}QScrollBar::sub-line:vertical{height:0px;width:10px;border-image:url(res/frame/"
    "scrollbar/up.png);subcontrol-position:top;}QScrollBar::add-line:vertical{height:0px;width:"
    "10px;border-image:url(res/frame/scrollbar/down.png);subcontrol-position:bottom;}";

}  // namespace

QEffectPanelWrapper::QEffectPanelWrapper(QWidget* parent, EffectType type)
    : QPanelOwnerWnd(parent, type) {
  m_shade = new QLabel(this);
  m_shade->setObjectName(QStringLiteral("lable_scrollBar_bottom"));
  m_shade->setStyleSheet(QStringLiteral(
      "background-color:qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, stop:0 rgba(238, "
      "238, 238, 255),stop:1 rgba(255, 255, 255, 255));"));
  m_scroll = new QCustomizeScrollArea(this);
  // Now a child of the scroll area, so resizeEvent places it in that area's coordinates.
  m_shade->setParent(m_scroll);
  m_tab = new QSubTab(this);
  m_tab->show();
  connect(m_tab, &QSubTab::notifySubtitlePanleClicked, this,
          &QEffectPanelWrapper::responseTabClick);
  showLoadingLine(50);
}

// Null for a category without a panel, which is what an empty effect list leaves behind; callers
// have to check.
QResourcePanel* QEffectPanelWrapper::panelOf(const std::wstring& categoryId) const {
  for (QResourcePanel* p : m_panels)
    if (p->category() == categoryId) return p;
  return nullptr;
}

void QEffectPanelWrapper::addCategoryPanel(const std::vector<EffectInfo*>* effects,
                                           const std::wstring& categoryId) {
  if (!effects || effects->empty()) return;
  QResourcePanel* panel = makePanel(categoryId);
  if (!panel) return;
  if (ownedType() == EffectTheme) panel->show();
  // Connected before the tiles are filled in, and direct, so that data is read while the emitter
  // still holds it.
  connect(panel, &QResourcePanel::notifyPanelWrapperOperation, this,
          &QEffectPanelWrapper::responseChildClicked, Qt::DirectConnection);
  panel->setResources(effects);
  m_panels.push_back(panel);
}

void QEffectPanelWrapper::putIntoScrollArea(QResourcePanel* panel) {
  m_scroll->setFrameShape(QFrame::NoFrame);
  if (m_scroll->widget() != panel) {
    // QScrollArea::setWidget deletes the widget it held. Taking the old panel out and giving it
    // back to this wrapper keeps the pointer in m_panels valid.
    QWidget* old = m_scroll->takeWidget();
    if (old) {
      old->setParent(this);
      old->hide();
    }
    m_scroll->setWidget(panel);
  }
  m_scroll->installEventFilter(panel);
  panel->setGeometry(0, 0, width(), m_scroll->height());
  m_scroll->setHorizontal(false);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setObjectName(QStringLiteral("scrollBar_QEffectPanelWrapper"));
  m_scroll->horizontalScrollBar()->setStyleSheet(skinSheet(QString::fromLatin1(kHorizontalBar)));
  m_scroll->verticalScrollBar()->setStyleSheet(skinSheet(QString::fromLatin1(kVerticalBar)));
  QScrollBar* bar = m_scroll->verticalScrollBar();
  bar->move(m_scroll->width() - bar->width() - 2, 0);
  // See-through for everything in it, but the tiles' tool tips take their
  // looks from here too: they keep an opaque background of their own.
  m_scroll->setStyleSheet(
      QStringLiteral("* { background-color:#00000000; } QToolTip { background-color: rgb(255, "
                     "255, 220); color: black; border: 1px solid rgb(118, 118, 118); }"));
  m_scroll->show();
  m_scroll->raise();
}

void QEffectPanelWrapper::updateScrollPolicy() {
  if (m_panels.empty()) return;
  // Goes by the panel's present height, so it has to run after whatever changes that height. A
  // panel 900 high in an area of 600 gets the bar, one of exactly 600 does not.
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QWidget* current = m_scroll->widget();
  if (current && current->height() > m_scroll->height())
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void QEffectPanelWrapper::refreshPanel() {
  for (QResourcePanel* p : m_panels) p->hide();
  if (m_current < 0 || m_current >= static_cast<int>(m_panels.size())) return;
  QResourcePanel* panel = m_panels[m_current];
  putIntoScrollArea(panel);
  panel->resize(m_scroll->size());
  panel->layoutTiles(0, 0);
  panel->move(0, 0);
  panel->show();
  panel->raise();
  updateScrollPolicy();
}

void QEffectPanelWrapper::loadResources(EffectType type) {
  DataCenterMgr& center = DataCenterMgr::instance();
  const std::vector<EffectCategory>* categories = center.subTabNames(type);
  // Returns before setLoaded, so isLoaded() stays false and the next switch or loader event tries
  // again.
  if (!categories || categories->empty()) return;
  QStringList titles;
  for (const EffectCategory& c : *categories) {
    titles << QString::fromStdWString(c.category_name);
    if (const std::vector<EffectInfo*>* list = center.effects(type, c.category_name))
      addCategoryPanel(list, c.category_id);
  }
  m_tab->setTitles(titles);
  m_tab->selectIndex(0);
  // Called by hand to place the new panels; null works only as long as the handler leaves its
  // event unread.
  resizeEvent(nullptr);
  setLoaded(true);
}

void QEffectPanelWrapper::reloadCategory(EffectType type, const std::wstring& categoryId) {
  QResourcePanel* panel = panelOf(categoryId);
  if (!panel) return;
  // The panel is refilled in place, so the pointers in m_panels and the scroll area stay valid. A
  // category without a panel does not get one here.
  panel->clearTiles();
  panel->setResources(DataCenterMgr::instance().effectsByCategoryId(type, categoryId));
  panel->layoutTiles(0, 0);
}

void QEffectPanelWrapper::updateResource(const std::wstring& categoryId, const std::wstring& uuid) {
  if (QResourcePanel* panel = panelOf(categoryId)) panel->refreshTileByUuid(uuid);
}

void QEffectPanelWrapper::resetSelection() {
  for (QResourcePanel* p : m_panels) p->selectFirstTile();
}

void QEffectPanelWrapper::selectIndex(int index) {
  if (m_panels.empty()) return;
  // index counts from 1 and tiles from 0, so 3 selects tile 2 of the first panel; the other panels
  // are left alone.
  m_panels.front()->selectTileAt(index - 1);
  if (m_current >= 0 && m_current < static_cast<int>(m_panels.size()))
    putIntoScrollArea(m_panels[m_current]);
  updateScrollPolicy();
  update();
}

void QEffectPanelWrapper::selectResource(const std::wstring& uuid) {
  for (QResourcePanel* p : m_panels) p->selectUuid(uuid);
}

void QEffectPanelWrapper::responseTabClick(QCustomizePushButton* button) {
  // Hidden before the checks, so a null button or a value without a panel leaves the area empty.
  for (QResourcePanel* p : m_panels) p->hide();
  if (!button) return;
  m_current = button->userValue();
  if (m_current < 0 || m_current >= static_cast<int>(m_panels.size())) return;
  QResourcePanel* panel = m_panels[m_current];
  putIntoScrollArea(panel);
  panel->layoutTiles(0, 0);
  panel->show();
  panel->raise();
  updateScrollPolicy();
}

void QEffectPanelWrapper::responseChildClicked(ResourceWndEvent event, void* data) {
  emit notifyEffectContainerOperation(event, data);
}

void QEffectPanelWrapper::customEvent(QEvent* event) {
  if (event->type() != gui_events::SELECT) return;
  auto* select = dynamic_cast<QSelectEvent*>(event);
  if (!select) return;
  // The event carries heap strings that the handler takes over. The text is copied, deleted and
  // set to null, so nobody finds a dangling pointer in the event; a null text becomes an empty
  // uuid.
  const std::wstring uuid = select->text ? *select->text : std::wstring();
  delete select->text;
  select->text = nullptr;
  // A click may reload panels; walk a copy.
  const std::vector<QResourcePanel*> panels = m_panels;
  for (QResourcePanel* p : panels) p->clickUuid(uuid);
}

void QEffectPanelWrapper::resizeEvent(QResizeEvent*) {
  m_tab->setGeometry(0, 10, width(), 29);
  m_tab->raise();
  // With the tabs 29 high and no header the area starts at 29 + 10 = 39; a header pushes it down
  // by its height.
  const int top = m_tab->height() + 10 + headerHeight();
  m_scroll->setGeometry(0, top, width(), height() - top);
  m_shade->setGeometry(0, m_scroll->height() - QResourcePanel::kBottomShadeHeight,
                       m_scroll->width(), QResourcePanel::kBottomShadeHeight);
  for (QResourcePanel* p : m_panels)
    if (!p->isHidden()) p->setGeometry(0, 0, width(), m_scroll->height());
  // Inside the panels' area, below any header (the transitions' line).
  moveLoadingLine(top + 11);
  updateScrollPolicy();
}

void QEffectPanelWrapper::showEvent(QShowEvent*) { updateScrollPolicy(); }

QEffectContainer::QEffectContainer(QWidget* parent) : QWidget(parent) {
  UiRegistry::instance().setEffectReceiver(this);
  m_side = new QLabel(this);
  m_side->setObjectName(QStringLiteral("label_QEffectContainer"));
  m_side->hide();
  m_tab = new QMainEffectTab(this);
  m_tab->setObjectName(QStringLiteral("tab_QEffectContainer"));
  connect(m_tab, &QMainEffectTab::notifyClicked, this, &QEffectContainer::responseTabClicked);
  // Each panel is made when first asked for: the first window shows the
  // panels of one feature only, and every panel made before it is shown
  // would be styled with it. Until a feature is set the themes are current.
  m_owners.assign(10, nullptr);
  m_holdEnd = new QTimer(this);
  m_holdEnd->setSingleShot(true);
  connect(m_holdEnd, &QTimer::timeout, this, &QEffectContainer::sayPackState);
  armHoldEnd();
}

void QEffectContainer::sayPackState() {
  for (QPanelOwnerWnd* made : m_owners)
    if (made) made->refreshLoadingLine();
  // Armed again because the end may have moved; once it is past, armHoldEnd stops the timer and
  // the cycle ends.
  armHoldEnd();
}

// An end of 0 or less, or one already past, leaves nothing to wait for. With 5000 ms left the
// timer runs 6000 ms. QTimer takes an int, so a wait beyond INT_MAX, almost 25 days, is cut short,
// and sayPackState arms the timer again for the rest.
void QEffectContainer::armHoldEnd() {
  const int64_t end_ms = effectPackHoldEndMs();
  const int64_t left_ms = end_ms - QDateTime::currentMSecsSinceEpoch();
  if (end_ms <= 0 || left_ms <= 0) {
    m_holdEnd->stop();
    return;
  }
  // Said again once the hold is over (a little after, so that the line
  // no longer names a time to wait for).
  m_holdEnd->start(static_cast<int>(std::min<int64_t>(left_ms + 1000, INT_MAX)));
}

QPanelOwnerWnd* QEffectContainer::makeOwner(int type) const {
  auto* self = const_cast<QEffectContainer*>(this);
  QPanelOwnerWnd* made = nullptr;
  switch (type) {
    case EffectTheme: made = new QThemePanelWrapper(self, EffectTheme); break;
    case EffectMusic: made = new QMusicPanel(self); break;
    case EffectSubtitle: made = new QSubtitlePanelWrapper(self, EffectSubtitle); break;
    case EffectAnimation: made = new QAnimationWrapper(self, EffectAnimation); break;
    case EffectSound: made = new QVoiceWrapper(self, EffectSound); break;
    case EffectDecoration: made = new QDecorationPanelWrapper(self, EffectDecoration); break;
    case EffectBorder: made = new QBorderPanelWrapper(self, EffectBorder); break;
    case EffectColor: made = new QFilterPanelWrapper(self, EffectColor); break;
    case EffectTransitions: made = new QTransitionsPanelWrapper(self, EffectTransitions); break;
    case EffectSize: made = new QSizePanelWrapper(self, EffectSize); break;
    default: return nullptr;
  }
  // An explicit hide keeps Qt from showing the panel together with the container; it appears when
  // it becomes the current one.
  made->hide();
  made->setGeometry(ownerGeometry());
  // setBoundaryTransitions only records the data while this panel does not exist, so a late panel
  // picks up those of the current feature here.
  if (auto* transitions = qobject_cast<QTransitionsPanelWrapper*>(made)) {
    const auto it = m_boundaries.find(m_feature);
    if (it != m_boundaries.end()) transitions->showBoundaries(it->second);
  }
  connect(made, &QPanelOwnerWnd::notifyEffectContainerOperation, self,
          &QEffectContainer::responseResourceWndOperation, Qt::DirectConnection);
  // The tabs stay above every panel, a late one too.
  m_tab->raise();
  return made;
}

// Up to mode 1 the tabs lie on top: 400x600 with a bar of 40 leaves 398x560 at 1, 40, one pixel
// free on either side. Above that they take a 77 wide column, leaving 323x600.
QRect QEffectContainer::ownerGeometry() const {
  if (m_mode <= 1) {
    const int h = m_tab->barHeight();
    return QRect(1, h, width() - 2, height() - h);
  }
  return QRect(77, 0, width() - 77, height());
}

QWidget* QEffectContainer::currentOwner() const {
  // Asking makes the theme panel and records it as current, but neither loads nor shows it.
  if (!m_currentOwner) m_currentOwner = owner(EffectTheme);
  return m_currentOwner;
}

QEffectContainer::~QEffectContainer() {
  // Another container may have registered since; its entry must stay.
  if (UiRegistry::instance().effectReceiver() == this)
    UiRegistry::instance().setEffectReceiver(nullptr);
}

// Makes the panel as a side effect. Code that must only reach panels already made, such as
// resetPanels and showBoundaries, reads m_owners instead.
QPanelOwnerWnd* QEffectContainer::owner(int type) const {
  if (type < 0 || type >= static_cast<int>(m_owners.size())) return nullptr;
  if (!m_owners[type]) m_owners[type] = makeOwner(type);
  return m_owners[type];
}

void QEffectContainer::setLayoutMode(int mode) {
  m_mode = mode;
  resizeEvent(nullptr);
}

void QEffectContainer::responseTabClicked(EffectType type, void*) {
  m_currentType = type;
  if (type >= 0) switchTo(type);
}

void QEffectContainer::switchTo(int type) {
  if (type > 9 || type < 0) return;
  QPanelOwnerWnd* target = owner(type);
  // Before any choice the themes are current (without being made for it).
  if (!m_currentOwner && type == EffectTheme) m_currentOwner = target;
  // The current panel is neither loaded nor shown again here. When applyFeature has hidden it, the
  // resizeEvent at the end of setFeature brings it back.
  if (target == m_currentOwner) return;
  if (target && !target->isLoaded()) target->loadResources(static_cast<EffectType>(type));
  if (m_currentOwner) m_currentOwner->hide();
  m_currentOwner = target;
  if (type == EffectSize) sizeOwner()->restoreAppliedSize();
  if (target) target->show();
  // On the stack, so receivers have to use it during the emission.
  TileReport report;
  report.kind = TileSubtitle;
  report.operation = TileLeftRelease;
  emit notifyContainerWrapper(ResourceRestart, &report);
}

void QEffectContainer::setFeature(int feature) {
  const bool changed = feature != m_feature;
  // Set first, because the size panel, the boundaries and applyFeature read m_feature. The size
  // panel is reset only on a real change, so repeating a feature leaves its state alone.
  m_feature = feature;
  if (changed) setSizeFeature();
  showBoundaries();
  applyFeature();
  resizeEvent(nullptr);
}

void QEffectContainer::applyFeature() {
  for (QPanelOwnerWnd* o : m_owners)
    if (o) o->hide();
  m_tab->setFeature(m_feature);
  auto fallBack = [this](int to) {
    // Unchecks the old tab while m_currentType still names it.
    m_tab->setTabChecked(m_currentType, false);
    m_currentType = to;
    switchTo(to);
    m_tab->setTabChecked(to, true);
  };
  const int t = m_currentType;
  // Each listed feature keeps the current type if it allows it and otherwise falls back to a fixed
  // one. Type 4 becomes 0 under feature 1, stays 4 under 2, becomes 9 under 3 and 4, and 1 under
  // 5.
  switch (m_feature) {
    case 1:
      if (t == 0 || t == 1 || (t >= 6 && t <= 9))
        switchTo(t);
      else
        fallBack(0);
      break;
    case 2:
      if (t == 8)
        fallBack(0);
      else
        switchTo(t);
      break;
    case 3:
    case 4:
      if (t == 9)
        switchTo(9);
      else
        fallBack(9);
      break;
    case 5:
      if (t == 8 || t == 9)
        switchTo(t);
      else
        fallBack(1);
      break;
    default: break;
  }
}

void QEffectContainer::resetPanels() {
  for (QPanelOwnerWnd* o : m_owners)
    if (o) o->resetSelection();
}

void QEffectContainer::responseResourceWndOperation(ResourceWndEvent event, void* data) {
  if (event == ResourceThemeRemoved) {
    auto* theme = static_cast<EffectInfo*>(data);
    // The type is checked before the cast below, which holds only for a theme. The removal ends
    // here: the categories of its border and colour are reloaded, and notifyContainerWrapper is
    // not emitted.
    if (!theme || theme->effect_type != EffectTheme) return;
    auto* t = static_cast<ThemeInfo*>(theme);
    DataCenterMgr& center = DataCenterMgr::instance();
    if (t->border != L"-1")
      if (EffectInfo* border = center.findByUuid(t->border))
        owner(EffectBorder)->reloadCategory(EffectBorder, border->category_id);
    if (t->color != L"-1")
      if (EffectInfo* color = center.findByUuid(t->color))
        owner(EffectColor)->reloadCategory(EffectColor, color->category_id);
    return;
  }
  emit notifyContainerWrapper(event, data);
}

QSizePanel* QEffectContainer::sizeOwner() const {
  // Holds only while the EffectSize slot contains a QSizePanel, as makeOwner puts there; callers
  // use the result without a null check.
  return static_cast<QSizePanel*>(owner(EffectSize));
}

void QEffectContainer::setSizeFeature() { sizeOwner()->resetPanel(m_feature); }

void QEffectContainer::setBoundaryTransitions(int feature, const BoundaryTransitions& boundaries) {
  // Kept for other features too; their entry is shown once setFeature makes them current.
  m_boundaries[feature] = boundaries;
  if (feature == m_feature) showBoundaries();
}

void QEffectContainer::showBoundaries() const {
  auto* transitions =
      static_cast<QTransitionsPanelWrapper*>(m_owners[static_cast<size_t>(EffectTransitions)]);
  if (!transitions) return;
  const auto it = m_boundaries.find(m_feature);
  // A feature without an entry gets an empty set, which replaces what the previous feature showed.
  transitions->showBoundaries(it != m_boundaries.end() ? it->second : BoundaryTransitions{});
}

void QEffectContainer::responseParent(EffectType type, void* data) {
  // The crop layer's box: left, top, right, bottom.
  if (type != EffectSize || !data) return;
  // data must point to four ints, of which the third is not passed on.
  const int* box = static_cast<const int*>(data);
  sizeOwner()->setCropBox(box[0], box[1], box[3]);
}

void QEffectContainer::customEvent(QEvent* event) {
  if (event->type() == gui_events::LOADED_CALLBACK) {
    auto* loaded = dynamic_cast<QLoadedCallBackEvent*>(event);
    if (!loaded) return;
    if (loaded->code == LoadedEventRelay::kPackStateCode) {
      sayPackState();
      return;
    }
    // Code 1 uses no category: the current type gets another chance to load, for instance after a
    // switch that found no data yet. Other panels load when they are switched to.
    if (loaded->code == 1) {
      QPanelOwnerWnd* o = owner(m_currentType);
      if (o && !o->isLoaded()) o->loadResources(static_cast<EffectType>(m_currentType));
      // A type that gave nothing says so, in every panel made so far.
      for (QPanelOwnerWnd* made : m_owners)
        if (made) made->refreshLoadingLine();
      return;
    }
    QPanelOwnerWnd* o = owner(loaded->type);
    if (!o) return;
    // Code 3 refreshes a single tile and does nothing without an effect; the codes left over
    // reload the whole category.
    if (loaded->code == 3) {
      if (loaded->effect) o->updateResource(loaded->category_id, loaded->effect->uuid);
    } else {
      o->reloadCategory(static_cast<EffectType>(loaded->type), loaded->category_id);
    }
    return;
  }
  if (event->type() == gui_events::SELECT_WITH_VALUE) {
    auto* select = dynamic_cast<QSelectEvent*>(event);
    if (!select) return;
    const std::wstring word = select->text ? *select->text : std::wstring();
    const std::wstring value = select->value ? *select->value : std::wstring();
    delete select->text;
    delete select->value;
    select->text = nullptr;
    select->value = nullptr;
    int type = -1;
    if (word == L"theme") type = EffectTheme;
    if (word == L"border") type = EffectBorder;
    if (word == L"color") type = EffectColor;
    if (word == L"music") type = EffectMusic;
    if (word == L"size") sizeOwner()->restoreFromEffectInfo(value);
    if (type >= 0) owner(type)->selectResource(value);
  }
}

void QEffectContainer::resizeEvent(QResizeEvent*) {
  if (m_mode <= 1) {
    m_side->hide();
    m_tab->setGeometry(0, 0, width(), m_tab->barHeight());
  } else {
    m_side->setGeometry(0, 0, 77, height());
    m_side->show();
    m_tab->setGeometry(0, 7, 77, height());
  }
  m_tab->raise();
  for (QPanelOwnerWnd* o : m_owners) {
    if (!o) continue;
    o->setGeometry(ownerGeometry());
    // Undoes the hiding in applyFeature for the current panel and keeps the others out of sight.
    o->setVisible(o == m_currentOwner);
  }
}

void QEffectContainer::showEvent(QShowEvent*) {
  // Shown before any feature chose a panel: the themes, as at the start.
  if (!m_currentOwner) currentOwner()->show();
}

// A QWidget subclass shows a style sheet background only if its own paintEvent draws it.
void QEffectContainer::paintEvent(QPaintEvent*) { paintStyledBackground(this); }
