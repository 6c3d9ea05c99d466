/*
 * Shows the problem form, checks it and sends the report. A click on the submit button goes to
 * clickOk(), which tests the required fields and points a bubble at the first that is empty; once
 * they pass, it closes the form and submit() gathers the report from the widgets and posts it. A
 * report that is not taken leaves its entries in a draft that outlives the dialog and refills the
 * next one; a report that is taken clears the draft and is passed on to the detector service.
 */
#include "services/gui/shell/feedback_wnd.h"

#include <ctime>
#include <utility>

#include <QButtonGroup>
#include <QComboBox>
#include <QPainter>
#include <QRadioButton>
#include <QStyledItemDelegate>

#include <boost/property_tree/ptree.hpp>

#include "common/config/settings_catalogue.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/shell/feedback_report.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/warning_wnd.h"
#include "services/gui/widgets/skin_paths.h"

// Stays true while submit() runs after the form has closed, since only the destructor clears it;
// run() therefore opens no second form during a POST.
bool g_feedBackWndOpen = false;

namespace {

// Room for 1024 wide characters: 4096 bytes on Linux, where wchar_t takes 4.
constexpr uint32_t kReplyBytes = 1024 * sizeof(wchar_t);
constexpr int kFeedbackFailedPrompt = 9;

const char kDark[] = "QLabel {color:#666666; font-size:12px;}";
const char kLight[] = "QLabel {color:#999999; font-size:12px;}";
const char kHintText[] = "请尽量提供详细信息，感谢您的配合！";
const char kRequired[] = "此项不能为空！";

const char kLineHint[] =
    "QLineEdit {border: 1px solid rgb(214,219,226);border-radius: 2px;padding: 5px;background: "
    "white; color: #BBBBBB; font: \"Arial\"}";
const char kLineFocused[] =
    "QLineEdit {border: 1px solid rgb(50,180,233); border-radius: 2px;padding: 5px;background: "
    "white; color: #666666; font: \"Arial\"}";
const char kLineError[] =
    "QLineEdit {border: 1px solid rgb(239,63,34); border-radius: 2px;padding: 5px;background: "
    "white; color: #FF0000; font: \"Arial\"}";
const char kLineNormal[] =
    "QLineEdit {border: 1px solid rgb(214,219,226);border-radius: 2px;padding: 5px;background: "
    "white; color: #666666; font: \"Arial\"}";
const char kTextHint[] =
    "QTextEdit { padding: 4px;background-color: white; background-attachment: scroll; border: 1px "
    "solid rgb(214,219,226);border-radius: 2px; color: #BBBBBB; font-size: 12px}";
const char kTextOther[] =
    "QTextEdit { padding-left: 6px;padding-top: 4px;padding-right: 5px;padding-bottom: "
    "6px;background-color: white; background-attachment: scroll; border: 1px solid "
    "rgb(214,219,226);border-radius: 2px; color: #666666; font-size: 12px;}";
const char kComboSheet[] =
    "QComboBox { border: 1px solid rgb(214,219,226); border-radius: 2px; padding: 2px 2px 2px "
    "10px; color: #666666; font-size: 12px; }"
    "QComboBox::down-arrow { image: url(res/frame/button/combobox_down.png); }"
    "QComboBox::drop-down { width: 30px; border: none; }"
    "QComboBox QAbstractItemView { border: 1px solid rgb(214,219,226); background: white; "
    "selection-background-color: #EEEEEE; }"
    "QComboBox QAbstractItemView::item { height: 20px; padding-left: 6px; }";

// The first entry only asks for a choice; it is the one a fresh form shows and the one a draft's
// default provider, 0, stands for.
const char* const kProviders[] = {"请选择", "电信",   "移动",     "联通",     "网通", "铁通",
                                  "教育网", "宽带通", "歌华有线", "长城宽带", "其它"};

// A width of 0 leaves the size alone, for labels whose caller fits them to their text with
// adjustSize().
QLabel* label(QWidget* parent, const char* text, const char* sheet, int w, int h) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setStyleSheet(QString::fromLatin1(sheet));
  if (w > 0) l->resize(w, h);
  return l;
}

CustomizeLineEdit* lineEdit(QWidget* parent, int w) {
  auto* edit = new CustomizeLineEdit(parent, QString());
  // Each sheet stored is also applied: the normal one comes last, so a
  // fresh field does not show the error's red border.
  edit->setStateStyleSheet(EditHint, QString::fromLatin1(kLineHint));
  edit->setStateStyleSheet(EditFocused, QString::fromLatin1(kLineFocused));
  edit->setStateStyleSheet(EditError, QString::fromLatin1(kLineError));
  edit->setStateStyleSheet(EditNormal, QString::fromLatin1(kLineNormal));
  edit->resize(w, 25);
  return edit;
}

// The last row inside the widget, so callers add 1 before their gap. With the title bar's height
// T, the question label starts at T + 31 and is 12 high: its bottom is T + 42, and the radio
// buttons start at T + 42 + 1 + 10 = T + 53.
int bottomOf(const QWidget* w) { return w->geometry().bottom(); }

// The width of the words, not of the label: the question's label is 200 pixels wide whatever its
// text takes, and the bubble is to point at the end of the words.
int textWidth(const QLabel* l) { return l->fontMetrics().horizontalAdvance(l->text()); }

// The form of a report the site did not take: the next form starts from
// it, so nothing typed is lost to a network or server failure. Forgotten
// once a report is taken.
struct Feedback_Draft {
  // Tells a kept form from the initial state, in which restoreDraft() must change nothing.
  bool held = false;
  // -1 means no feature, as QButtonGroup::checkedId() has it.
  int feature = -1;
  QString description;
  QString location;
  int provider = 0;
  QString phone;
  QString mail;
};

// One draft for the whole process, made at first use. It cannot be a member of the dialog, which
// run() destroys each time.
Feedback_Draft& draft() {
  static Feedback_Draft held;
  return held;
}

// The user id the user service knows; "0" when it gives none.
std::string signedInUserId() {
  // When the reply cannot be parsed, id stays empty and the "0" below stands in for it.
  Memory_Buffer reply(nullptr, kReplyBytes, 1);
  gui_service::call_service(&reply, "user_pl.get-userid", std::wstring());
  bo::common::Json_Document document;
  std::wstring id;
  if (document.parse(gui_service::reply_text(reply))) id = document.get_string(L"user_id");
  return id.empty() ? std::string("0") : bo::common::to_utf8_string(id);
}

}  // namespace

feedBackWnd::feedBackWnd(QWidget* parent) : QBaseDialogUI(parent) {
  setTitle(QString::fromUtf8("问题反馈"));
  resize(520, 526);
  const int w = width();
  const int h = height();
  const QFont simsun(QStringLiteral("SimSun"));

  questionLabel = label(this, "您使用哪个功能时遇到了问题？", kDark, 200, 12);
  questionLabel->setFont(simsun);
  questionLabel->move(40, titleBarHeight() + 31);
  featureGroup = new QButtonGroup(this);
  // The order is bound to feedback_issue(): a button's index becomes its id in the group and then
  // the report's issue type, so the third button, id 2, is sent as "M-3". Reordering these names
  // alone would file reports under the wrong feature.
  const char* const features[] = {"图片MV", "美化视频", "剪切视频", "拼接视频", "上传视频"};
  for (int i = 0; i < 5; ++i) {
    featureButtons[i] = new QRadioButton(QString::fromUtf8(features[i]), this);
    featureButtons[i]->setStyleSheet("QRadioButton {color:#999999; font-size:12px;}");
    featureButtons[i]->setGeometry(40 + 90 * i, bottomOf(questionLabel) + 1 + 10, 97, 14);
    featureGroup->addButton(featureButtons[i], i);
  }

  descriptionLabel = label(this, "建议或问题描述", kDark, 90, 12);
  descriptionLabel->move(40, bottomOf(featureButtons[0]) + 1 + 30);
  description = new CustomizeEdit(this, QString::fromUtf8(kHintText));
  description->setStateStyleSheet(EditHint, QString::fromLatin1(kTextHint));
  for (int state : {EditNormal, EditFocused, EditError})
    description->setStateStyleSheet(state, QString::fromLatin1(kTextOther));
  // A fresh field shows its hint, so the hint's sheet is applied last, after the loop has stored
  // those of the other states.
  description->setStyleSheet(QString::fromLatin1(kTextHint));
  description->setGeometry(40, bottomOf(descriptionLabel) + 1 + 10, w - 80, 65);

  networkLabel = label(this, "网络环境", kDark, 50, 12);
  networkLabel->move(40, bottomOf(description) + 1 + 30);
  locationLabel = label(this, "所在地：", kLight, 50, 12);
  locationLabel->move(40, bottomOf(networkLabel) + 1 + 10);
  location = lineEdit(this, 160);
  // The field is 25 pixels high and the label 12, so starting 6 higher leaves 6 above the label
  // and 7 below, which centres them on one line.
  location->move(locationLabel->geometry().right() + 1, locationLabel->y() - 6);
  provider = new QComboBox(this);
  // The combo box's default delegate does not follow the sheet's "::item" rule, which gives the
  // rows their height and padding; a styled delegate does.
  provider->setItemDelegate(new QStyledItemDelegate(provider));
  for (const char* item : kProviders) provider->addItem(QString::fromUtf8(item));
  provider->setStyleSheet(skinSheet(QString::fromLatin1(kComboSheet)));
  // Right-hand widgets are placed from the dialog's width to end 40 pixels before its edge, as the
  // left-hand ones start at 40: here 520 - 182 + 142 = 480, for the mail field 520 - 195 + 155 and
  // for the submit button 520 - 129 + 89, both 480 too.
  provider->setGeometry(w - 182, locationLabel->y() - 6, 142, 25);
  providerLabel = label(this, "运营商：", kLight, 50, 12);
  providerLabel->move(provider->x() - 55, locationLabel->y());

  contactLabel = label(this, "联系方式", kDark, 50, 12);
  contactLabel->move(40, bottomOf(locationLabel) + 1 + 30);
  contactHint = label(this, "（请留下您的联系方式，以便我们联系并帮助您解决问题。）", kLight, 0, 0);
  contactHint->adjustSize();
  contactHint->move(contactLabel->geometry().right() + 1 + 4, contactLabel->y());
  // 50 pixels, as drawn for a narrower font, cut the words off.
  phoneLabel = label(this, "手机/QQ：", kLight, 60, 12);
  phoneLabel->move(40, bottomOf(contactLabel) + 1 + 10);
  phone = lineEdit(this, 152);
  phone->move(phoneLabel->geometry().right() + 1, phoneLabel->y() - 6);
  mail = lineEdit(this, 155);
  mail->move(w - 195, phoneLabel->y() - 6);
  mailLabel = label(this, "邮箱：", kLight, 36, 12);
  mailLabel->move(mail->x() - 40, phoneLabel->y());

  contactUsLabel = label(this, "联系我们", kDark, 50, 12);
  contactUsLabel->move(40, bottomOf(phoneLabel) + 1 + 30);
  userGroupLabel = label(this, "QQ交流群：218406372", kLight, 0, 0);
  userGroupLabel->adjustSize();
  userGroupLabel->move(40, bottomOf(contactUsLabel) + 1 + 10);

  // The path added to the address below starts with "/", so the base must not end with one.
  std::string help = bo::config::setting(bo::config::settings::site1_help_base);
  while (!help.empty() && help.back() == '/') help.pop_back();
  helpLink = new QLabel(this);
  helpLink->setTextFormat(Qt::RichText);
  helpLink->setOpenExternalLinks(true);
  helpLink->setText(QString::fromUtf8("<a style='color: rgb(51,180,233); font-size:12px; "
                                      "text-decoration: none;' href='%1'>查看帮助</a>")
                        .arg(QString::fromStdString(help + "/help/view/fid/24")));
  helpLink->setGeometry(40, h - 56, 50, 16);

  submitButton = new QCustomizePushButton(QString::fromUtf8("提交"), this,
                                          "res/frame/button/highlight_button_m.png", 0,
                                          ButtonFrames{0, 1, 1, 1, 2, 3});
  submitButton->setStyleSheet("QPushButton {color:white; font-size:12px;}");
  for (auto set :
       {&QCustomizePushButton::setTextColor, &QCustomizePushButton::setHoverTextColor,
        &QCustomizePushButton::setCheckedTextColor, &QCustomizePushButton::setDisabledTextColor})
    (submitButton->*set)(Qt::white);
  submitButton->setButtonSize(89, 35);
  submitButton->move(w - 129, h - 75);

  bubble = new BubbleWarningWidget(this);
  bubble->hide();

  connect(submitButton, &QPushButton::clicked, this, &feedBackWnd::clickOk);
  // A change to any of the three required entries takes the bubble away, whichever of them it was
  // pointing at.
  connect(featureGroup, &QButtonGroup::idClicked, this, &feedBackWnd::hide_bubble_tip);
  connect(description, &QTextEdit::textChanged, this, &feedBackWnd::hide_bubble_tip);
  connect(phone, &QLineEdit::textChanged, this, &feedBackWnd::hide_bubble_tip);
  // Must come after the bubble is made: putting texts back emits textChanged, and the slot
  // connected above uses the bubble.
  restoreDraft();
  g_feedBackWndOpen = true;
}

void feedBackWnd::forgetDraft() { draft() = Feedback_Draft(); }

// Takes the fields as typed, not the trimmed texts that were sent, so the next form looks just as
// this one did. The widgets must still exist, which holds for submit(), called while run() has the
// dialog on its stack.
void feedBackWnd::keepDraft(int feature) {
  Feedback_Draft& kept = draft();
  kept.held = true;
  kept.feature = feature;
  kept.description = description->toPlainText();
  kept.location = location->text();
  kept.provider = provider->currentIndex();
  kept.phone = phone->text();
  kept.mail = mail->text();
}

void feedBackWnd::restoreDraft() {
  const Feedback_Draft& kept = draft();
  if (!kept.held) return;
  // With no feature kept (-1) every button stays unchecked.
  if (kept.feature >= 0 && kept.feature < 5) featureButtons[kept.feature]->setChecked(true);
  // A text put back is shown as typed, not in the hint's grey.
  if (kept.description != description->hintText()) {
    description->setPlainText(kept.description);
    description->setStyleSheet(description->stateStyleSheet(EditNormal));
  }
  // An empty text is skipped so that the field keeps the look of a fresh one.
  for (const auto& [edit, text] : {std::pair{location, kept.location}, std::pair{phone, kept.phone},
                                   std::pair{mail, kept.mail}}) {
    if (text.isEmpty() || text == edit->hintText()) continue;
    edit->setText(text);
    edit->setStyleSheet(edit->stateStyleSheet(EditNormal));
  }
  provider->setCurrentIndex(kept.provider);
}

feedBackWnd::~feedBackWnd() { g_feedBackWndOpen = false; }

// The dialog lives on this stack frame until exec() returns, and so through the whole of submit().
void feedBackWnd::run(QWidget* parent) {
  if (g_feedBackWndOpen) return;
  feedBackWnd dialog(parent);
  dialog.exec();
}

std::string feedBackWnd::osPlatformName() { return "linux"; }

void feedBackWnd::hide_bubble_tip() { bubble->hide(); }

// x and y are the spot pointed at, in the dialog's own coordinates, as the bubble is its child.
// raise() brings it above the fields it may overlap.
void feedBackWnd::showBubble(int x, int y) {
  bubble->showWarning(QString::fromUtf8(kRequired), "QLabel { color:white; font-size:12px;}");
  bubble->pointTo(x, y);
  bubble->raise();
  bubble->show();
}

// The checks go down the form and stop at the first that fails, so one bubble shows at a time and
// the form stays open with its entries.
void feedBackWnd::clickOk() {
  const int feature = featureGroup->checkedId();
  const QString descriptionText = description->toPlainText().trimmed();
  if (feature < 0) {
    showBubble(questionLabel->x() + textWidth(questionLabel) + 1, questionLabel->y() + 5);
    return;
  }
  // The hint itself counts as no description, for the case that the field hands it back as its
  // text. The comparison is with the trimmed text, so spaces and line breaks alone count as empty
  // too.
  if (descriptionText.isEmpty() || descriptionText == QString::fromUtf8(kHintText)) {
    showBubble(description->x() + 2, description->y() + 8);
    return;
  }
  const QString phoneText = phone->text().trimmed();
  if (phoneText.isEmpty()) {
    showBubble(contactLabel->x() + textWidth(contactLabel) + 1, contactLabel->y() + 5);
    phone->setFocus();
    return;
  }
  // Hides the form and asks exec() to end, but exec() returns only after this slot has, so
  // submit() can still read the widgets. Sending comes after it so that the form is gone while the
  // POST is under way.
  accept();
  submit(feature, descriptionText, phoneText);
}

void feedBackWnd::submit(int feature, const QString& descriptionText, const QString& phoneText) {
  Feedback_Report report;
  // The result needs no test: clickOk() has turned away -1, and the group's ids are 0 to 4.
  feedback_issue(feature, &report.issue_type, &report.summary);
  report.description = descriptionText.toStdString();
  report.area = location->text().toStdString();
  report.provider = provider->currentText().toStdString();
  report.phone = phoneText.toStdString();
  report.email = mail->text().toStdString();
  // Seconds since the epoch, as decimal text.
  report.create_time = std::to_string(static_cast<long long>(std::time(nullptr)));
  report.peer_id = peer_id_text();
  // Put together from three fields that must be set before it: peer id "P", time 1700000000 and
  // phone "123" give "P-1700000000-123". The detector's body carries the same id as its key, so
  // the two reports can be matched.
  report.question_id = report.peer_id + "-" + report.create_time + "-" + report.phone;
  report.platform = osPlatformName();
  report.user_id = signedInUserId();

  const std::string client_id = bo::config::setting(bo::config::settings::site1_client_id);
  // Returns only when the exchange has ended, though the UI's timers and repaints go on meanwhile.
  const Feedback_Result result =
      post_feedback(feedback_url(), feedback_form_body(client_id, feedback_json(report)));
  // A refusal by the site and a transfer that failed are treated alike: the log line tells them
  // apart, and the user gets the same prompt.
  if (!result.accepted) {
    bo_log(bo::common::LM_INFO,
           "feedBackWnd::clickOk: the report was not taken (transfer %d, status %ld)\n",
           result.transfer, result.status);
    keepDraft(feature);
    WarningWnd::askPrompt(this, kFeedbackFailedPrompt, 0, false, QString());
    return;
  }
  forgetDraft();
  WarningWnd::showTimerWarning(this, QString::fromUtf8("反馈成功"), false);
  boost::property_tree::wptree payload;
  bo::common::json_put_wstring(payload, L"body",
                               bo::common::to_wide(feedback_detector_body(report)));
  // The detector's reply is not looked at: the site has taken the report by now, and the user has
  // been told so.
  Memory_Buffer reply(nullptr, kReplyBytes, 1);
  gui_service::call_service(&reply, "detector.feedback", bo::common::json_to_wstring(payload));
}

// The base class paints first, so the stars marking the required fields land on top of its
// background. Each star is right-aligned in the 6 pixels before its label: for a label at x 40,
// columns 34 to 39.
void feedBackWnd::paintEvent(QPaintEvent* event) {
  QBaseDialogUI::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QPen(QColor(255, 0, 0), 1));
  for (const QLabel* l : {questionLabel, descriptionLabel, phoneLabel})
    painter.drawText(QRect(l->x() - 6, l->y(), 6, 12), Qt::AlignRight | Qt::AlignTop,
                     QStringLiteral("*"));
}
