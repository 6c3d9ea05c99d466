/*
 * Builds the save form, checks what it holds and turns it into one full path for the save. The
 * constructor creates the widgets, initForm fills them from the feature's table entry, and
 * resizeEvent places them by hand, since there is no layout. Typing and browsing give early
 * warnings, but clickSave checks everything again before it fills m_fullPath and emits
 * saveRequested. Nothing is encoded or written to the works table here, so whoever receives that
 * signal must read the values and close the dialog.
 */
#include "services/gui/editing/save/qphoto_save_wnd.h"

#include <QRegExp>
#include <QRegExpValidator>
#include <QResizeEvent>

#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/save/save_folder.h"
#include "services/gui/editing/save/works_record.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// The same blue as the hover border in k_comboSheet; change both together or the form's hover
// colours drift apart.
const QColor k_captionHover(51, 180, 233);
const QColor k_captionNormal(102, 102, 102);

const char* const k_comboSheet =
    "QComboBox{border:1px solid rgb(214,219,226);border-radius:2px;padding:2px 2px 2px 10px;"
    "background:transparent;color:#666666;font-size:12px;}"
    "QComboBox:hover{border:1px solid rgb(51,180,233);}"
    "QComboBox::drop-down{width:30px;border:none;}"
    "QComboBox::down-arrow{image:url(res/frame/button/combobox_down.png);}"
    "QComboBox::down-arrow:on{top:1px;}";
const char* const k_editSheet = "padding-left: 5px;border: 1px solid #D6DBE2;color: #666666";
const char* const k_bubbleSheet = "QLabel { color:white; font-size:12px;}";

}  // namespace

QPhotoSaveWnd::QPhotoSaveWnd(QWidget* parent, int feature, const QString& proposedName)
    : QBaseDialogUI(parent),
      m_line(new QLabel(this)),
      m_nameCaption(new QCustomizeLabel(QStringLiteral("视频名称:"), this, false, k_captionHover,
                                        k_captionNormal)),
      m_folderCaption(new QCustomizeLabel(QStringLiteral("保存路径:"), this, false, k_captionHover,
                                          k_captionNormal)),
      m_formatCaption(new QCustomizeLabel(QStringLiteral("视频格式:"), this, false, k_captionHover,
                                          k_captionNormal)),
      m_nameEdit(new CustomizeLineEdit(this, QString())),
      m_folderEdit(new CustomizeLineEdit(this, QString())),
      m_formatBox(new QComboBox(this)),
      m_btnFolder(new QCustomizePushButton(QStringLiteral("更改路径"), this,
                                           QStringLiteral("res/frame/button/s_button.png"), 0,
                                           ButtonFrames{0, 1, 1, 1, 2, 3})),
      m_btnOK(nullptr),
      m_btnCancel(nullptr),
      m_buttonBar(new QWidget(this)),
      m_bubble(new BubbleWarningWidget(this)),
      m_feature(feature),
      m_proposedName(proposedName) {
  // Created here and not in the initializer list: members are initialized in declaration order,
  // and m_buttonBar, the parent of both buttons, is declared after them.
  m_btnOK = new QPushButton(QStringLiteral("保存"), m_buttonBar);
  m_btnCancel = new QPushButton(QStringLiteral("取消"), m_buttonBar);
  m_line->setObjectName("Savedlg_line");
  m_btnOK->setObjectName("btnOK_buttom");
  m_btnOK->resize(70, 26);
  m_btnCancel->setObjectName("btnCancel_buttom");
  m_btnCancel->resize(70, 26);
  m_buttonBar->setObjectName("Showbuttom_settingWnd");
  // The folder row takes its field width from this button, so a button that came out narrower than
  // 20 pixels gets a usable size before the first layout.
  if (m_btnFolder->width() < 20) m_btnFolder->setButtonSize(75, 30);
  setTitle(QStringLiteral("提示"));
  resize(398, 250);
  initForm();
}

QPhotoSaveWnd::~QPhotoSaveWnd() = default;

// A feature that singleSaveInfo does not know leaves the name and the folder empty; clickSave then
// has to refuse or accept those values through its usual checks.
void QPhotoSaveWnd::initForm() {
  m_formatBox->setStyleSheet(skinSheet(QString::fromUtf8(k_comboSheet)));
  for (CustomizeLineEdit* edit : {m_nameEdit, m_folderEdit}) {
    edit->setStateStyleSheet(1, QString::fromLatin1(k_editSheet));
    edit->setStateStyleSheet(2, QString::fromLatin1(k_editSheet));
  }
  const QDateTime now = saveNow();
  const QString suffix = saveNameSuffix(now);
  QString name;
  if (const SaveFeatureInfo* info = singleSaveInfo(m_feature)) {
    // The feature's own base name wins over the proposed one, which is used only where nameBase is
    // null. The time suffix is added in both cases.
    name = (info->nameBase ? QString::fromUtf8(info->nameBase) : m_proposedName) + suffix;
    m_folderMemory = SaveFolderMemory(info->folderKey);
    m_folder = m_folderMemory.offered();
  }
  m_nameEdit->setText(name);
  // Connected after the first setText, so an empty starting name does not open the dialog with a
  // bubble already showing.
  connect(m_nameEdit, &QLineEdit::textChanged, this, &QPhotoSaveWnd::edit_name_changed);
  m_nameEdit->setValidator(new QRegExpValidator(
      QRegExp(saveNamePattern(), Qt::CaseSensitive, QRegExp::RegExp), m_nameEdit));
  // The validator drops a refused key without a word: the bubble says why.
  connect(m_nameEdit, &QLineEdit::inputRejected, this, [this] {
    // Length is tested first: once the field is full, a refused key is reported as too long even
    // if the character itself is also forbidden.
    showBubble(m_nameEdit, saveNameProblemText(m_nameEdit->text().size() >= kSaveNameMaxLength
                                                   ? SaveNameProblem::TooLong
                                                   : SaveNameProblem::RefusedCharacter));
  });
  m_folderEdit->setText(m_folder);
  // The user can change the folder only through browserSavePath, which checks it before it reaches
  // the field.
  m_folderEdit->setReadOnly(true);
  m_formatBox->addItem(QStringLiteral("mp4"));
  m_btnOK->setDefault(true);
  for (QCustomizeLabel* caption : {m_nameCaption, m_folderCaption, m_formatCaption})
    caption->setTextFlags(130);
  connect(m_btnFolder, &QPushButton::clicked, this, &QPhotoSaveWnd::browserSavePath);
  connect(m_btnOK, &QPushButton::clicked, this, &QPhotoSaveWnd::clickSave);
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  m_bubble->hide();
}

void QPhotoSaveWnd::showBubble(QWidget* field, const QString& text) {
  if (field == m_folderEdit) {
    // Above the folder field the bubble would cover the name field: it
    // points up at the folder field from beside the format box, its words
    // wrapped to the room left there.
    const int left = m_formatBox->geometry().right() + 11;
    // The last argument is the room for the text. In a dialog 398 wide the format box ends at 189,
    // so left is 200 and the words get 398 - 9 - 200 = 189 pixels.
    m_bubble->showWarning(text, QString::fromLatin1(k_bubbleSheet), width() - 9 - left);
    m_bubble->pointUpTo(left + m_bubble->arrowOffset(), field->geometry().bottom() + 1);
  } else {
    m_bubble->showWarning(text, QString::fromLatin1(k_bubbleSheet));
    m_bubble->pointTo(field->x() + 24, field->y() + 12);
  }
  // The bubble is a sibling of the fields, and resizeEvent raises m_line, so it has to be brought
  // to the top each time it is shown.
  m_bubble->raise();
  m_bubble->show();
}

void QPhotoSaveWnd::browserSavePath() {
  const QString folder = chooseFolder(this, kSelectSaveFolderTitle, m_folderEdit->text());
  // An empty answer means no folder was chosen; the field and m_folder stay as they were.
  if (folder.isEmpty()) return;
  // A folder that cannot take the work is not taken: the field keeps the
  // one before, and the bubble says why.
  const SaveFolderProblem problem = checkSaveFolder(folder);
  if (problem != SaveFolderProblem::None) {
    showBubble(m_folderEdit, saveFolderProblemText(problem));
    return;
  }
  // Only the dialog's own value changes here. The folder memory is updated in clickSave, so
  // browsing and then cancelling leaves it alone.
  m_folder = folder;
  m_folderEdit->setText(folder);
  m_bubble->hide();
}

// Spaces alone count as no name, matching the trimming in saveName(). Any other text just hides
// the bubble, whichever check raised it; the full name check waits for clickSave.
void QPhotoSaveWnd::edit_name_changed(const QString& text) {
  if (text.trimmed().isEmpty())
    showBubble(m_nameEdit, QStringLiteral("请输入名称"));
  else
    m_bubble->hide();
}

// The checks run folder, name, then existing file, and the first failure shows its bubble and
// stops. The last needs the other two, because the path is joined from both.
void QPhotoSaveWnd::clickSave() {
  // Paths keep their "/" separators: this is a native path.
  m_folder = m_folderEdit->text().trimmed();
  // Checked again: the remembered folder, or its disk, may have changed
  // since it was chosen.
  const SaveFolderProblem folderProblem = checkSaveFolder(m_folder);
  if (folderProblem != SaveFolderProblem::None) {
    showBubble(m_folderEdit, saveFolderProblemText(folderProblem));
    return;
  }
  const QString name = saveName();
  const QString format = saveFormat();
  const SaveNameProblem problem = checkSaveName(name, format);
  if (problem != SaveNameProblem::None) {
    showBubble(m_nameEdit, saveNameProblemText(problem));
    return;
  }
  const QString path = savedFilePath(m_folder, name, format);
  // An existing file is never overwritten from here: the user has to change the name or the
  // folder.
  if (pathExists(path)) {
    showBubble(m_nameEdit, QStringLiteral("视频已存在，换个名字吗"));
    return;
  }
  m_fullPath = path.toStdWString();
  // Must come before the signal: the receiver copies folderMemory() while handling it, and needs
  // the state that already includes this folder to undo it after a failure.
  m_folderMemory.remember(m_folder);
  // Keeps a second click from asking for the same save twice. Nothing in this class enables the
  // button again, so the dialog is spent once the signal is sent.
  m_btnOK->setEnabled(false);
  emit saveRequested();
}

// Each row starts 41 pixels below the one before: bottom() is y + 29 for a height of 30, and 12 is
// added. With a title bar of height t the captions sit at t + 34, t + 75 and t + 116.
void QPhotoSaveWnd::resizeEvent(QResizeEvent* event) {
  QBaseDialogUI::resizeEvent(event);
  const int top = titleBarHeight();
  auto captionWidth = [](QLabel* l) { return l->fontMetrics().horizontalAdvance(l->text()); };
  m_nameCaption->setGeometry(30, top + 34, captionWidth(m_nameCaption), 30);
  m_nameEdit->setGeometry(90, m_nameCaption->y() + 3, width() - 125, 30);
  m_folderCaption->setGeometry(30, m_nameCaption->geometry().bottom() + 12,
                               captionWidth(m_folderCaption), 30);
  // The folder field gives up the button's width and a gap of 10. At width 398 the name field is
  // 273 wide; with a 75 pixel button the folder field is 188 and the button starts at 287.
  m_folderEdit->setGeometry(90, m_folderCaption->y() + 3,
                            m_nameEdit->width() - m_btnFolder->width() - 10, 30);
  m_btnFolder->move(m_folderEdit->geometry().right() + 10, m_folderCaption->y() + 3);
  m_formatCaption->setGeometry(30, m_folderCaption->geometry().bottom() + 12,
                               captionWidth(m_formatCaption), 30);
  m_formatBox->setGeometry(90, m_formatCaption->y() + 3, 100, 30);
  m_line->setGeometry(2, m_formatCaption->geometry().bottom() + 23, width() - 4, 15);
  m_line->raise();
  m_buttonBar->setGeometry(1, height() - 1 - 36, width() - 2, 36);
  m_buttonBar->lower();
  // Centres the pair in the bar. At width 398 the bar is 396, so x is (396 - 70 - 70 - 4) / 2 =
  // 126, and the cancel button lands at 199.
  const int x = (m_buttonBar->width() - m_btnOK->width() - m_btnCancel->width() - 4) / 2;
  m_btnOK->move(x, 5);
  m_btnCancel->move(m_btnOK->geometry().right() + 4, 5);
}
