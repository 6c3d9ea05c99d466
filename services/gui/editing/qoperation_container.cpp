/*
 * Routes commands, notices and input to the current one of five stacked edit containers and
 * decides when another may take its place. A change takes two calls: switchFeature asks the user,
 * clears or hands over the material and records the requested feature, then setCurrentFeature
 * swaps the visible container and records the shown one. Clip-adding notices drive a loading
 * window on the side; from another thread they are posted as events, so widgets are touched on the
 * UI thread alone.
 */
#include "services/gui/editing/qoperation_container.h"

#include <cstring>

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "common/text/text_convert.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/qprogress_wnd.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

constexpr const char* kAddClipState = "gui.operationcontainer.add_clip_state";

// Doubles as the bounds check before m_stack is indexed with feature - 1.
bool isEditing(int feature) { return feature >= 1 && feature <= 5; }

QString featureName(int feature) {
  switch (feature) {
    case 1: return QStringLiteral("图片MV");
    case 2: return QStringLiteral("美化视频");
    case 3: return QStringLiteral("剪切视频");
    case 4: return QStringLiteral("拼接视频");
    case 5: return QStringLiteral("拼接剪切");
    default: return QString();
  }
}

// How long the loading window waits for the engine's next report before it
// gives up on a request that never reports.
int g_loadingWatchMs = 30000;

}  // namespace

void QOperationContainer::setLoadingWatchMs(int ms) { g_loadingWatchMs = ms > 0 ? ms : 30000; }

// The order of m_stack is the feature number minus one (1 photo, 2 embellish, 3 cut, 4 join, 5
// cut-join), not the order of the members. container() indexes by it and activeFeatureType()
// searches in it, so an entry in the wrong place would give the wrong screen.
QOperationContainer::QOperationContainer(QWidget* parent)
    : QWidget(parent),
      m_photo(this),
      m_join(this),
      m_cut(this),
      m_cutJoin(this),
      m_embellish(this),
      m_currentContainer(&m_photo),
      m_stack{&m_photo, &m_embellish, &m_cut, &m_join, &m_cutJoin} {
  for (QContainer* c : m_stack) {
    connect(c, &QContainer::notifyOperationContainer, this,
            &QOperationContainer::responseContainerCmd);
    c->hide();
  }
}

QOperationContainer::~QOperationContainer() { delete m_loadingDialog; }

QContainer* QOperationContainer::container(int feature) const {
  return isEditing(feature) ? m_stack[static_cast<std::size_t>(feature - 1)] : nullptr;
}

int QOperationContainer::activeFeatureType() const {
  for (QContainer* c : m_stack)
    if (c->totalLength() > 0) return c->featureType();
  return 10;
}

// From 1 or 5 to 2 is judged by the requested feature, the way back from 2 by the shown one. A
// requested 1 with target 2 gives 20; a shown 2 with target 3 gives 0.
int QOperationContainer::jumpKind(int target) const {
  if ((m_requestedFeature == 1 || m_requestedFeature == 5) && target == 2) return 20;
  if (m_shownFeature == 2 && (target == 1 || target == 5)) return 20;
  return 0;
}

// False means that the current container refused to be left. A declined clearing question still
// returns true, with the requested feature set back to the one holding material, so the result
// alone does not tell which feature was chosen.
bool QOperationContainer::switchFeature(int target) {
  if (!isEditing(target)) {
    m_requestedFeature = target;
    return true;
  }
  const int active = activeFeatureType();
  // The target already holds the material, so there is nothing to ask, hand over or clear.
  if (target == active) {
    m_requestedFeature = target;
    return true;
  }
  if (!isEditing(m_shownFeature) && active != 10) {
    // Back from another page while some feature holds material.
    const QString question =
        featureName(active) + QStringLiteral("模块 正处于编辑状态，是否需要清空？");
    if (WarningWnd::askWarning(this, question, true, false, QString()) == 1) {
      m_requestedFeature = target;
      resetCurrentContainer();
      emit notifyClientCmd(GuiCmdReset, nullptr);
    } else {
      m_requestedFeature = activeFeatureType();
    }
    return true;
  }
  if (!m_currentContainer.load()->canLeave()) return false;
  // The hand-over comes before the reset, which clears the container it starts from.
  // m_requestedFeature must still name the old feature here, as both jumpKind and jumpToOtherMode
  // read it.
  if (jumpKind(target) == 20 && m_currentContainer.load()->jumpState() == 20)
    jumpToOtherMode(m_requestedFeature, target);
  m_requestedFeature = target;
  resetCurrentContainer();
  return true;
}

// An index outside 1 to 5 changes just the shown number; the last container stays current and
// keeps receiving notices.
bool QOperationContainer::setCurrentFeature(int index) {
  if (isEditing(index)) {
    QContainer* previous = m_currentContainer.load();
    QContainer* next = container(index);
    m_currentContainer = next;
    next->raise();
    next->show();
    if (previous->jumpState() == 20) {
      m_jumpedFlag = true;
      // m_shownFeature still names the feature being left; it is updated at the end of the method
      // for this reason.
      next->setJumpSource(m_shownFeature);
      getJumpedClipData(index);
      postJumpedEffects(getJumpedEffectData(index));
    } else {
      next->setJumpSource(0);
    }
    previous->setJumpState(0);
    // Hidden after the new one is up, so the band is not empty in between.
    for (QContainer* c : m_stack)
      if (c != next) c->hide();
  }
  m_shownFeature = index;
  return true;
}

// Turns the entries of effect_info into selection events for the window's effectContainer object.
// A "size" entry carries the whole answer as its value, the others their uuid. Without a readable
// answer or a receiver nothing is posted.
void QOperationContainer::postJumpedEffects(const std::wstring& answer) {
  bo::common::Json_Document document;
  if (!document.parse(answer) || !document.select(L"effect_info")) return;
  QWidget* frame = window();
  QObject* receiver =
      frame ? frame->findChild<QObject*>(QStringLiteral("effectContainer")) : nullptr;
  if (!receiver) return;
  do {
    const std::wstring name = document.item_string(L"effect_name");
    const std::wstring value = name == L"size" ? answer : document.item_string(L"uuid");
    // Delivery waits for the event loop, when the local strings are gone; hence the heap copies.
    // Qt owns the posted event.
    QCoreApplication::postEvent(
        receiver, new QSelectEvent(gui_events::SELECT_WITH_VALUE, new std::wstring(name),
                                   new std::wstring(value)));
  } while (document.next());
}

void QOperationContainer::addFiles(const QStringList& paths) {
  m_currentContainer.load()->addPaths(paths);
}

void QOperationContainer::relayPlayWindowCmd(GuiCmd cmd, void* data) {
  if (cmd == GuiCmdThemeClip) {
    if (data)
      QContainer::postNotice(*static_cast<const NoticeText*>(data), m_currentContainer.load());
    return;
  }
  m_currentContainer.load()->onContainerCmd(cmd, data);
}

void QOperationContainer::resetRequestedContainer() {
  if (QContainer* c = container(m_requestedFeature)) c->resetContent();
}

void QOperationContainer::resetCurrentContainer() { m_currentContainer.load()->resetContent(); }

bool QOperationContainer::keyOperation(int key) {
  return m_currentContainer.load()->keyOperation(key);
}

bool QOperationContainer::deleteByKey() { return m_currentContainer.load()->deleteByKey(); }

void QOperationContainer::updateScrollBarOfPhotoStrip() {
  if (m_shownFeature == 1) m_currentContainer.load()->updateScrollBar();
}

// ----- notices -----

void QOperationContainer::handleHostMessage(void* p1, void* reply, const char* name,
                                            const wchar_t* payload) {
  if (name && payload && std::strcmp(name, kAddClipState) == 0) {
    if (processLoadingResource(payload)) return;
    // The final notice closes the loading window even when the engine's
    // last progress report did not come.
    if (QThread::currentThread() == thread()) {
      endLoading();
    } else {
      // 100 makes applyProgress close the window, and does nothing when none is open.
      auto* done = new QGuiEvent(EditingText, nullptr);
      done->extra = 100;
      QCoreApplication::postEvent(this, done);
    }
  }
  m_currentContainer.load()->handleHostMessage(p1, reply, name, payload);
}

// True for a progress notice (state 0), which then goes no further. Anything else, an unreadable
// payload included, returns false, and handleHostMessage closes the window and passes the notice
// on.
bool QOperationContainer::processLoadingResource(const wchar_t* payload) {
  bo_log(bo::common::LM_DEBUG, "[INFO][QOperationContainer::processLoadingResource]%s\n",
         bo::common::to_utf8_string(payload).c_str());
  bo::common::Json_Document document;
  if (!document.parse(payload) || document.get_string(L"state") != L"0") return false;
  const int progress = static_cast<int>(bo::common::json_node_get_double(L"progress", document));
  if (QThread::currentThread() == thread()) {
    // Nested in the request on the UI thread: the window is brought up to
    // date and painted here, without running the event loop.
    applyProgress(progress);
  } else {
    auto* event = new QGuiEvent(EditingText, nullptr);
    event->extra = progress;
    QCoreApplication::postEvent(this, event);
  }
  return true;
}

void QOperationContainer::beginLoading() {
  if (m_loadingDialog) return;
  m_loadingDialog = new QProgressWnd(this, true, 100, false);
  m_loadingDialog->setText(QStringLiteral("正在加载过程中..."));
  m_loadingDialog->setWindowModality(Qt::ApplicationModal);
  centreOverDialogAnchor(m_loadingDialog);
  m_loadingDialog->show();
  // Painted at once, because a long addition on this thread keeps the event loop from doing it.
  m_loadingDialog->repaint();
  // A child of the dialog, so it stops and goes with it.
  auto* watch = new QTimer(m_loadingDialog);
  watch->setObjectName("loadingWatch");
  watch->setSingleShot(true);
  connect(watch, &QTimer::timeout, this, [this] {
    bo_log(bo::common::LM_INFO, "QOperationContainer: no loading report came; the window closes\n");
    endLoading();
  });
  watch->start(g_loadingWatchMs);
}

void QOperationContainer::applyProgress(int progress) {
  if (!m_loadingDialog) {
    // A late final report must not open a window just to close it.
    if (progress >= 100) return;
    beginLoading();
  }
  // A report restarts the wait, so the limit applies to the silence between reports and not to the
  // whole addition.
  if (auto* watch = m_loadingDialog->findChild<QTimer*>("loadingWatch"))
    watch->start(g_loadingWatchMs);
  m_loadingDialog->updateProgress(progress);
  if (progress >= 100) {
    endLoading();
    return;
  }
  m_loadingDialog->repaint();
}

void QOperationContainer::endLoading() {
  if (!m_loadingDialog) return;
  QProgressWnd* dialog = m_loadingDialog;
  m_loadingDialog = nullptr;
  dialog->hide();
  // Deleted later, because the call may come from the timeout of the watch timer, which is the
  // dialog's own child.
  dialog->deleteLater();
}

void QOperationContainer::customEvent(QEvent* event) {
  if (event->type() != gui_events::GUI) return;
  applyProgress(static_cast<QGuiEvent*>(event)->extra);
}

// ----- commands and input -----

void QOperationContainer::responseContainerCmd(GuiCmd cmd, void* data) {
  // Opened before the client hears of the addition, so the window is up when the work begins.
  if (cmd == GuiCmdBeforeAdd) beginLoading();
  emit notifyClientCmd(cmd, data);
}

void QOperationContainer::responseMaskWnd(QList<QUrl>& urls) {
  if (!isEditing(m_requestedFeature)) return;
  m_currentContainer.load()->dropUrls(urls);
}

void QOperationContainer::clickArrow() {
  m_photo.clickSizeChange();
  m_arrowFlag = !m_arrowFlag;
  // The flag flips per click, so the first, third and fifth clicks are counted and those between
  // are not.
  if (m_arrowFlag) bo::common::CStat::instance().increase("mev-gui-tmp-image-mv", 5);
}

void QOperationContainer::resizeEvent(QResizeEvent*) {
  // Moved down by one pixel to leave the top row to the line drawn in paintEvent.
  for (QContainer* c : m_stack) c->setGeometry(0, 1, width(), height());
}

void QOperationContainer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QColor(196, 196, 196));
  painter.drawLine(0, 0, width(), 1);
}
