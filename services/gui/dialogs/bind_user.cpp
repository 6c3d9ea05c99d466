/*
 * Joins two accounts under one new password: three masked fields are checked locally, sent to the
 * user service as one JSON request, and the reply decides what follows. kind_ picks the texts and
 * the recovery link and travels in the request as user_type. The bind button doubles as the busy
 * flag: disabled just before the call, enabled again on an unreadable or refused answer. Success
 * announces the result, closes the dialog and runs a LoginBindPrompt in mode 1. Local mistakes
 * show a bubble at the field, service failures a warning window.
 */
#include "services/gui/dialogs/bind_user.h"

#include <algorithm>

#include <boost/property_tree/ptree.hpp>

#include <QLabel>
#include <QPixmap>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "services/gui/dialogs/bind_texts.h"
#include "services/gui/dialogs/login_bind_prompt.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

constexpr int kReplyBytes = 1024;
const ButtonFrames kButtonFrames{0, 1, 1, 1, 2, 3};
const char* const kBubbleSheet = "QLabel { color:white; font-size:12px;}";

// One row per supported kind; the constructor searches by the kind field, so the order of rows
// does not matter.
struct KindTexts {
  int kind;
  const char* hint;
  const char* instruction;
};
const KindTexts kKindTexts[] = {
    {1, "Vesto密码", "请先输入您的Vesto密码，再设置统一的新密码"},
    {3, "Pallo密码", "请先输入您的Pallo密码，再设置统一的新密码"},
};

// Overwrites the characters before clearing, because clear() alone only resets the length and
// leaves them in the string's buffer.
void wipe(std::wstring& text) {
  for (wchar_t& c : text) c = L'\0';
  text.clear();
}

}  // namespace

BindUser::BindUser(QWidget* parent, int kind)
    : QBaseDialogUI(parent),
      oldPasswordEdit(new CustomizeLineEdit(this, QString())),
      newPasswordEdit(new CustomizeLineEdit(this, QString())),
      repeatPasswordEdit(new CustomizeLineEdit(this, QString())),
      logoLabel(new QLabel(this)),
      headlineLabel(new QLabel(this)),
      instructionLabel(new QLabel(this)),
      recoverLink(new QLabel(this)),
      bindButton(new QCustomizePushButton(QString::fromUtf8("快速绑定"), this,
                                          "res/frame/button/login_button.png", 0, kButtonFrames)),
      warningBubble(new BubbleWarningWidget(this)),
      kind_(kind) {
  resize(570, 402);
  setFixedSize(570, 402);
  setTitle(QString::fromUtf8("登录Aro"));

  warningBubble->hide();
  // Stays null for a kind without a row; the old-password hint is then empty and the instruction
  // and recovery link keep no text.
  const KindTexts* texts = nullptr;
  for (const KindTexts& row : kKindTexts) {
    if (row.kind == kind_) texts = &row;
  }
  oldPasswordEdit->setHintText(texts ? QString::fromUtf8(texts->hint) : QString());
  newPasswordEdit->setHintText(QString::fromUtf8("新密码"));
  repeatPasswordEdit->setHintText(QString::fromUtf8("重复新密码"));
  for (CustomizeLineEdit* edit : {oldPasswordEdit, newPasswordEdit, repeatPasswordEdit})
    edit->setPasswordMode();

  logoLabel->setPixmap(QPixmap(skinFile("res/frame/login/login_logo.png")));
  headlineLabel->setFont(QFont("Microsoft YaHei"));
  headlineLabel->setStyleSheet(
      "QLabel { color:#999999; font-size: 22px}; font-family: \"Microsoft YaHei\"");
  headlineLabel->setText(QString::fromUtf8("绑定Vesto、Pallo账号"));

  instructionLabel->setStyleSheet("QLabel { font-size:12px; color:rgb(102,102,102); }");
  recoverLink->setStyleSheet("QLabel { font-size:12px}");
  recoverLink->setOpenExternalLinks(true);
  if (texts) {
    instructionLabel->setText(QString::fromUtf8(texts->instruction));
    // The address is escaped because it lands inside a quoted attribute. Both values go into one
    // arg() call, which substitutes in a single pass, so a percent sequence in the address is not
    // taken for a place marker.
    recoverLink->setText(
        QString("<a style='color: rgb(102,102,102); text-decoration: none' href='%1'>%2</a>")
            .arg(bindRecoveryUrl(kind_).toHtmlEscaped(), QString::fromUtf8("找回密码")));
  }

  bindButton->setStyleSheet("QPushButton{ color: white; border-radius: 2px; border: 1px;}");
  bindButton->setTextColor(Qt::white);
  bindButton->setHoverTextColor(Qt::white);
  bindButton->setDefault(true);

  connect(bindButton, &QPushButton::clicked, this, &BindUser::bind_user);
  connect(newPasswordEdit, &QLineEdit::textChanged, this, &BindUser::edit_text_changed);
  connect(repeatPasswordEdit, &QLineEdit::textChanged, this, &BindUser::edit_text_changed);
}

// Stacks the widgets downwards, each placed from the bottom of the one above, so a taller
// instruction line pushes all the fields down. With title height t and a 12-pixel instruction, the
// headline ends at t+71, the instruction starts at t+91, the three fields at t+123, t+178 and
// t+233, and the button at t+298. Fields 245 wide in the 570-pixel dialog start at x = 162. The
// order of the calls matters, since each reads geometry just set.
void BindUser::resizeEvent(QResizeEvent* event) {
  const int t = titleBarHeight();
  const int w = width();
  auto centred = [w](QWidget* widget, int y, int width, int height) {
    widget->setGeometry((w - width) / 2, y, width, height);
  };
  auto bottom = [](const QWidget* widget) { return widget->y() + widget->height(); };
  logoLabel->setGeometry(45, t + 45, 31, 26);
  headlineLabel->setGeometry(81, t + 45, 300, 26);
  // The line is as wide as its words in whichever font the system gives
  // (never narrower than the fields under it), so no font clips it.
  const QSize words = instructionLabel->sizeHint();
  centred(instructionLabel, bottom(headlineLabel) + 20, std::max(245, words.width()),
          std::max(12, words.height()));
  centred(oldPasswordEdit, bottom(instructionLabel) + 20, 245, 35);
  recoverLink->setGeometry(oldPasswordEdit->x() + oldPasswordEdit->width() + 10,
                           oldPasswordEdit->y() + 10, 50, 14);
  centred(newPasswordEdit, bottom(oldPasswordEdit) + 20, 245, 35);
  centred(repeatPasswordEdit, bottom(newPasswordEdit) + 20, 245, 35);
  centred(bindButton, bottom(repeatPasswordEdit) + 30, 245, 35);
  QBaseDialogUI::resizeEvent(event);
}

// Only the two new-password fields are connected here. Text of nothing but spaces leaves the
// bubble up.
void BindUser::edit_text_changed(QString text) {
  if (!text.trimmed().isEmpty()) warningBubble->hide();
}

// Points at a spot just inside the field's top left corner, and raises the bubble because it is a
// sibling of the fields and could otherwise lie under them.
void BindUser::showBubble(QWidget* edit, const QString& text) {
  warningBubble->showWarning(text, kBubbleSheet);
  warningBubble->pointTo(edit->x() + 27, edit->y() + 12);
  warningBubble->raise();
  warningBubble->show();
}

void BindUser::bind_user() {
  for (CustomizeLineEdit* edit : {oldPasswordEdit, newPasswordEdit, repeatPasswordEdit}) {
    const QString text = edit->text();
    // Text equal to the hint counts as empty, so the hint's own words can never be used as a
    // password.
    if (text.isEmpty() || text == edit->hintText()) {
      showBubble(edit, QString::fromUtf8("密码不能为空"));
      return;
    }
  }
  if (newPasswordEdit->text() != repeatPasswordEdit->text()) {
    showBubble(repeatPasswordEdit, QString::fromUtf8("两次输入的新密码不一样"));
    return;
  }
  // The slot is public and can run without a click, so the button's state is tested here as well;
  // a disabled button means a request is already under way. The field checks come first, so a
  // mistake there leaves the button usable.
  if (!bindButton->isEnabled()) return;
  bindButton->setButtonEnabled(false);

  std::wstring oldPassword = oldPasswordEdit->text().toStdWString();
  std::wstring confirmed = repeatPasswordEdit->text().toStdWString();
  boost::property_tree::wptree tree;
  bo::common::json_put_wstring(tree, L"pwd_old", oldPassword);
  bo::common::json_put_wstring(tree, L"pwd_confirm", confirmed);
  bo::common::json_put_value(tree, L"user_type", kind_);
  std::wstring payload = bo::common::json_to_wstring(tree);
  wipe(oldPassword);
  wipe(confirmed);
  Memory_Buffer reply(nullptr, kReplyBytes, 1);
  // The reply buffer is a local read right after the call, which works only because the service
  // fills it before returning.
  gui_service::call_service(&reply, "user_pl.check_and_band", payload);
  wipe(payload);

  bo::common::Json_Document answer;
  if (!answer.parse(gui_service::reply_text(reply))) {
    bo_log(bo::common::LM_INFO, "BindUser::bind_user: the binding's answer cannot be read\n");
    bindButton->setButtonEnabled(true);
    WarningWnd::askWarning(this, QString::fromUtf8("绑定提示：绑定结果无法读取，请稍后重试"), false,
                           false, QString());
    return;
  }
  if (bo::common::json_node_get_bool(L"band_result", answer)) {
    // The signal goes out before accept(), while whoever runs this dialog is still inside exec()
    // and connected. The object outlives accept(), which only ends that loop, so it can still be
    // the parent of the next prompt. Kind 0 will do there because mode 1 shows the same text for
    // any kind.
    emit notify_band_result(true);
    accept();
    LoginBindPrompt done(this, 1, 0);
    done.exec();
    return;
  }
  bindButton->setButtonEnabled(true);
  // The site says why in its own words; a refusal without them still says
  // that the binding failed.
  QString why = QString::fromStdWString(answer.get_string(L"band_desc")).trimmed();
  // Logged before the stand-by text is filled in, so a refusal without a description shows as a
  // blank reason in the log.
  bo_log(bo::common::LM_INFO, "BindUser::bind_user: the binding was refused: %s\n",
         why.toUtf8().constData());
  if (why.isEmpty()) why = QString::fromUtf8("绑定失败，请稍后重试");
  WarningWnd::askWarning(this, QString::fromUtf8("绑定提示：") + why, false, false, QString());
}
