/*
 * Turns the segments of a save request into editable rows and lets the save go ahead only when the
 * folder and all names pass. setClips copies the segments into m_rows, whose order gives the row
 * numbers and the order of savedPaths(); layoutRows places the rows again after a removal or a
 * resize. responsesave stops at the first problem and points a bubble at the field concerned, or
 * else emits saveRequested. It writes no video and leaves the dialog open, so the receiver has to
 * do both the saving and the closing. Call setClips once, before showing the dialog.
 */
#include "services/gui/editing/save/qmultiple_save_dlg.h"

#include <QListView>
#include <QScrollBar>

#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/save/save_folder.h"
#include "services/gui/editing/save/works_record.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

const char* const k_scrollBarSheet =
    "QScrollBar:vertical{width:10px;background:transparent;margin:0px;}"
    "QScrollBar::handle:vertical{width:8px;background:rgb(187,187,187);border-radius:4px;}"
    "QScrollBar::handle:vertical:hover{background:rgb(153,153,153);}"
    "QScrollBar::handle:vertical:pressed{background:rgb(102,102,102);}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}";
const char* const k_bubbleSheet = "QLabel { color:white; font-size:12px;}";

// Captions are made exactly as wide as their text, because the fields beside them are placed from
// the caption's right edge.
int textWidth(const QLabel* label) { return label->fontMetrics().horizontalAdvance(label->text()); }

}  // namespace

QMultipleSavedlg::QMultipleSavedlg(QWidget* parent, int feature)
    : QBaseDialogUI(parent),
      m_bubble(nullptr),
      m_feature(feature),
      m_top(new QWidget(this)),
      m_middle(new QWidget(this)),
      m_bottom(new QWidget(this)),
      m_zone(new QWidget()),
      m_scroll(new QCustomizeScrollArea(m_top)),
      m_count(new QLabel(m_top)),
      m_group(new QButtonGroup(this)),
      m_line(new QLabel(m_top)),
      m_folderCaption(new QLabel(QStringLiteral("保存路径"), m_middle)),
      m_formatCaption(new QLabel(QStringLiteral("视频格式"), m_middle)),
      m_folderEdit(new QLineEdit(m_middle)),
      m_format(new QComboBox(m_middle)),
      m_folderButton(new QPushButton(QStringLiteral("更改路径"), m_middle)),
      m_save(new QPushButton(QStringLiteral("保存"), m_bottom)),
      m_cancel(new QPushButton(QStringLiteral("取消"), m_bottom)) {
  setTitle(QStringLiteral("多项保存"));
  // Starts as a child of the dialog; showBubble moves it into the panel that holds the field at
  // fault.
  m_bubble = new BubbleWarningWidget(this);
  m_bubble->hide();
  m_top->setObjectName("widgettop_QMultipleSavedlg");
  m_middle->setObjectName("widgetmiddle_QMultipleSavedlg");
  m_bottom->setObjectName("widgetbottom_QMultipleSavedlg");
  m_zone->setObjectName("widgettopzone_QMultipleSavedlg");
  m_scroll->setObjectName("scrollBar_QMyWidget");
  m_count->setObjectName("topable_QMultipleSavedlg");
  m_line->setObjectName("linee_QMultipleSavedlg");
  m_folderCaption->setObjectName("lablePath_QMultipleSavedlg");
  m_formatCaption->setObjectName("lableFormat_QMultipleSavedlg");
  m_folderEdit->setObjectName("EidtPath_QMultipleSavedlg");
  m_format->setObjectName("cmbFormat_QMultipleSavedlg");
  auto* view = new QListView(m_format);
  view->setObjectName("ListView_cmbFormat_QMultipleSavedlg");
  m_format->setView(view);
  m_folderButton->setObjectName("btnsavePath_QMultipleSavedlg");
  m_save->setObjectName("btnsave_QMultipleSavedlg");
  m_cancel->setObjectName("btncancel_QMultipleSavedlg");

  m_count->setGeometry(38, 26, 200, 20);
  m_scroll->setHorizontal(false);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->verticalScrollBar()->setStyleSheet(QString::fromLatin1(k_scrollBarSheet));
  m_scroll->move(0, 50);
  m_zone->resize(500, 500);
  m_scroll->setWidget(m_zone);
  m_scroll->installEventFilter(m_zone);

  initForm();

  m_save->resize(70, 26);
  m_cancel->resize(70, 26);
  connect(m_save, &QPushButton::released, this, &QMultipleSavedlg::responsesave);
  connect(m_cancel, &QPushButton::released, this, &QMultipleSavedlg::responcancel);
  // The panels get their places in resizeEvent, which reads the sizes given to the captions,
  // fields and buttons above.
  resize(530, 452);
}

// Frees only the row structs. Their widgets are children of m_zone and go with it through Qt's
// parent ownership.
QMultipleSavedlg::~QMultipleSavedlg() { qDeleteAll(m_rows); }

// Fixes the proposed name and the folder for this feature. The suffix is taken once, when the
// dialog is built, so rows without a source path share the same base and differ only by the number
// setClips appends.
void QMultipleSavedlg::initForm() {
  const QString suffix = saveNameSuffix(saveNow());
  const char* base = "我的视频%1";
  switch (m_feature) {
    case 1: base = "我的图片MV%1"; break;
    case 2: base = "我的拼接视频%1"; break;
    case 5: base = "我的剪辑视频%1"; break;
    default: break;
  }
  // The literals are read as UTF-8, so this source has to be compiled with UTF-8 strings.
  m_nameBase = QString::fromUtf8(base).arg(suffix);
  m_folderMemory = SaveFolderMemory(multiSaveFolderKey(m_feature));
  m_folder = m_folderMemory.offered();
  m_folderEdit->setText(m_folder);
  // The person can't type a folder; it changes through the button, which checks the choice first.
  // responsesave still reads the path back from this field.
  m_folderEdit->setEnabled(false);
  m_format->addItem(QStringLiteral("mp4"));
  m_folderCaption->resize(textWidth(m_folderCaption), 30);
  m_formatCaption->resize(textWidth(m_formatCaption), 30);
  m_folderEdit->resize(190, 30);
  m_format->resize(95, 30);
  m_folderButton->resize(75, 30);
  connect(m_folderButton, &QPushButton::released, this, &QMultipleSavedlg::resopse_changepath);
}

// Copies the positions and paths, so the request needn't outlive the call. Rows are added to
// m_rows and the button group is connected at the end, which is why one dialog takes one call. The
// result is also false when every entry of the list was null.
bool QMultipleSavedlg::setClips(const SaveClipsParam* request) {
  if (!request || request->segments.isEmpty()) {
    // Nothing to save: the progress window would wait for nothing.
    WarningWnd::showTimerWarning(parentWidget(), QStringLiteral("没有可以保存的视频片段"), false);
    return false;
  }
  for (const SaveClipInfo* segment : request->segments) {
    // Null entries get no row, so a row's index can differ from the segment's index in the
    // request.
    if (!segment) continue;
    auto* row = new SaveClipRow;
    row->start_pos = segment->start_pos;
    row->end_pos = segment->end_pos;
    row->source_path = segment->file_name;
    m_rows.push_back(row);
  }
  for (int i = 0; i < m_rows.size(); ++i) {
    SaveClipRow* row = m_rows[i];
    row->number = new QLabel(QString::number(i + 1), m_zone);
    row->number->setObjectName("labeltmp_QMultipleSavedlg");
    row->number->resize(40, 40);
    row->number->setAlignment(Qt::AlignCenter);
    // Takes the part after the last slash, extension included: /v/trip.mp4 in the second row is
    // proposed as trip.mp4_2. Without a slash lastIndexOf gives -1, and mid(0) keeps the whole
    // text.
    const QString base = row->source_path.isEmpty()
                             ? m_nameBase
                             : row->source_path.mid(row->source_path.lastIndexOf('/') + 1);
    row->name = new QLineEdit(QStringLiteral("%1_%2").arg(base).arg(i + 1), m_zone);
    row->name->setObjectName("lineedittmp_QMultipleSavedlg");
    row->name->resize(300, 40);
    connect(row->name, &QLineEdit::textChanged, this, &QMultipleSavedlg::response_textchanged);
    row->remove = new QPushButton(QStringLiteral("删除"), m_zone);
    row->remove->setObjectName("btntmp_QMultipleSavedlg");
    row->remove->resize(80, 40);
    // With -1 the group picks the ids itself; btnReleased finds the row by the button's pointer,
    // not by an id.
    m_group->addButton(row->remove, -1);
  }
  connect(m_group, qOverload<QAbstractButton*>(&QButtonGroup::buttonReleased), this,
          &QMultipleSavedlg::btnReleased);
  layoutRows();
  return !m_rows.isEmpty();
}

// Gives the text as typed, spaces included, whereas savedPaths and the checks trim it. An index
// out of range gives a null string.
QString QMultipleSavedlg::rowName(int i) const {
  if (i < 0 || i >= m_rows.size()) return QString();
  return m_rows[i]->name->text();
}

// Must build paths exactly as responsesave checks them, with the same trimmed name, folder and
// format; otherwise a file could be made under a path that was never tested.
QStringList QMultipleSavedlg::savedPaths() const {
  QStringList out;
  for (const SaveClipRow* row : m_rows)
    out << savedFilePath(m_folder, row->name->text().trimmed(), saveFormat());
  return out;
}

void QMultipleSavedlg::layoutRows() {
  // Starts from no scroll bar each time, so the bar also disappears once removals make the rows
  // fit.
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_count->setText(QStringLiteral("共%1个视频").arg(m_rows.size()));
  // Each row counts for 60 although rows stand 50 apart, which leaves room at the bottom. With
  // m_top 250 high the view has 200: three rows need 190 and fit, four need 250 and bring the bar.
  m_zone->resize(m_zone->width(), m_rows.size() * 60 + 10);
  if (m_zone->height() > m_top->height() - 50)
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  for (int k = 0; k < m_rows.size(); ++k) {
    SaveClipRow* row = m_rows[k];
    const int y = 20 + 50 * k;
    row->number->move(38, y);
    // Numbers close up after a removal but names stay: dropping the second of three rows leaves
    // numbers 1 and 2 beside names proposed with _1 and _3.
    row->number->setText(QString::number(k + 1));
    row->name->move(row->number->geometry().right() + 1, y);
    row->remove->move(row->name->geometry().right() + 1, y);
  }
}

// Removes the row whose button was released, matched by pointer. The pointer leaves m_rows before
// the struct is deleted, so layoutRows never meets a freed row.
void QMultipleSavedlg::btnReleased(QAbstractButton* button) {
  m_group->removeButton(button);
  for (int i = 0; i < m_rows.size(); ++i) {
    SaveClipRow* row = m_rows[i];
    if (row->remove != button) continue;
    m_rows.remove(i);
    // deleteLater, because the button is still in the middle of sending the signal that led here;
    // deleting it now would destroy the sender under its own call.
    row->number->deleteLater();
    row->name->deleteLater();
    row->remove->deleteLater();
    delete row;
    break;
  }
  // Dropping the last row counts as a cancel. reject() returns, so the lines below still run, with
  // no rows to place.
  if (m_rows.isEmpty()) reject();
  layoutRows();
  m_bubble->hide();
}

// The parent must be the field's direct parent, since the field's x() and y() are relative to it.
// With m_zone as parent the bubble also scrolls along with its row.
void QMultipleSavedlg::showBubble(QWidget* parent, QWidget* field, const QString& text) {
  if (m_bubble->parentWidget() != parent) {
    // setParent hides the widget, so show() below is needed even if the bubble was visible before.
    m_bubble->setParent(parent);
  }
  m_bubble->showWarning(text, QString::fromLatin1(k_bubbleSheet));
  m_bubble->pointTo(field->x() + 24, field->y() + 12);
  m_bubble->raise();
  m_bubble->show();
}

// Checks the folder first, then row by row the name's form, a repeat in the list and an existing
// file. The first failure ends the pass with nothing remembered and the button still enabled, so
// the person can correct it and press again.
void QMultipleSavedlg::responsesave() {
  m_folder = m_folderEdit->text().trimmed();
  const SaveFolderProblem folderProblem = checkSaveFolder(m_folder);
  if (folderProblem != SaveFolderProblem::None) {
    showBubble(m_middle, m_folderEdit, saveFolderProblemText(folderProblem));
    return;
  }
  const QString format = saveFormat();
  for (int i = 0; i < m_rows.size(); ++i) {
    const SaveClipRow* row = m_rows[i];
    const QString name = row->name->text().trimmed();
    const SaveNameProblem problem = checkSaveName(name, format);
    if (problem != SaveNameProblem::None) {
      showBubble(m_zone, row->name, saveNameProblemText(problem));
      return;
    }
    bool duplicate = false;
    // Compares trimmed names and skips the row itself. With "a", "b" and "a " the first row
    // already matches the third, so the bubble points at the first of the pair.
    for (int j = 0; j < m_rows.size() && !duplicate; ++j)
      duplicate = j != i && m_rows[j]->name->text().trimmed() == name;
    if (duplicate || pathExists(savedFilePath(m_folder, name, format))) {
      showBubble(m_zone, row->name, QStringLiteral("视频名称已存在，请换个名字！"));
      return;
    }
  }
  // Only after all checks, so a refused save leaves the remembered folder as it was.
  m_folderMemory.remember(m_folder);
  // Disabled before the signal, because a directly connected slot runs inside the emit and a
  // second press must not ask again. Nothing in this class enables it again; that is up to whoever
  // handles the save, through saveButton().
  m_save->setEnabled(false);
  emit saveRequested();
}

void QMultipleSavedlg::responcancel() { reject(); }

void QMultipleSavedlg::resopse_changepath() {
  const QString folder = chooseFolder(this, kSelectSaveFolderTitle, m_folderEdit->text());
  // An empty result means no folder was chosen; the current one stays. A folder that fails the
  // check below is dropped in the same way, with the bubble saying why.
  if (folder.isEmpty()) return;
  const SaveFolderProblem problem = checkSaveFolder(folder);
  if (problem != SaveFolderProblem::None) {
    showBubble(m_middle, m_folderEdit, saveFolderProblemText(problem));
    return;
  }
  m_folder = folder;
  m_folderEdit->setText(folder);
  m_bubble->hide();
}

void QMultipleSavedlg::response_textchanged(const QString&) { m_bubble->hide(); }

void QMultipleSavedlg::resizeEvent(QResizeEvent* event) {
  // The panels are stacked from the top down, each placed from the one above, so this order
  // matters. The 50 taken off the scroll area's height is the strip holding the count.
  m_top->setGeometry(2, titleBarHeight() + 1, width() - 4, 250);
  m_scroll->resize(m_top->width(), m_top->height() - 50);
  m_line->setGeometry(0, m_top->height() - 25, m_top->width(), 25);
  m_line->hide();
  m_middle->setGeometry(m_top->x(), m_top->geometry().bottom(), width() - 4, 132);
  m_bottom->setGeometry(m_middle->x(), m_middle->geometry().bottom(), width() - 4, 36);
  m_folderCaption->move(38, 30);
  m_formatCaption->move(38, m_folderCaption->geometry().bottom() + 12);
  m_folderEdit->move(m_folderCaption->geometry().right() + 12, m_folderCaption->y());
  m_format->move(m_formatCaption->geometry().right() + 12, m_formatCaption->y());
  m_folderButton->move(m_folderEdit->geometry().right() + 10, m_folderEdit->y());
  m_save->move((m_bottom->width() - 124) / 2, 5);
  m_cancel->move(m_save->geometry().right() + 4, 5);
  // Before the first resize m_top doesn't have its real height, so the scroll bar choice made in
  // setClips has to be made again here.
  layoutRows();
  QBaseDialogUI::resizeEvent(event);
}
