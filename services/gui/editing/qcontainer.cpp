/*
 * Builds the button row of an editing container, lays it out by featureType and hands clicks on to
 * operations such as save, contextOperation and clearContent. Notices reach it as posted events,
 * which customEvent unpacks for noticeText. QEditVideoContainer adds the way videos come in: paths
 * are checked by kind, replaceCheck asks before a present video is given up, and GuiCmdBeforeAdd
 * goes out ahead of the new clips. It also passes panel commands on to the listeners and asks
 * before unsaved work is left.
 */
#include "services/gui/editing/qcontainer.h"

#include <QAction>
#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOption>

#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/strip/qpanel.h"
#include "services/gui/core/host_link.h"
#include "services/gui/core/work_changes.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

const char* const kRedButton = "QPushButton{background-color:rgba(255, 0, 0, 255); }";

// This is the last pixel column inside the widget, as with QRect::right(). A neighbour placed at
// right(w) overlaps it by one pixel; one at right(w) + 1 just touches it.
int right(const QWidget& w) { return w.x() + w.width() - 1; }

void setUpButton(QPushButton& button, const char* name, int w, int h) {
  button.setObjectName(name);
  button.resize(w, h);
}

}  // namespace

// The buttons held as members are also children of this widget. They are destroyed before the
// QWidget base and leave its child list then, so nothing is deleted twice; those made with new are
// deleted by the parent.
QContainer::QContainer(QWidget* parent)
    : QScrollWindowT(parent),
      m_zoom(this),
      m_changeTabButton(QStringLiteral("跳转至美化"), this),
      m_voiceButton(new QPushButton(QStringLiteral("音量"), this)),
      m_rotateLeftButton(this),
      m_rotateRightButton(this),
      m_durationButton(this),
      m_deleteButton(this),
      m_saveClipsButton(this),
      m_saveMenuButton(QStringLiteral("保存片段"), this),
      m_saveButton(QStringLiteral("保存视频"), this),
      m_clearButton(new QCustomizePushButton(QStringLiteral("清空"), this,
                                             QStringLiteral("res/frame/button/s_button.png"), -1,
                                             ButtonFrames{0, 1, 1, 1, 2, 3})),
      m_addButton(QStringLiteral("添加"), this),
      m_selectAllButton(QStringLiteral("全选"), this),
      m_helpButton(new QCustomizePushButton(QStringLiteral("使用帮助"), this)),
      m_saveMenu(this) {
  m_zoom.resize(156, 20);
  m_zoom.hide();
  setUpButton(m_changeTabButton, "btnChangetab_QContainer", 100, 39);
  m_changeTabButton.setStyleSheet(kRedButton);
  setUpButton(*m_voiceButton, "VoiceEntry_QEmbelishVideoContainer", 78, 39);
  m_voiceButton->hide();
  setUpButton(m_rotateLeftButton, "btnturnleft_QContainer", 34, 39);
  m_rotateLeftButton.setToolTip(QStringLiteral("左旋转"));
  setUpButton(m_rotateRightButton, "btnturnright_QContainer", 34, 39);
  m_rotateRightButton.setToolTip(QStringLiteral("右旋转"));
  setUpButton(m_durationButton, "btntime_QContainer", 34, 39);
  m_durationButton.setToolTip(QStringLiteral("设置时长"));
  setUpButton(m_deleteButton, "btndelete_QContainer", 34, 39);
  m_deleteButton.setToolTip(QStringLiteral("删除"));
  m_saveClipsButton.resize(100, 39);
  setUpButton(m_saveButton, "btnSave_QContainer", 100, 39);
  m_saveMenuButton.setObjectName("QContainer_btnSavedown");
  m_saveMenuButton.setFlat(true);
  // Takes its height from the save button, which must therefore be sized first.
  m_saveMenuButton.resize(20, m_saveButton.height());
  setUpButton(m_addButton, "btnAdd_QContainer", 100, 39);
  m_addButton.setStyleSheet(kRedButton);
  setUpButton(m_selectAllButton, "btnSelectAll_QContainer", 78, 39);
  m_helpButton->setTextUnderline();
  m_helpButton->setTextColor(QColor(140, 140, 140));
  m_helpButton->setHoverTextColor(QColor(40, 168, 220));
  m_helpButton->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
  QAction* segments = m_saveMenu.addAction(QStringLiteral("分段保存"));

  // The main frame (the operation container's grandparent) selects a
  // feature for 20 + f.
  QObject* frame = parent && parent->parent() ? parent->parent()->parent() : nullptr;
  // The slot is looked up by name at run time. A parent chain that is too short, or a frame
  // without this slot, leaves the signal unconnected and spares Qt's warning about a failed
  // connect.
  if (frame && frame->metaObject()->indexOfSlot("responseChange(int)") >= 0)
    connect(this, SIGNAL(notifyChange(int)), frame, SLOT(responseChange(int)));

  connect(&m_addButton, &QPushButton::clicked, this, &QContainer::clickAdd);
  connect(&m_saveButton, &QPushButton::clicked, this, &QContainer::clickSave);
  connect(m_clearButton, &QPushButton::clicked, this, &QContainer::clickClear);
  connect(m_helpButton, &QPushButton::clicked, this, &QContainer::clickHelp);
  // The small button goes straight to the slot that the menu entry uses, without opening the menu.
  connect(&m_saveMenuButton, &QPushButton::clicked, this, &QContainer::response_actsave);
  connect(&m_selectAllButton, &QPushButton::clicked, this, &QContainer::clickSelectAll);
  connect(&m_rotateLeftButton, &QPushButton::released, this,
          &QContainer::clickedMenuRotateCounterClockWise);
  connect(&m_rotateRightButton, &QPushButton::released, this,
          &QContainer::clickedMenuRotateClockWise);
  connect(&m_changeTabButton, &QPushButton::released, this, &QContainer::responseChangetab);
  connect(&m_durationButton, &QPushButton::released, this, &QContainer::clickedMenuDuration);
  connect(&m_saveClipsButton, &QPushButton::released, this, &QContainer::clickedSaveClips);
  connect(&m_deleteButton, &QPushButton::released, this, &QContainer::clickedDelete);
  connect(m_voiceButton, &QPushButton::released, this, &QContainer::responseVoiceEntry);
  connect(&m_zoom, &QNarrowZoom::notifyNarrowZoom, this, &QContainer::responseProgressMove);
  connect(segments, &QAction::triggered, this, &QContainer::response_actsave);

  // resizeEvent later shows the duration, clips, delete and save-menu buttons again for the
  // features that have them.
  m_durationButton.hide();
  m_saveClipsButton.hide();
  m_deleteButton.hide();
  m_saveMenuButton.hide();
  m_clearButton->hide();
  m_helpButton->hide();
}

QContainer::~QContainer() = default;

// Without a panel the key counts as not handled.
bool QContainer::keyOperation(int key) { return m_panel && m_panel->keyOperation(key); }

void QContainer::panelCommand() {
  if (m_panel) m_panel->panelCommand();
}

void QContainer::clearContent() {
  hideScrollBar();
  m_zoom.setZoomPosition(0);
}

void QContainer::setJumpSource(int feature) {
  m_jumpSource = feature;
  // The jump source decides the text and visibility of the change-tab button, but Qt sends no
  // resize event while the size stays the same. The layout is therefore run by a direct call with
  // equal old and new sizes.
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

void QContainer::postNotificationText(const wchar_t* text, QObject* container) {
  if (!text || !container) return;
  postNotice(NoticeText::fromClipNotice(text), container);
}

void QContainer::postNotice(NoticeText notice, QObject* container) {
  if (!container) return;
  // The event is delivered later, through the event loop of the container's thread, and Qt deletes
  // it afterwards. The notice is moved into it, so the caller need not keep anything.
  QCoreApplication::postEvent(container, new QTextGuiEvent(std::move(notice)));
}

void QContainer::customEvent(QEvent* event) {
  if (event->type() != gui_events::GUI) return;
  // Only the event type backs this cast: whatever is posted as gui_events::GUI must be a
  // QGuiEvent.
  auto* gui = static_cast<QGuiEvent*>(event);
  // The code alone does not prove the class, so the dynamic_cast has to succeed before the notice
  // is read through the static_cast.
  if (gui->code == EditingText && dynamic_cast<QTextGuiEvent*>(gui))
    noticeText(static_cast<QTextGuiEvent*>(gui)->notice);
}

// ----- slots -----

void QContainer::responseProgressMove(double value) { zoomMoved(value); }

void QContainer::clickSave() {
  save();
  // The focus returns to the container, so that the next keys reach it and not the button just
  // clicked.
  setFocus();
}

void QContainer::clickClear() { clearContent(); }
void QContainer::clickAdd() { openAddDialog(); }
void QContainer::clickHelp() { openHelp(); }

void QContainer::clickSavedown() {
  const QRect g = m_saveMenuButton.frameGeometry();
  // The button's geometry is in this widget's coordinates while exec expects screen coordinates,
  // hence the mapping. The call returns only when the menu has closed.
  m_saveMenu.exec(mapToGlobal(QPoint(g.left() - 7, g.bottom() - 7)));
}

void QContainer::response_actsave() {
  saveClips();
  setFocus();
}

void QContainer::clickSelectAll() { selectAll(); }
// The argument is the operation's code, from 0 for clockwise to 5 for delete; contextOperation has
// to read the same numbers.
void QContainer::clickedMenuRotateClockWise() { contextOperation(0); }
void QContainer::clickedMenuRotateCounterClockWise() { contextOperation(1); }
void QContainer::clickedMenuDuration() { contextOperation(2); }
void QContainer::clickedMenutransitons() { contextOperation(3); }
void QContainer::clickedSaveClips() { contextOperation(4); }
void QContainer::clickedDelete() { contextOperation(5); }

bool QContainer::deleteByKey() {
  // The key obeys the button. isVisibleTo(this) asks whether the button would show within the
  // container, so a layout that hides it, as for feature 2, also switches off the key.
  if (!m_deleteButton.isVisibleTo(this) || !m_deleteButton.isEnabled()) return false;
  clickedDelete();
  return true;
}
void QContainer::responseChangetab() { changeTab(); }
void QContainer::responseBtnstate(int value) { applyButtonState(value); }
void QContainer::responseVoiceEntry() { voiceEntry(); }

// ----- layout and painting -----

void QContainer::resizeEvent(QResizeEvent* event) {
  QScrollWindowT::resizeEvent(event);
  const int f = featureType();
  const int w = width();
  const int top = 0;
  m_addButton.move(0, 0);
  m_selectAllButton.move(right(m_addButton) + 1, top);
  // From here on each button covers the last pixel column of the one before. With the
  // constructor's sizes, select-all spans 100 to 177, rotate-left starts at 177 and rotate-right
  // at 210.
  m_rotateLeftButton.move(right(m_selectAllButton), top);
  m_rotateRightButton.move(right(m_rotateLeftButton), top);
  m_durationButton.move(right(m_rotateRightButton), top);
  m_deleteButton.move(right(m_durationButton), top);
  // The optional buttons are hidden first and then shown by feature, so a changed feature leaves
  // none of the earlier ones behind.
  m_durationButton.hide();
  m_saveClipsButton.hide();
  m_deleteButton.hide();
  // Marks the end of the left group, which the delete button follows at a distance. For feature 1
  // the duration button starts at 243 + 12 = 255 and ends at 288, so delete starts at 300.
  QWidget* last = &m_rotateRightButton;
  if (f == 1) {
    m_durationButton.move(right(m_rotateRightButton) + 12, top);
    m_durationButton.show();
    last = &m_durationButton;
  } else if (f == 3) {
    m_saveClipsButton.move(right(m_rotateRightButton) + 12, top);
    m_saveClipsButton.show();
    last = &m_saveClipsButton;
  }
  if (f != 2) {
    m_deleteButton.move(right(*last) + 12, top);
    m_deleteButton.show();
  }
  if (f == 5) {
    // Room is left for the menu button at the right edge. At a width of 1000 the save button
    // stands at 1000 - 100 - 20 - 8 = 872 and the menu button at 970; without the menu button,
    // save stands at 892.
    m_saveButton.move(w - m_saveButton.width() - m_saveMenuButton.width() - 8, m_addButton.y());
    m_saveMenuButton.move(right(m_saveButton) - 1, m_saveButton.y());
    m_saveMenuButton.show();
  } else {
    m_saveMenuButton.hide();
    m_saveButton.move(w - m_saveButton.width() - 8, m_addButton.y());
  }
  m_changeTabButton.show();
  last = &m_changeTabButton;
  if (f == 2) {
    // In feature 2 the button leads back to where the user came from, and its text names sources 1
    // and 5. For any other source it is hidden, and last moves to the save button so that the zoom
    // control lines up with a visible neighbour.
    if (m_jumpSource == 1) {
      m_changeTabButton.setText(QStringLiteral("返回图片MV"));
    } else if (m_jumpSource == 5) {
      m_changeTabButton.setText(QStringLiteral("返回剪辑"));
    } else {
      m_changeTabButton.hide();
      last = &m_saveButton;
    }
  }
  // This must come before the zoom control is placed, since last may be this very button. With
  // save at 892 it lands at 782, and the zoom control at 782 - 210 = 572.
  m_changeTabButton.move(m_saveButton.x() - m_changeTabButton.width() - 10, m_saveButton.y());
  if (f == 1) {
    m_zoom.hide();
  } else {
    m_zoom.show();
    m_zoom.raise();
    m_zoom.move(last->x() - 210, last->y());
  }
}

// A QWidget subclass has to draw PE_Widget itself, or a style sheet's background and border would
// not appear on it.
void QContainer::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// ----- QEditVideoContainer -----

QEditVideoContainer::QEditVideoContainer(QWidget* parent) : QContainer(parent) {
  // Empty until the engine reports a clip: nothing to clear or save.
  m_clearButton->setButtonDisabled(true);
  m_saveButton.setEnabled(false);
}

void QEditVideoContainer::responseRenderPanelOperation(GuiCmd cmd, void* data) {
  // Two commands concern the container itself; every command then goes on
  // to the listeners unchanged.
  if (cmd == GuiCmdReset)
    resetContent();
  else if (cmd == GuiCmdSelectionState && data)
    applyButtonState(*static_cast<int*>(data));
  // Sent after the container's own handling, so on a reset resetContent has already run when the
  // listeners hear of it.
  emitCmd(cmd, data);
}

void QEditVideoContainer::addPaths(const QStringList& paths) {
  // While the container is busy the paths are dropped without a message, and the last count stays
  // as it was.
  if (isBusy()) return;
  // Counts the paths asked for, before any of them is refused.
  m_lastAddCount = paths.size();
  if (paths.size() == 1)
    addFile(paths.first());
  else
    addFiles(paths);
}

void QEditVideoContainer::tellLoadFailure() {
  // Reasons gathered for particular files take precedence; the general message is for a failure
  // that left none.
  if (m_refused.hasReasons()) {
    m_refused.tell(this, 2, kNotAVideo);
    return;
  }
  m_refused.clear();
  WarningWnd::showTimerWarning(this, QStringLiteral("加载视频文件失败！"), true);
}

// Returns true when adding may go on. Without a file name there is nothing to replace and nobody
// is asked. After a yes the content is reset, the name emptied and the listeners told; the empty
// name also lets a second call pass without asking again.
bool QEditVideoContainer::replaceCheck() {
  if (m_videoFileName.isEmpty()) return true;
  if (WarningWnd::askWarning(this, QStringLiteral("当前视频将被替换，您确认替换吗？"), true, false,
                             QString()) != 1)
    return false;
  resetContent();
  m_videoFileName.clear();
  emitCmd(GuiCmdReset, nullptr);
  return true;
}

bool QEditVideoContainer::addFiles(const QStringList& paths) {
  const QStringList videos = m_refused.sortOut(paths, offeredAsVideo);
  if (videos.isEmpty()) {
    m_refused.tell(this, 2, kNotAVideo);
    return false;
  }
  // One usable file is enough to go on; the reasons for the others are dropped here and not shown.
  m_refused.clear();
  if (replaceCheck()) {
    // Goes out after the reset that replaceCheck may have sent and before the clips, so listeners
    // see the old content end before the new arrives.
    emitCmd(GuiCmdBeforeAdd, nullptr);
    addClips(videos, 0);
  }
  // True means that there were videos to add, not that they were added: it is also the answer when
  // the user declined the replacement.
  return true;
}

bool QEditVideoContainer::addFile(const QString& path) {
  m_lastAddCount = 1;
  if (!offeredAsVideo(path)) {
    // Old reasons are cleared first, so the message speaks of this file alone.
    m_refused.clear();
    m_refused.byKind(path);
    m_refused.tell(this, 2, kNotAVideo);
    return false;
  }
  if (replaceCheck()) {
    emitCmd(GuiCmdBeforeAdd, nullptr);
    addClip(path, 0);
  }
  return true;
}

void QEditVideoContainer::clearContent() {
  // Any answer but 1 leaves the content, the buttons and the listeners as they were.
  if (WarningWnd::askWarning(this, QStringLiteral("确认要清空视频吗"), true, false, QString()) != 1)
    return;
  emitCmd(GuiCmdReset, nullptr);
  clearMaterial();
  m_clearButton->setButtonDisabled(true);
  // The base class part comes last and only after a yes: it hides the scroll bar and sets the zoom
  // back to 0.
  QContainer::clearContent();
}

// Leaving needs no question when the jump state is 20, when the panel holds no material, or when
// nothing changed since the last save. Otherwise the user decides, and only the answer 1 lets them
// go.
bool QEditVideoContainer::canLeave() {
  if (m_jumpState == 20) return true;
  if (!m_panel || !panelHoldsMaterial()) return true;
  if (!work_changes::work_changed_since_save()) return true;
  return WarningWnd::askPrompt(this, 0, 0, true, QString()) == 1;
}

void QEditVideoContainer::openAddDialog() {
  const QString folder = QString::fromStdWString(host_link::get_config(L"path_user_file_select"));
  const FileChoice choice = chooseFiles({this, kAddVideoTitle, folder, kVideoFilter, false});
  if (!choice.accepted || choice.files.isEmpty()) return;
  // Remembered only after an accepted choice, so a cancelled dialog does not change where the next
  // one opens.
  host_link::remember_config(L"path_user_file_select", choice.folder.toStdWString());
  // The request asked for a single file, so only the first is used.
  addChosenFile(choice.files.first());
}
