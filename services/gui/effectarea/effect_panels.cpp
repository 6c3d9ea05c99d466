/*
 * Fills each effect panel with tiles built from the effect records it is given, skipping null
 * records and those not downloaded. Theme, border and filter panels share one template that places
 * the none tile ahead of the record tiles, while transitions need a record of their own behind
 * that tile. The transitions panel also watches tiles being added and removed, and sends the
 * resulting set of fade ids as one multimedia command. Overlay panels first translate a record
 * into an OverlayInfo, choosing the fields by the record's type. A null or empty list leaves a
 * panel as it was.
 */
#include "services/gui/effectarea/effect_panels.h"

#include <QFileInfo>

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

QString qtext(const std::wstring& text) { return QString::fromStdWString(text); }

// The effect pack's "none" picture; without a pack (a fresh data folder)
// the skin's own, so the none tile is never an invisible button.
QString noneLogo(const std::wstring& folder) {
  // The file is looked up at each call, so a pack that arrives later supplies the picture at the
  // next fill.
  const QString packed = qtext(AppFolders::effect_thumb_dir(folder, L"default") + L"/none.png");
  if (QFileInfo::exists(packed)) return packed;
  return skinFile(QStringLiteral("res/frame/effectpanel/none.png"));
}

void logCount(int type, const std::vector<EffectInfo*>* effects) {
  bo_log(2, "data center: add %d effect. count = %d\n", type,
         static_cast<int>(effects ? effects->size() : 0));
}

// Callers test this before touching the list: an empty list adds not even the none tile.
bool usable(const std::vector<EffectInfo*>* effects) { return effects && !effects->empty(); }

// The none tile, the record tiles, the mark on the none tile.
template <class Tile>
void fillWithNone(QResourcePanel* panel, const std::vector<EffectInfo*>* effects, int noneKind,
                  int code) {
  // The none tile carries a null record, so code that reads a tile's record must allow for that.
  // Theme, border and filter all take the picture from the border folder.
  panel->addConnectedTile(new QEffectResourceWnd(panel, noneLogo(L"border"), 0, noneKind, nullptr));
  for (EffectInfo* record : *effects) {
    if (!record || !record->downloaded) continue;
    panel->addConnectedTile(new Tile(panel, qtext(record->logo.path), code, record));
  }
  panel->markFirstTile();
}

}  // namespace

void QThemePanel::setResources(const std::vector<EffectInfo*>* effects) {
  if (!usable(effects)) return;
  logCount(EffectTheme, effects);
  fillWithNone<QThemeWnd>(this, effects, TileNoTheme, OverlayCodeTheme);
}

void QBorderPanel::setResources(const std::vector<EffectInfo*>* effects) {
  if (!usable(effects)) return;
  logCount(EffectBorder, effects);
  fillWithNone<QEffectBorder>(this, effects, TileNoBorder, OverlayCodeBorder);
  layoutTiles(0, 0);
}

void QFilterPanel::setResources(const std::vector<EffectInfo*>* effects) {
  if (!usable(effects)) return;
  logCount(EffectColor, effects);
  fillWithNone<QEffectFilterWnd>(this, effects, TileNoColourFilter, OverlayCodeFilterOrTransition);
  layoutTiles(0, 0);
}

QTransitionsPanel::QTransitionsPanel(QWidget* parent, const std::wstring& categoryId)
    : QResourcePanel(parent, categoryId, -1) {}

QTransitionsPanel::~QTransitionsPanel() = default;

void QTransitionsPanel::setResources(const std::vector<EffectInfo*>* effects) {
  if (!usable(effects)) return;
  logCount(EffectTransitions, effects);
  // Tiles of an earlier fill may still hold a raw pointer to the old record. Moving the unique_ptr
  // hands over ownership without moving the record, so that pointer stays valid; simply replacing
  // m_none would free it.
  if (m_none) m_oldNone.push_back(std::move(m_none));
  m_none = std::make_unique<TransitionInfo>();
  // Different from -2, the one id that addTile keeps out of the available set.
  m_none->fade_id = -1;
  m_none->name = L"无转场";
  addConnectedTile(new QEffectTransitonsWnd(this, noneLogo(L"transitions"), OverlayCodeNoTransition,
                                            m_none.get()));
  for (EffectInfo* record : *effects) {
    if (!record || !record->downloaded) continue;
    addConnectedTile(new QEffectTransitonsWnd(this, qtext(record->logo.path),
                                              OverlayCodeFilterOrTransition, record));
  }
  markFirstTile();
  layoutTiles(0, 0);
}

// The base class takes the tile first, then its fade id is recorded. The type is checked before
// the downcast, since the none tile of other panels has no record and only transition records
// carry a fade id.
void QTransitionsPanel::addTile(QResourceWndBase* tile) {
  QResourcePanel::addTile(tile);
  if (!tile || !tile->effectRecord() || tile->effectRecord()->effect_type != EffectTransitions)
    return;
  const int fade = static_cast<TransitionInfo*>(tile->effectRecord())->fade_id;
  // Such a transition gets its tile but is neither listed as available nor a reason to send.
  if (fade == -2) return;
  m_available.insert(fade);
  sendAvailable();
}

// The tile and its record are read after the base class has removed the tile, so both must outlive
// that call.
bool QTransitionsPanel::removeTile(QResourceWndBase* tile) {
  const bool removed = QResourcePanel::removeTile(tile);
  if (removed && tile->effectRecord() && tile->effectRecord()->effect_type == EffectTransitions) {
    const int fade = static_cast<TransitionInfo*>(tile->effectRecord())->fade_id;
    // An id that was not in the set, such as -2, erases nothing and so sends nothing.
    if (m_available.erase(fade) > 0) sendAvailable();
  }
  return removed;
}

// Sends the whole set, not the change. With 7 and 3 in the set, fade_list gets the elements "3"
// and "7" in that order, as text; an empty set sends the item without elements.
void QTransitionsPanel::sendAvailable() {
  GuiMultimediaCommand command("multimedia.set_available_transitions");
  command.addItem(L"fade_list");
  for (int fade : m_available) {
    boost::property_tree::wptree element;
    bo::common::json_put_wstring(element, L"fade_id", std::to_wstring(fade));
    command.appendToLastItem(element);
  }
  command.send();
}

// Two types are at work here: m_type is the panel's and decides name and secondValue, while the
// record's effect_type decides which structure it is cast to. The record must not be null.
OverlayInfo QOverlayPanel::overlayOf(const EffectInfo* record) const {
  OverlayInfo o;
  o.effectCode = m_code;
  o.limit = record->limit;
  o.uuid = qtext(record->uuid);
  o.logoFile = qtext(record->logo.path);
  o.name = m_type == EffectDecoration ? qtext(record->name) : qtext(record->logo.path);
  switch (record->effect_type) {
    case EffectSubtitle: {
      auto* s = static_cast<const SubtitleInfo*>(record);
      o.duration = s->duration;
      o.overlayWidth = s->overlay_w;
      // secondValue depends on the type: the font size for a subtitle, the overlay width in an
      // animation panel, 0 in a decoration panel.
      o.secondValue = s->font_size;
      o.text = qtext(s->text);
      o.overlayFile = qtext(s->overlay.path);
      o.fontFile = qtext(s->font.path);
      o.fontColor = qtext(s->font_color);
      break;
    }
    // Both types use the AnimationInfo layout, so one cast serves them.
    case EffectAnimation:
    case EffectDecoration: {
      auto* a = static_cast<const AnimationInfo*>(record);
      o.duration = a->duration;
      o.overlayWidth = a->overlay_w;
      o.secondValue = m_type == EffectAnimation ? a->overlay_w : 0;
      o.overlayFile = qtext(a->overlay.path);
      break;
    }
    case EffectSound: {
      auto* s = static_cast<const SoundInfo*>(record);
      o.duration = s->duration;
      o.overlayWidth = s->overlay_w;
      o.overlayFile = qtext(s->overlay.path);
      break;
    }
    default: break;
  }
  return o;
}

// These panels have no none tile, so the mark is requested with the first matching record in
// front.
void QOverlayPanel::setResources(const std::vector<EffectInfo*>* effects) {
  if (!usable(effects)) return;
  if (m_type != EffectDecoration) logCount(m_type, effects);
  for (EffectInfo* record : *effects) {
    // The type test keeps records of another type out of the panel, so overlayOf casts to the
    // structure that belongs to the panel's own type.
    if (!record || !record->downloaded || record->effect_type != m_type) continue;
    addConnectedTile(new QEffectSubtitleWnd(this, overlayOf(record), m_kind, record));
  }
  markFirstTile();
}
