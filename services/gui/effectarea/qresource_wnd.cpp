/*
 * Paints effect tiles and turns the mouse steps on them into reports for the panel. A tile starts
 * its logo load when it is built and repaints when the picture arrives, so it can be drawn before
 * it has a logo. The mouse handlers go through report(), which fills a TileReport and emits it;
 * border and colour tiles send their engine request first on a left release and report afterwards.
 * Painting reads the hover and selection marks that the mouse handlers and the panel set. A tile
 * may have no record, and the code that reads the record checks for that.
 */
#include "services/gui/effectarea/qresource_wnd.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/effect_types.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/widgets/bounded_picture.h"
#include "services/gui/widgets/picture_load.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

QString qtext(const std::wstring& text) { return QString::fromStdWString(text); }

// The square a tile's logo is drawn in.
const QSize kLogoBox(80, 80);

// paintEvent() gives tiles of these types no lasting selection frame; they still show the hover
// frame.
bool isOverlayType(int type) {
  return type == EffectSubtitle || type == EffectAnimation || type == EffectSound ||
         type == EffectDecoration;
}

// Sends a border or colour request and logs a refusal with the uuid.
void sendEffect(GuiMultimediaCommand& command, const std::wstring& uuid) {
  // Only the exact answer "error" is logged. The caller gets no result, so the tile reports its
  // release to the panel even after a refusal.
  const std::wstring answer = command.send();
  if (answer == L"error")
    bo_log(2, "[effect] %s refused for uuid %s\n", command.name().c_str(),
           bo::common::to_utf8_string(uuid).c_str());
}

}  // namespace

QResourceWndBase::QResourceWndBase(QWidget* parent, const QString& logoPath, int kind,
                                   EffectInfo* record)
    : QWidget(parent), m_kind(kind), m_record(record) {
  loadLogo(logoPath);
}

QResourceWndBase::~QResourceWndBase() = default;

std::wstring QResourceWndBase::effectUuidText() const {
  return m_record ? m_record->uuid : std::wstring();
}

// Without a record or a logo path this returns before loadLogo(), because an empty path there
// would also abandon a load still running.
void QResourceWndBase::reloadLogo() {
  if (!m_record || m_record->logo.path.empty()) return;
  loadLogo(qtext(m_record->logo.path));
}

// The old picture stays on show until the new one arrives, since m_logo changes only in the
// callback. An empty path stops the running load and leaves m_logo as it is.
void QResourceWndBase::loadLogo(const QString& path) {
  // An earlier load still running is abandoned: the newer file counts.
  delete m_logoLoad;
  m_logoLoad = nullptr;
  if (path.isEmpty()) return;
  m_logoLoad = new PictureLoad(path, kLogoBox, this);
  // The tile is the connection's context, so Qt drops the callback with the tile. A refused
  // picture is replaced by a placeholder of the same box, and m_logo is set before logoLoaded() so
  // that receivers can read logo() at once.
  connect(m_logoLoad, &PictureLoad::loaded, this, [this](const BoundedPicture& picture) {
    m_logo =
        picture.refused ? boundedPicturePlaceholder(kLogoBox) : QPixmap::fromImage(picture.image);
    update();
    emit logoLoaded();
  });
}

void QResourceWndBase::setPointingHandCursor(QWidget* widget) {
  if (widget) widget->setCursor(Qt::PointingHandCursor);
}

void QResourceWndBase::processDelayOperation() {
  m_hovered = false;
  update();
  if (m_delayTimer) {
    m_delayTimer->stop();
    m_delayTimer->deleteLater();
    m_delayTimer = nullptr;
  }
}

// In this file only baseRelease() passes selects as true; presses, moves and the releases of
// transition and subtitle tiles pass false.
void QResourceWndBase::report(int operation, bool selects) {
  TileReport report;
  report.selects = selects;
  report.kind = m_kind;
  report.operation = operation;
  report.tile = this;
  emit notifyEffectPanelOperation(this, &report);
}

// QWidget's handler is not called: it would ignore the event, and Qt would then offer the press to
// the parent as well.
void QResourceWndBase::mousePressEvent(QMouseEvent* event) {
  report(event->button() == Qt::LeftButton ? TileLeftPress : TileOtherPress, false);
}

// The border and colour tiles call this last, so their request has been answered by the time the
// panel hears of the release.
void QResourceWndBase::baseRelease(QMouseEvent* event) {
  report(event->button() == Qt::LeftButton ? TileLeftRelease : TileOtherRelease, true);
}

void QResourceWndBase::mouseReleaseEvent(QMouseEvent* event) { baseRelease(event); }

void QResourceWndBase::mouseMoveEvent(QMouseEvent* event) {
  report(event->button() == Qt::LeftButton ? TileLeftDrag : TileMove, false);
}

void QResourceWndBase::enterEvent(QEvent*) {
  m_hovered = true;
  setPointingHandCursor(this);
  update();
}

void QResourceWndBase::leaveEvent(QEvent*) {
  m_hovered = false;
  setCursor(Qt::ArrowCursor);
  update();
}

// Hover wins over selection, so at most one frame is drawn. The logo fills a square 4 pixels
// narrower than the tile: a tile 84 wide draws it 80 by 80, the size of kLogoBox. The caption goes
// last, in a 15 pixel strip from y 90, shortened with dots when it is wider than the tile.
void QResourceWndBase::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
  if (!m_logo.isNull()) {
    const int side = width() - 4;
    painter.drawPixmap(QRect(2, 2, side, side), m_logo);
  }
  if (m_hovered) {
    painter.setPen(QPen(QColor(0, 132, 255, 255), 2));
    painter.drawRect(1, 1, 80, 80);
  } else if (m_selected && m_record && !isOverlayType(m_record->effect_type)) {
    painter.setPen(QPen(QColor(0, 132, 255, 165), 2));
    painter.drawRect(1, 1, 80, 80);
  }
  const QString words = caption();
  if (!words.isEmpty()) {
    painter.setPen(QColor(102, 102, 102));
    painter.drawText(QRect(0, 90, width(), 15), Qt::AlignCenter,
                     fontMetrics().elidedText(words, Qt::ElideRight, width()));
  }
}

QString QResourceWndBase::caption() const { return m_record ? qtext(m_record->name) : QString(); }

// The limit and uuid are copied from the record here, while caption() and effectUuidText() read
// the record each time. Without a record m_overlay keeps its defaults and no corner mark is
// loaded.
QEffectResourceWnd::QEffectResourceWnd(QWidget* parent, const QString& logoPath, int effectCode,
                                       int kind, EffectInfo* record)
    : QResourceWndBase(parent, logoPath, kind, record) {
  if (!record) return;
  m_overlay.text = qtext(record->logo.path);
  m_overlay.uuid = qtext(record->uuid);
  m_overlay.limit = record->limit;
  m_overlay.effectCode = effectCode;
  setCornerMark(record->limit);
}

// The tooltip shows a subtitle's full text, which the caption may have to shorten.
QEffectResourceWnd::QEffectResourceWnd(QWidget* parent, const OverlayInfo& overlay, int kind,
                                       EffectInfo* record)
    : QResourceWndBase(parent, overlay.logoFile, kind, record), m_overlay(overlay) {
  setCornerMark(overlay.limit);
  if (kind == TileSubtitle) setToolTip(overlay.text);
}

// The record's name comes first; the overlay text stands in only for a subtitle tile whose name is
// empty. The base paintEvent() reaches this through the virtual call.
QString QEffectResourceWnd::caption() const {
  const QString name = QResourceWndBase::caption();
  return name.isEmpty() && kind() == TileSubtitle ? m_overlay.text : name;
}

// A single read() takes the first frame of the GIF, so the mark does not move. If the limit is not
// 1 or the picture cannot be read, m_corner stays null and paintEvent() draws no mark.
void QEffectResourceWnd::setCornerMark(int limit) {
  if (limit != 1) return;
  QImageReader reader(skinFile(QString::fromLatin1(kCornerMarkLogin)));
  const QImage first = reader.read();
  if (!first.isNull()) m_corner = QPixmap::fromImage(first);
}

void QEffectResourceWnd::mousePressEvent(QMouseEvent* event) {
  QResourceWndBase::mousePressEvent(event);
}

// During a move Qt gives the held buttons in buttons(), while button() is NoButton; the mask
// therefore tells a left drag from a plain move even when other buttons are down too.
void QEffectResourceWnd::mouseMoveEvent(QMouseEvent* event) {
  report((event->buttons() & Qt::LeftButton) ? TileLeftDrag : TileMove, false);
}

// The base paints first, so the mark lies on top of the logo and the frame.
void QEffectResourceWnd::paintEvent(QPaintEvent* event) {
  QResourceWndBase::paintEvent(event);
  if (m_corner.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(2, 2, m_corner);
}

// The record is cast to BorderInfo only when its type says it is a border. With another type the
// request still carries the uuid but no file name, and without a record the uuid is sent as "-1".
// Other buttons skip the request and are only reported.
void QEffectBorder::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    GuiMultimediaCommand command("multimedia.set_effects");
    auto* record = static_cast<BorderInfo*>(
        effectRecord() && effectRecord()->effect_type == EffectBorder ? effectRecord() : nullptr);
    bo::common::json_put_wstring(command.payload, L"global", L"1");
    bo::common::json_put_wstring(command.payload, L"effect_name", L"border");
    bo::common::json_put_wstring(command.payload, L"uuid",
                                 effectRecord() ? effectRecord()->uuid : L"-1");
    if (record) bo::common::json_put_wstring(command.payload, L"file_name", record->file.path);
    sendEffect(command, effectRecord() ? effectRecord()->uuid : L"-1");
  }
  baseRelease(event);
}

// Works as the border tile does, with EffectColor guarding the cast to FilterInfo: the filter
// string and file name go along only when the record has that type.
void QEffectFilterWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    GuiMultimediaCommand command("multimedia.set_effects");
    auto* record = static_cast<FilterInfo*>(
        effectRecord() && effectRecord()->effect_type == EffectColor ? effectRecord() : nullptr);
    bo::common::json_put_wstring(command.payload, L"global", L"1");
    bo::common::json_put_wstring(command.payload, L"effect_name", L"color");
    bo::common::json_put_wstring(command.payload, L"uuid",
                                 effectRecord() ? effectRecord()->uuid : L"-1");
    if (record) {
      // The engine checks the chain itself and refuses unsafe ones.
      bo::common::json_put_wstring(command.payload, L"filter_str", record->filter_str);
      bo::common::json_put_wstring(command.payload, L"file_name", record->file.path);
    }
    sendEffect(command, effectRecord() ? effectRecord()->uuid : L"-1");
  }
  baseRelease(event);
}

void QEffectTransitonsWnd::mousePressEvent(QMouseEvent* event) {
  bo_log(1, "[INFO][QEffectTransitonsWnd::mousePressEvent]in\n");
  QEffectResourceWnd::mousePressEvent(event);
  bo_log(1, "[INFO][QEffectTransitonsWnd::mousePressEvent]end\n");
}

// Does not use baseRelease(), which would report the release as a selection.
void QEffectTransitonsWnd::mouseReleaseEvent(QMouseEvent* event) {
  report(event->button() == Qt::LeftButton ? TileLeftRelease : TileOtherRelease, false);
}

void QEffectSubtitleWnd::mouseReleaseEvent(QMouseEvent* event) {
  report(event->button() == Qt::LeftButton ? TileLeftRelease : TileOtherRelease, false);
}
