/*
 * Shows a form for uploading one video: file, title, category and public or password access. The
 * categories are requested from the upload service while the form is being built, and the rows
 * below them are then placed to fit. Browsing fills in the path and a proposed title; confirming
 * checks the fields in turn, sends the add request and acts on the code in the reply. The outcome
 * goes to the owner through notifyDialogHelp, with 1 once the upload is accepted and 0 when the
 * user leaves. Input mistakes appear in one reused bubble, which disappears as soon as a field is
 * edited.
 */
#include "services/gui/legacy/select_vs_video_dialog.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "services/gui/core/host_link.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_helpers.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/bubble_warning_widget.h"

namespace {

QString tr8(const char* text) { return QString::fromUtf8(text); }

// The label becomes a child of the row but gets no position; the caller adds it to a layout or
// moves it.
QLabel* rowLabel(QWidget* row, const char* name, const char* text) {
  auto* label = new QLabel(tr8(text), row);
  label->setObjectName(name);
  return label;
}

}  // namespace

// Turns the plain click into a clicked signal that carries the button's value, so a single slot
// can serve a whole set of buttons.
QTagButton::QTagButton(const QString& text, int value, QWidget* parent)
    : QPushButton(text, parent), m_value(value) {
  connect(this, &QPushButton::clicked, this, &QTagButton::slotClicked);
}

void QTagButton::slotClicked() { emit clicked(m_value); }

SelectVSVideoDialog::SelectVSVideoDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("SelectVSVideoDialog");
  setWindowTitle("SelectVSVideoDialog");
  setFixedSize(610, 366);
  auto* video = new QWidget(this);
  video->setObjectName("m_widgetvideo");
  video->setGeometry(0, 10, 610, 40);
  auto* vh = new QHBoxLayout(video);
  vh->addWidget(rowLabel(video, "m_lablevideo_SelectVSVideoDialog", "视频"));
  m_pathEdit = new QLineEdit(video);
  m_pathEdit->setObjectName("m_editvideoPath_SelectVSVideoDialog");
  m_pathEdit->setReadOnly(true);
  vh->addWidget(m_pathEdit);
  auto* browse = new QPushButton(tr8("浏览"), video);
  browse->setObjectName("m_btnBrowser_SelectVSVideoDialog");
  vh->addWidget(browse);

  auto* titleRow = new QWidget(this);
  titleRow->setObjectName("m_widgettitle");
  titleRow->setGeometry(0, 55, 610, 40);
  auto* th = new QHBoxLayout(titleRow);
  th->addWidget(rowLabel(titleRow, "m_labletitle_SelectVSVideoDialog", "标题"));
  m_titleEdit = new QLineEdit(titleRow);
  m_titleEdit->setObjectName("m_editTitle_SelectVSVideoDialog");
  th->addWidget(m_titleEdit);

  m_categoryRow = new QWidget(this);
  m_categoryRow->setObjectName("m_widgetClassification");
  m_categoryRow->setGeometry(0, 100, 610, 30);
  rowLabel(m_categoryRow, "m_labelClassification_SelectVSVideoDialog", "分类")->move(11, 4);
  m_categoryArea = new QWidget(m_categoryRow);
  m_categoryArea->setObjectName("m_widgetClassificationwidget");
  m_categoryArea->move(49, 0);
  m_categoryGroup = new QButtonGroup(this);
  m_categoryGroup->setExclusive(true);

  m_privacyRow = new QWidget(this);
  m_privacyRow->setObjectName("m_widgetPrivacy");
  m_privacyRow->setGeometry(0, 146, 610, 40);
  auto* ph = new QHBoxLayout(m_privacyRow);
  ph->addWidget(rowLabel(m_privacyRow, "m_labelPrivacy_SelectVSVideoDialog", "隐私 "));
  m_public = new QRadioButton(tr8("公开"), m_privacyRow);
  m_public->setObjectName("m_btnpublic_SelectVSVideoDialog");
  m_public->setChecked(true);
  m_password = new QRadioButton(tr8("通过密码访问"), m_privacyRow);
  m_password->setObjectName("m_btnpw_SelectVSVideoDialog");
  auto* privacyGroup = new QButtonGroup(this);
  privacyGroup->setObjectName("buttonGroup");
  privacyGroup->addButton(m_public);
  privacyGroup->addButton(m_password);
  m_passwordEdit = new QLineEdit(m_privacyRow);
  m_passwordEdit->setObjectName("editPw");
  m_passwordEdit->setMaxLength(12);
  // Limits typing to letters and digits. The pattern has to accept an empty text, or the field
  // could not be cleared, so slotClickOK checks for a missing password itself.
  m_passwordEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[A-Za-z0-9]{0,12}"), m_passwordEdit));
  m_passwordEdit->hide();
  m_passwordHint = new QLabel(tr8("1-12个数字或字母"), m_privacyRow);
  m_passwordHint->setObjectName("label_5");
  m_passwordHint->hide();
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_public, m_password, m_passwordEdit, m_passwordHint}) {
    ph->addWidget(w);
  }

  m_bottomRow = new QWidget(this);
  m_bottomRow->setObjectName("m_widgetbottom");
  m_bottomRow->setGeometry(0, 200, 610, 40);
  auto* bh = new QHBoxLayout(m_bottomRow);
  auto* ok = new QPushButton(tr8("开始上传"), m_bottomRow);
  ok->setObjectName("btnOK_SelectVSVideoDialog");
  auto* cancel = new QPushButton(tr8("退出"), m_bottomRow);
  cancel->setObjectName("btnCancel_SelectVSVideoDialog");
  bh->addWidget(ok);
  bh->addWidget(cancel);

  connect(browse, &QPushButton::clicked, this, &SelectVSVideoDialog::slotBrowser);
  connect(ok, &QPushButton::clicked, this, &SelectVSVideoDialog::slotClickOK);
  connect(m_public, &QRadioButton::clicked, this, &SelectVSVideoDialog::slotClickRadioPublic);
  connect(m_password, &QRadioButton::clicked, this, &SelectVSVideoDialog::slotClickRadioPassword);
  connect(m_passwordEdit, &QLineEdit::textChanged, this, &SelectVSVideoDialog::slotEditTextChanged);
  connect(m_titleEdit, &QLineEdit::textChanged, this, &SelectVSVideoDialog::slotEditTextChanged);
  connect(cancel, &QPushButton::clicked, this, &SelectVSVideoDialog::slotCancel);
  // Comes last because it moves the rows created above and sets the final height of the dialog.
  loadCategories();
}

// Asks the service for the categories and makes one button for each. If the reply cannot be read,
// the list stays empty, the rows keep their initial places, and slotClickOK later refuses to
// upload.
void SelectVSVideoDialog::loadCategories() {
  Command_Params params("videos", "", false);
  params.entries.push_back({{"videos", ""}});
  const std::string reply = sendUploadVsPacketTo(
      "upload_vs.get_category", buildUploadXmlPacket("upload.getcategory", &params));
  bo::common::Json_Document d;
  if (!d.parse(QString::fromUtf8(reply.c_str()).toStdWString()) || !d.select(L"categories")) {
    return;
  }
  do {
    m_categories.push_back({d.item_string(L"id"), d.item_string(L"term"), d.item_string(L"label")});
  } while (d.next());
  // The 49 pixels on the left belong to the row's caption; the buttons share the remaining 561.
  const int room = m_categoryRow->width() - 49;
  int x = 0, y = 0, rows = 1;
  for (std::size_t i = 0; i < m_categories.size(); ++i) {
    const QString label = QString::fromStdWString(m_categories[i].label);
    auto* button = new QTagButton(label, static_cast<int>(i), m_categoryArea);
    button->setObjectName("tagbtn_SelectVSVideoDialog");
    button->setCheckable(true);
    button->setFlat(true);
    const int w = button->fontMetrics().horizontalAdvance(label) + 20;
    button->resize(w, 22);
    // Starts a new line when the button and its gap of 14 no longer fit. Buttons 60 wide advance
    // by 74, so seven fit in 561 and the eighth goes to the next line. The test on x keeps a label
    // wider than the whole row from leaving an empty line before it.
    if (x + w + 14 > room && x > 0) {
      x = 0;
      y += 30;
      ++rows;
    }
    button->move(x, y);
    x += w + 14;
    m_categoryGroup->addButton(button);
    connect(button, qOverload<int>(&QTagButton::clicked), this,
            &SelectVSVideoDialog::slotClickRadioVideoType);
    // setChecked does not emit clicked, so the slot that records the choice does not run and the
    // index is stored here as well.
    if (m_categories[i].term == L"Movies") {
      button->setChecked(true);
      m_selected = static_cast<int>(i);
    }
  }
  m_categoryRow->resize(m_categoryRow->width(), rows * 30);
  m_categoryArea->resize(room, rows * 30);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. One line of buttons puts
  // the privacy row at 100 + 30 + 16 = 146, and each further line moves it and the bottom row down
  // by 30.
  m_privacyRow->move(m_privacyRow->x(), m_categoryRow->geometry().bottom() + 1 + 16);
  m_bottomRow->move(m_bottomRow->x(), m_privacyRow->geometry().bottom() + 1 + 13);
  setFixedHeight(m_bottomRow->geometry().bottom() + 1);
}

// The stored path is the one checked and uploaded; the read-only field mirrors it, and slotCancel
// looks at the field to tell whether a file was chosen.
void SelectVSVideoDialog::setVideoPath(const std::wstring& path) {
  m_videoPath = path;
  m_pathEdit->setText(QString::fromStdWString(path));
}

void SelectVSVideoDialog::setTitle(const QString& title) {
  m_title = title;
  m_titleEdit->setText(title);
}

// An emptied field falls back to the title last given to setTitle, so clearing it does not give an
// empty title. A field holding just spaces is returned as it is and fails the check in slotClickOK
// after trimming.
QString SelectVSVideoDialog::title() const {
  return m_titleEdit->text().isEmpty() ? m_title : m_titleEdit->text();
}

QString SelectVSVideoDialog::bubbleText() const {
  return m_bubble && !m_bubble->isHidden() ? m_bubbleText : QString();
}

void SelectVSVideoDialog::slotClickRadioVideoType(int index) {
  // slotClickOK uses the stored index without checking it again, so an index outside the list must
  // not get through here.
  if (index >= 0 && index < static_cast<int>(m_categories.size())) m_selected = index;
}

void SelectVSVideoDialog::slotBrowser() {
  const QString folder = QString::fromStdWString(host_link::get_config(L"path_user_file_select"));
  const QString file = upload_runners::chooseFile(
      this, tr8("选择视频"), folder,
      "Videos(*.wmv; *.avi; *.dat; *.asf; *.rm; *.rmvb; *.ram; *.mpg; *.mpeg; *.3gp; "
      "*.mov;*.mp4;*.m4v;*.dvix;*.dv;*.dat;*.mkv;*.flv;*.vob;*.ram;*.qt;*.divx;*.cpk;*.fli;*.flc;"
      "*.mod;)");
  // A cancelled file choice leaves path, title and the remembered folder untouched.
  if (file.isEmpty()) return;
  const QFileInfo info(file);
  setVideoPath(file.toStdWString());
  // completeBaseName removes just the last suffix: "trip.day1.mp4" proposes the title "trip.day1".
  setTitle(info.completeBaseName());
  host_link::put_config(L"path_user_file_select", info.absolutePath().toStdWString());
  if (auto* ok = findChild<QPushButton*>("btnOK_SelectVSVideoDialog")) ok->setFocus();
}

// The bubble is created on first use and reused afterwards. It belongs to the widget two levels up
// if there is one, otherwise to the dialog. It is placed just below the given field, 24 pixels in
// from its left edge.
void SelectVSVideoDialog::tip(const QString& text, QWidget* under) {
  if (!m_bubble) {
    QWidget* host = parentWidget() && parentWidget()->parentWidget()
                        ? parentWidget()->parentWidget()
                        : static_cast<QWidget*>(this);
    m_bubble = new BubbleWarningWidget(host);
  }
  m_bubbleText = text;
  m_bubble->showWarning(text, "QLabel { color:white; font-size:12px;}");
  const QPoint at = under->mapTo(window(), QPoint(24, under->height()));
  m_bubble->move(at);
  m_bubble->raise();
  m_bubble->show();
}

// The checks run in order and the first one that fails shows its tip and ends the attempt, so
// nothing is sent until all have passed.
void SelectVSVideoDialog::slotClickOK() {
  const QFileInfo file(QString::fromStdWString(m_videoPath));
  if (m_videoPath.empty()) return tip(tr8("请选择您要上传的视频"), m_pathEdit);
  if (!file.exists()) return tip(tr8("选择的文件不存在"), m_pathEdit);
  // The limit is held in tens of bytes, so the size is divided by ten before the comparison.
  if (file.size() / 10 >= MAX_SIZE_TENS) return tip(tr8("视频超过10G不能上传"), m_pathEdit);
  const QString title = this->title().trimmed();
  if (title.isEmpty()) return tip(tr8("视频标题不能为空"), m_titleEdit);
  if (m_password->isChecked() && m_passwordEdit->text().isEmpty()) {
    m_passwordEdit->setFocus();
    return tip(tr8("请输入密码"), m_passwordEdit);
  }
  // Must come before the packet is built, because the category is taken from the list by index
  // there.
  if (m_categories.empty()) return tip(tr8("未能读取视频分类"), m_pathEdit);
  const std::string path = QString::fromStdWString(m_videoPath).toStdString();
  // Qt paths separate with '/', so "/v/a.mp4" gives the name "a.mp4"; a path without a slash is
  // used whole.
  const std::size_t slash = path.rfind('/');
  Command_Params params("videos", "", true);
  // The service reads the copyright under "copyright"; "original" is the
  // value this form always sent.
  params.entries.push_back(
      {{"album", ""},
       {"category", QString::fromStdWString(m_categories[m_selected].term).toStdString()},
       {"copyright", "original"},
       {"file", path},
       {"name", slash == std::string::npos ? path : path.substr(slash + 1)},
       {"public", m_password->isChecked() ? "password" : "all"},
       {"pwd", m_passwordEdit->text().toStdString()},
       {"share", "0"},
       {"title", title.toStdString()}});
  const std::string reply =
      sendUploadVsPacketTo("upload_vs.add", buildUploadXmlPacket("upload.addupload", &params));
  bo_log(bo::common::LM_INFO, "upload to vesto: add file%s\n", reply.c_str());
  std::vector<UploadParamEntry> results;
  // A reply that cannot be parsed is reported here. One that parses but has no result entry gets
  // code -1 below and ends in the unknown error message.
  if (!readAddReply(reply, results)) {
    upload_runners::askWarning(this, tr8("解析字符后台命令失败"), false);
    return;
  }
  const int code = results.empty() ? -1 : results.front().code;
  if (code == 100) {
    // The id is stored before the signal is emitted, so a directly connected receiver already
    // finds it set. An id that is not a number becomes 0.
    m_taskId = QString::fromStdString(results.front().id).toInt();
    emit notifyDialogHelp(1);
  } else if (code == 140) {
    tip(tr8("您已经上传过该视频"), m_pathEdit);
  } else {
    upload_runners::askWarning(this, tr8("未知错误, 错误号:") + QString::number(code), false);
  }
}

void SelectVSVideoDialog::slotCancel() {
  // The question is asked only if a file was chosen; any answer other than 1 keeps the form open.
  if (!m_pathEdit->text().isEmpty() &&
      upload_runners::askWarning(this, tr8("您确定取消上传吗？"), true) != 1) {
    return;
  }
  emit notifyDialogHelp(0);
}

// Hiding the field does not clear it, so a password already typed reappears when the user switches
// back.
void SelectVSVideoDialog::slotClickRadioPublic() {
  m_passwordEdit->hide();
  m_passwordHint->hide();
}

void SelectVSVideoDialog::slotClickRadioPassword() {
  m_passwordEdit->show();
  m_passwordHint->show();
}

// textChanged also fires for changes made in code, so a new title set by slotBrowser hides an old
// tip too.
void SelectVSVideoDialog::slotEditTextChanged(const QString&) {
  if (m_bubble && !m_bubble->isHidden()) m_bubble->hide();
}
