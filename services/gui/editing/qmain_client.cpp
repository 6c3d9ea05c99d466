/*
 * Joins the play window, the operation container, two save controllers, the save-completed window
 * and the start page, and routes commands between them. Host notices are handed down to the play
 * window, the controllers and the container; their commands come back as signals and are handled
 * here, passed to the other side or raised to the frame. A feature switch settles the container
 * first, then the play window, then the start page, which depends on whether the current container
 * holds material. A finished save opens the save-completed window, whose buttons can reset the
 * project and carry saved files into another feature.
 */
#include "services/gui/editing/qmain_client.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEasingCurve>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextEdit>

#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/show_in_folder.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qmusic_panel.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/virtual_key.h"

namespace {

constexpr int kBand = 214;

// Shared by all clients. Atomic because the notifying thread reads it while another thread may set
// or clear it.
std::atomic<QMainClient::HostMessageObserver> g_observer{nullptr};

// A key typed into a text field belongs to the field.
bool typingInto(const QWidget* focus) {
  // qobject_cast gives null for a null pointer, so no focused widget counts as not typing.
  return qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
         qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus);
}

// Only these features have a start page; on the others it would cover a
// screen whose own add button is the way in.
bool hasStartPage(int feature) { return feature == 1 || feature == 2 || feature == 5; }

}  // namespace

void QMainClient::setHostMessageObserver(HostMessageObserver observer) { g_observer = observer; }

QMainClient::QMainClient(QWidget* parent)
    : QBaseClient(parent),
      m_playWindow(this),
      m_operationContainer(this),
      m_saveCompletedWindow(this) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(255, 255, 255, 255));
  setPalette(palette);
  setAutoFillBackground(true);
  // Shown modal without a loop of its own: the save that opens it has ended.
  m_saveCompletedWindow.setWindowModality(Qt::ApplicationModal);
  m_saveCompletedWindow.hide();
  m_playWindow.show();
  m_operationContainer.show();
  // A child of the client, but deleted by hand in the destructor. It stays hidden until a feature
  // switch decides whether to show it.
  m_startPage = new Qinitialise(this);
  m_startPage->setObjectName("nitialise_QMainClient");
  m_startPage->showForFeature(5);
  m_startPage->hide();
  m_operationContainer.photoContainer()->setEffectPanels(m_playWindow.effectPanels());
  m_operationContainer.cutJoinContainer()->setEffectPanels(m_playWindow.effectPanels());
  // What the effect area chooses for the strips, and its file dialog.
  QEffectPanelContainerWrapper* effects = m_playWindow.effectPanels();
  // Each chosen transition is sent to both strips; nothing here picks the one on screen.
  connect(effects, &QEffectPanelContainerWrapper::notifyTransitionChosen,
          m_operationContainer.photoContainer(), &QPhotoContainer::applyTransition);
  connect(effects, &QEffectPanelContainerWrapper::notifyTransitionChosen,
          m_operationContainer.cutJoinContainer(), &QClipConnectVideoContainer::applyTransition);
  effects->musicPanel()->setLocalFileChooser(chooseMusicFile);
  connect(&m_operationContainer, &QOperationContainer::notifyClientCmd, this,
          &QMainClient::responseOperationContainerCmd);
  connect(&m_playWindow, &QPlayWndContainer::notifyContainerOperation, this,
          &QMainClient::responsePlayMovieContainerCmd);
  connect(&m_saveCompletedWindow, &QMvSaveCompletedWnd::notifyClientOperation, this,
          &QMainClient::responseSaveCompleteWndCmd);
  connect(&m_save, &SaveController::saved, this, &QMainClient::showSaveCompleted);
  connect(&m_save, &SaveController::worksRequested, this,
          [this] { emit notifyFrameWndOperation(MainClientWorks, nullptr); });
  connect(&m_multiSave, &MultiSaveController::saved, this, &QMainClient::showSaveCompleted);
}

// The animation has no parent, so nothing else would free it. It goes here, while the operation
// container it moves still exists, because members are destroyed after this body. Deleting the
// start page also takes it off the child list, so the base class does not delete it again.
QMainClient::~QMainClient() {
  delete m_startPage;
  m_startPage = nullptr;
  delete m_stripAnimation;
  m_stripAnimation = nullptr;
}

void QMainClient::handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3) {
  // Loaded once into a local: if another thread clears the observer after the test, the call still
  // uses a valid pointer.
  if (HostMessageObserver observer = g_observer.load()) observer(this, code, w1, w2, w3);
  const auto* name = static_cast<const char*>(w2);
  const auto* payload = static_cast<const wchar_t*>(w3);
  m_playWindow.handleHostMessage(name, payload);
  m_save.handleHostMessage(name, payload);
  m_multiSave.handleHostMessage(name, payload);
  m_operationContainer.handleHostMessage(w1, reply, name, payload);
}

bool QMainClient::holdsMaterial() const {
  return m_operationContainer.currentContainer()->holdsMaterial();
}

bool QMainClient::isIdle() const {
  return !isSaveCompletedVisible() && UiRegistry::instance().openDialogs() <= 0;
}

// ----- features -----

void QMainClient::showStartPageFor(int feature) {
  if (!m_startPage) return;
  if (!hasStartPage(feature)) {
    m_startPage->hide();
    return;
  }
  // Picture and button are chosen first, then the page is placed and raised, so it does not appear
  // with the previous feature's layout or below its siblings.
  m_startPage->showForFeature(feature);
  placeStartPage();
  m_startPage->show();
  m_startPage->raise();
}

bool QMainClient::switchFeature(FeatureType feature) {
  // The container can refuse the switch, and then nothing has changed here. While the
  // save-completed window is visible the container is not asked at all, so callers that want a
  // real switch from that window must hide it first, as resetForAnother does.
  if (!m_saveCompletedWindow.isVisible() && !m_operationContainer.switchFeature(feature))
    return false;
  // The feature taken is the one the container reports as requested, not the argument.
  const int r = m_operationContainer.requestedFeature();
  m_operationContainer.setCurrentFeature(r);
  m_currentFeature = r;
  // The flag is true when the new feature is not the one holding material. With material in
  // feature 3, switching to 3 passes false; with none held the active type is 10, so it passes
  // true.
  m_playWindow.switchFeature(r, m_operationContainer.activeFeatureType() != r);
  if (!m_operationContainer.jumpedFlag() && !holdsMaterial())
    showStartPageFor(r);
  else if (m_startPage)
    m_startPage->hide();
  // Cleared after the test above, so a jump keeps the start page away for one switch only.
  m_operationContainer.clearJumpedFlag();
  return true;
}

void QMainClient::showFeature(FeatureType feature) {
  m_saveCompletedWindow.hide();
  // Resets without asking, unlike switchFeature, which the container can refuse. This must come
  // before the feature changes, while the current container is still the old one.
  m_operationContainer.resetCurrentContainer();
  m_operationContainer.setRequestedFeature(feature);
  if (m_operationContainer.setCurrentFeature(feature)) {
    m_currentFeature = feature;
    m_playWindow.switchFeature(feature, true);
  }
  if (m_startPage) {
    placeStartPage();
    m_startPage->setVisible(hasStartPage(feature));
    m_startPage->raise();
  }
}

void QMainClient::addFiles(const QStringList& files) { m_operationContainer.addFiles(files); }

void QMainClient::addPhotoFiles(const QStringList& files) {
  m_operationContainer.photoContainer()->addFiles(files);
}

bool QMainClient::keyPressed(int key) {
  if (QWidget* focus = QApplication::focusWidget()) {
    // With this field focused no shortcut below runs, and the key is reported as consumed.
    if (focus->objectName() == QLatin1String("clipEdit")) return true;
  }
  if (m_saveCompletedWindow.isVisible()) return true;
  switch (key) {
    case vk::Space: return m_playWindow.togglePlay();
    case vk::Left:
    case vk::Right: return m_operationContainer.keyOperation(key);
    case vk::Up:
    case vk::Down: return m_playWindow.stepVolume(key);
    case vk::Delete:
      // In a text field this returns false before deleteByKey is reached, so Delete edits the text
      // and no clip is lost.
      return !typingInto(QApplication::focusWidget()) && m_operationContainer.deleteByKey();
    default: return false;
  }
}

void QMainClient::hideSaveCompletedWindow() { m_saveCompletedWindow.hide(); }

void QMainClient::responsenitialisehide(bool hide) {
  if (!m_startPage) return;
  m_startPage->setVisible(!hide);
}

// ----- commands -----

void QMainClient::responseOperationContainerCmd(GuiCmd cmd, void* data) {
  switch (cmd) {
    // The pointer serves as a flag and is never dereferenced: null collapses the strip, anything
    // else expands it.
    case GuiCmdExpandStrip: animateStrip(data != nullptr); break;
    case GuiCmdRecordMask:
      emit notifyFrameWndOperation(MainClientRecordMask, data);
      if (QPreviewEffectContainer* overlay = m_playWindow.subtitleOverlay())
        if (overlay->isVisible()) overlay->closeEdit();
      break;
    case GuiCmdSave: startSave(static_cast<const SaveVideoParam*>(data)); break;
    case GuiCmdSaveClips: startMultiSave(static_cast<const SaveClipsParam*>(data)); break;
    default:
      m_playWindow.executeCommand(cmd, data);
      // Checked after the play window has handled the reset. If the strip is still full at this
      // moment the page stays away, and resetForAnother makes the same check later.
      if (cmd == GuiCmdReset && m_startPage && !holdsMaterial()) showStartPageFor(m_currentFeature);
      break;
  }
}

void QMainClient::responsePlayMovieContainerCmd(GuiCmd cmd, void* data) {
  switch (cmd) {
    case GuiCmdMaterialCentre: emit notifyFrameWndSwitchClient(FeatureMaterial, data); break;
    default: m_operationContainer.relayPlayWindowCmd(cmd, data); break;
  }
}

void QMainClient::startSave(const SaveVideoParam* request) {
  if (!request) return;
  m_playWindow.prepareForSave();
  // The request is copied: the screen's record lives only through its call.
  m_save.start(window(), m_playWindow.feature(), *request, m_playWindow.totalLength());
}

void QMainClient::startMultiSave(const SaveClipsParam* request) {
  if (!request) return;
  m_playWindow.prepareForSave();
  // The dialog copies the segments: the screen's record lives only through
  // its call.
  m_multiSave.start(window(), m_playWindow.feature(), *request);
}

void QMainClient::showSaveCompleted(const SaveCompletedParam& saved) {
  // The signal carries the feature recorded with the save, while the window is given the feature
  // current now.
  emit notify_works_save_completed(static_cast<FeatureType>(saved.feature), 1);
  m_saveCompletedWindow.setFeature(m_currentFeature);
  m_saveCompletedWindow.setSavedWork(saved);
  m_saveCompletedWindow.show();
  m_saveCompletedWindow.raise();
}

void QMainClient::resetForAnother() {
  m_playWindow.show();
  m_operationContainer.resetRequestedContainer();
  m_operationContainer.show();
  // Hiding the window here is also what lets a following switchFeature reach the container.
  m_saveCompletedWindow.hide();
  // The container tells of its reset before its strip is emptied, too soon
  // for the start page: an empty project shows it as at the first start.
  if (!holdsMaterial()) showStartPageFor(m_currentFeature);
}

void QMainClient::addSavedFiles(const SaveCompletedParam* saved, bool several) {
  if (!saved) return;
  if (several) {
    // A list of paths; "*" is a legal character of a Linux file name.
    QStringList files = saved->file_paths;
    // Falls back to the single path when the list is empty; with both empty nothing is added.
    if (files.isEmpty() && !saved->file_path.isEmpty()) files << saved->file_path;
    if (!files.isEmpty()) addFiles(files);
    return;
  }
  if (saved->save_mode == 1 && !saved->file_path.isEmpty()) addFiles({saved->file_path});
}

void QMainClient::responseSaveCompleteWndCmd(GuiCmd cmd, void* data) {
  // Only the commands that move on to another feature read the data as this record;
  // GuiCmdOpenFolder takes the same pointer as a QString. The record is read after the reset and
  // the switch, so the sender must keep it alive for the whole call.
  const auto* saved = static_cast<const SaveCompletedParam*>(data);
  switch (cmd) {
    case GuiCmdEditAgain:
      m_saveCompletedWindow.hide();
      m_playWindow.show();
      m_operationContainer.show();
      break;
    case GuiCmdUpload: emit notifyFrameWndSwitchClient(FeatureUpload, data); break;
    case GuiCmdMakeAnother: resetForAnother(); break;
    case GuiCmdOpenFolder:
      if (data) showInFolder(*static_cast<const QString*>(data));
      break;
    case GuiCmdToEmbellish:
      resetForAnother();
      emit notifyFrameWndSwitchClient(FeatureEmbellish, data);
      switchFeature(FeatureEmbellish);
      addSavedFiles(saved, false);
      break;
    case GuiCmdToJoin:
      emit notifyFrameWndSwitchClient(FeatureJoin, data);
      resetForAnother();
      switchFeature(FeatureJoin);
      // Added last: the files go to the operation container, which must already be emptied and
      // switched to the new feature.
      addSavedFiles(saved, true);
      break;
    case GuiCmdToCut:
      emit notifyFrameWndSwitchClient(FeatureCut, data);
      resetForAnother();
      switchFeature(FeatureCut);
      addSavedFiles(saved, false);
      break;
    case GuiCmdToCutJoin:
      emit notifyFrameWndSwitchClient(FeatureCutJoin, data);
      resetForAnother();
      switchFeature(FeatureCutJoin);
      addSavedFiles(saved, true);
      break;
    default: break;
  }
}

// ----- the strip animation -----

void QMainClient::animateStrip(bool expand) {
  // Set before the movement starts, so a resize on the way already lays out for the target state.
  m_stripExpanded = expand;
  if (!expand) m_playWindow.show();
  if (!m_stripAnimation) {
    m_stripAnimation = new QPropertyAnimation(&m_operationContainer, "pos");
    m_stripAnimation->setDuration(1000);
    connect(m_stripAnimation, &QPropertyAnimation::finished, this,
            &QMainClient::clientAnimationFinished);
  }
  const int h = height();
  if (expand) {
    // Takes the full size before it moves; otherwise a 214-pixel band would slide up. With a
    // height of 800 it travels from y 586 to 0. On collapse it keeps its large size until
    // clientAnimationFinished lays it out again.
    m_operationContainer.resize(size());
    m_stripAnimation->setStartValue(QPoint(0, h - kBand));
    m_stripAnimation->setEndValue(QPoint(0, 0));
    m_stripAnimation->setEasingCurve(QEasingCurve::InQuad);
  } else {
    m_stripAnimation->setStartValue(QPoint(0, 0));
    m_stripAnimation->setEndValue(QPoint(0, h - kBand));
    m_stripAnimation->setEasingCurve(QEasingCurve::OutQuad);
  }
  m_stripAnimation->start(QAbstractAnimation::KeepWhenStopped);
}

void QMainClient::clientAnimationFinished() {
  if (m_stripAnimation) {
    // This runs from the animation's own finished signal, so the object must outlive the call.
    // Clearing the pointer at once makes the next animateStrip build a new one.
    m_stripAnimation->deleteLater();
    m_stripAnimation = nullptr;
  }
  m_playWindow.setVisible(!m_stripExpanded);
  if (m_operationContainer.shownFeature() == 1) m_operationContainer.updateScrollBarOfPhotoStrip();
  // The client's size has not changed, so Qt sends no resize event; calling the handler directly
  // gives the strip its final geometry.
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

// ----- layout -----

void QMainClient::resizeEvent(QResizeEvent*) {
  const int w = width();
  const int h = height();
  // With a height of 900 the play window gets 686 pixels and the band starts at y 686. An expanded
  // strip starts at y 10 instead and covers the rest.
  m_playWindow.setGeometry(0, 0, w, h - kBand);
  if (m_stripExpanded)
    m_operationContainer.setGeometry(0, 10, w, h - 10);
  else
    m_operationContainer.setGeometry(0, h - kBand, w, kBand);
  // The save-completed window is a window of its own, so its position is in screen coordinates.
  const QPoint centre = mapToGlobal(
      QPoint((w - m_saveCompletedWindow.width()) / 2, (h - m_saveCompletedWindow.height()) / 2));
  m_saveCompletedWindow.move(centre);
  if (m_startPage) placeStartPage();
}

void QMainClient::placeStartPage() {
  // Over the preview only: the effect tabs beside it stay in sight and in
  // reach on an empty project, and its button stays off the play bar.
  const QRect live = QPlayWndContainer::liveRectFor(QSize(width(), height() - kBand));
  m_startPage->setGeometry(0, 0, live.width(), height());
  // QRect::bottom() is the last row inside, so adding 1 gives the first row below. Page and play
  // window both start at the client's origin, so no shift is needed. If this is 400, a 50-pixel
  // button has its top at 350 at most.
  m_startPage->setRoomBottom(live.bottom() + 1);
}

void QMainClient::showEvent(QShowEvent* event) {
  QBaseClient::showEvent(event);
  m_playWindow.show();
  m_operationContainer.show();
  m_saveCompletedWindow.hide();
}
