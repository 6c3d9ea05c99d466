/*
 * Turns the strip's stored boundary transitions into one line of text above the tiles and a frame
 * around the matching tile. The boundaries arrive through showBoundaries and are kept, so that
 * loading, reloading, resizing and resetting can all rebuild the display from the same copy in
 * refresh. Names are looked up in the loaded tiles, which is why the load overrides call the base
 * class first and refresh afterwards.
 */
#include "services/gui/effectarea/qtransitions_panel_wrapper.h"

#include <QFontMetrics>
#include <QLabel>

#include "services/gui/effectarea/effect_panels.h"
#include "services/gui/effectarea/effect_tabs.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"

namespace {

constexpr int kLineTop = 40;
constexpr int kLineHeight = 36;
constexpr int kLineMargin = 12;

// The effect_type check is what makes the static_cast valid; a null tile, a missing record or
// another effect type gives null.
const TransitionInfo* transitionOf(const QResourceWndBase* tile) {
  const EffectInfo* record = tile ? tile->effectRecord() : nullptr;
  return record && record->effect_type == EffectTransitions
             ? static_cast<const TransitionInfo*>(record)
             : nullptr;
}

// Cuts text to what two lines of the label hold.
QString twoLines(const QLabel& label, const QString& text) {
  const QFontMetrics metrics(label.font());
  // With a 200 px label and 24 px for the two ellipses, 376 px are left for text. A label too
  // narrow to leave any room gets the text whole, since cutting would remove all of it.
  const int room = 2 * label.width() - metrics.horizontalAdvance(QStringLiteral("……"));
  if (metrics.horizontalAdvance(text) <= room || room <= 0) return text;
  QString cut = text;
  while (!cut.isEmpty() && metrics.horizontalAdvance(cut) > room) cut.chop(1);
  return cut + QStringLiteral("…");
}

}  // namespace

QTransitionsPanelWrapper::QTransitionsPanelWrapper(QWidget* parent, EffectType type)
    : QEffectPanelWrapper(parent, type), m_line(new QLabel(this)) {
  m_line->setObjectName(QStringLiteral("boundaries_QTransitionsPanelWrapper"));
  m_line->setWordWrap(true);
  m_line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_line->setStyleSheet(QStringLiteral("color: rgb(102, 102, 102); font-size: 12px;"));
}

QResourcePanel* QTransitionsPanelWrapper::makePanel(const std::wstring& categoryId) {
  return new QTransitionsPanel(this, categoryId);
}

int QTransitionsPanelWrapper::headerHeight() const { return kLineHeight; }

void QTransitionsPanelWrapper::resizeEvent(QResizeEvent* event) {
  QEffectPanelWrapper::resizeEvent(event);
  m_line->setGeometry(kLineMargin, kLineTop, width() - 2 * kLineMargin, kLineHeight);
  m_line->raise();
  // The cut of the text depends on the label's width, so it is redone after setGeometry.
  refresh();
}

void QTransitionsPanelWrapper::loadResources(EffectType type) {
  QEffectPanelWrapper::loadResources(type);
  refresh();
}

void QTransitionsPanelWrapper::reloadCategory(EffectType type, const std::wstring& categoryId) {
  QEffectPanelWrapper::reloadCategory(type, categoryId);
  refresh();
}

// The frame is derived from the boundaries again, not cleared, so a marked boundary keeps its tile
// framed.
void QTransitionsPanelWrapper::resetSelection() { refresh(); }

void QTransitionsPanelWrapper::showBoundaries(const BoundaryTransitions& boundaries) {
  m_boundaries = boundaries;
  refresh();
}

// Any negative id means no transition. The first tile with the id supplies the name; an id no tile
// has, say 7, becomes "转场7".
QString QTransitionsPanelWrapper::transitionName(int fadeId) const {
  if (fadeId < 0) return QStringLiteral("无转场");
  for (const QResourcePanel* panel : panels())
    for (const QResourceWndBase* tile : panel->tiles())
      if (const TransitionInfo* t = transitionOf(tile); t && t->fade_id == fadeId)
        return QString::fromStdWString(t->name);
  return QStringLiteral("转场%1").arg(fadeId);
}

void QTransitionsPanelWrapper::refresh() {
  const QList<int>& fades = m_boundaries.fadeIds;
  // An index outside the list counts as unmarked: with three fades, 3 becomes -1.
  const int marked =
      m_boundaries.marked >= 0 && m_boundaries.marked < fades.size() ? m_boundaries.marked : -1;
  QStringList each;
  for (int i = 0; i < fades.size(); ++i)
    each << QStringLiteral("第%1处：%2").arg(i + 1).arg(transitionName(fades[i]));
  m_text.clear();
  if (marked >= 0) {
    // Positions are shown from 1, so marked 0 reads "第1处".
    m_text =
        QStringLiteral("所选第%1处转场：%2").arg(marked + 1).arg(transitionName(fades[marked]));
  } else if (!fades.isEmpty()) {
    QStringList listed;
    for (int i = 0; i < fades.size(); ++i)
      listed << QStringLiteral("%1 %2").arg(i + 1).arg(transitionName(fades[i]));
    m_text = QStringLiteral("各处转场：") + listed.join(QStringLiteral("、"));
  }
  m_line->setText(twoLines(*m_line, m_text));
  m_line->setToolTip(each.join('\n'));
  // Until the transitions are loaded the line would name none of them.
  m_line->setVisible(isLoaded());

  // The marked boundary's tile is framed, on its own tab and page; no tile
  // is framed while no boundary is marked.
  QResourcePanel* holder = nullptr;
  int at = -1;
  int holderIndex = -1;
  const std::vector<QResourcePanel*>& all = panels();
  // The loop runs on after a match because old marks on later tiles must still be cleared; testing
  // holder keeps the first match.
  for (size_t p = 0; p < all.size(); ++p) {
    const QList<QResourceWndBase*>& tiles = all[p]->tiles();
    for (int i = 0; i < tiles.size(); ++i) {
      const TransitionInfo* t = transitionOf(tiles[i]);
      if (tiles[i]->isSelectedMark()) {
        tiles[i]->setSelectedMark(false);
        tiles[i]->update();
      }
      if (marked >= 0 && !holder && t && t->fade_id == fades[marked]) {
        holder = all[p];
        at = i;
        holderIndex = static_cast<int>(p);
      }
    }
  }
  if (!holder) return;
  // The tab is switched before the tile is selected and scrolled into view.
  if (holderIndex != currentIndex()) subTab()->selectIndex(holderIndex);
  holder->selectTileAt(at);
  if (QResourceWndBase* tile = holder->tileAt(at)) scrollArea()->ensureWidgetVisible(tile);
}
