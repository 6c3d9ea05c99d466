/*
 * Shows a short message chosen by mode_ and kind_ and carries out the one action that goes with
 * the mode. The constructor fills the labels from kTexts, resizeEvent places them, and
 * confirm_prompt acts on the button. In mode 0 the prompt hides itself, runs BindUser and passes
 * that dialog's notify_band_result on as its own signal. The exec() result tells only how the
 * prompt was closed, so the outcome of a binding must be taken from the signal.
 */
#include "services/gui/dialogs/login_bind_prompt.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QUrl>

#include "services/gui/dialogs/bind_texts.h"
#include "services/gui/dialogs/bind_user.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// Texts of one mode, with a message for each kind.
struct PromptTexts {
  const char* heading;
  const char* button;
  const char* messageKind1;
  const char* messageKind3;
};

// Indexed directly by mode, so the rows must stay in mode order. The middle row is mode 1.
const PromptTexts kTexts[] = {
    {"登录成功", "马上绑定",
     "该邮箱同时注册了Vesto，您可以绑定Vesto、Pallo账号，登录、分享视频更方便",
     "该邮箱同时注册了Pallo，您可以绑定Vesto、Pallo账号，登录、分享视频更方便"},
    {"绑定成功", "我知道了", "您以后可以用该账号和密码登录Vesto和Pallo",
     "您以后可以用该账号和密码登录Vesto和Pallo"},
    {"登录成功", "马上完善",
     "您的Vesto账号信息不完整，为了方便使用，请到Pallo网登录您的账号并绑定邮箱或手机号",
     "您的Pallo账号信息不完整，为了方便使用，请到Vesto网登录您的账号并绑定邮箱或手机号"},
};

const ButtonFrames kButtonFrames{0, 1, 1, 1, 2, 3};

}  // namespace

QString LoginBindPrompt::securityPageUrl() { return accountSecurityUrl(); }

LoginBindPrompt::LoginBindPrompt(QWidget* parent, int mode, int kind)
    : QBaseDialogUI(parent),
      headingLabel(new QLabel(this)),
      messageLabel(new QLabel(this)),
      pictureLabel(new QLabel(this)),
      laterLabel(
          new QCustomizeLabel(QString(), this, true, QColor(102, 102, 102), QColor(102, 102, 102))),
      actionButton(new QCustomizePushButton(QString::fromUtf8("马上绑定"), this,
                                            "res/frame/button/login_button.png", 0, kButtonFrames)),
      mode_(mode),
      kind_(kind) {
  laterLabel->setTextFlags(Qt::AlignCenter);
  resize(570, 391);
  setFixedSize(570, 391);

  const QPixmap picture(skinFile("res/frame/savefinished/popup_ok.png"));
  if (!picture.isNull()) pictureLabel->setPixmap(picture);
  setTitle(QString::fromUtf8("登录Aro"));
  headingLabel->setStyleSheet("QLabel { font-size:14px; color:rgb(102,102,102); }");
  messageLabel->setStyleSheet("QLabel { font-size:12px; color:rgb(153,153,153); }");
  messageLabel->adjustSize();
  messageLabel->setWordWrap(true);
  // Mode 1 has one line of 12-pixel text; the 44 pixels of the others leave room for two lines at
  // the 20-pixel line height set below.
  messageLabel->resize(335, mode_ == 1 ? 12 : 44);
  laterLabel->setStyleSheet("QLabel { font-size:12px; color:rgb(102,102,102); }");
  laterLabel->setText(QString::fromUtf8("下次再说"));

  actionButton->setStyleSheet("QPushButton{ color: white; border-radius: 2px; border: 1px;}");
  actionButton->setTextColor(Qt::white);
  actionButton->setHoverTextColor(Qt::white);
  actionButton->setDefault(true);

  // A mode outside the table leaves the heading and message empty and the button with its
  // constructor text; confirm_prompt then does nothing for it.
  if (mode_ >= 0 && mode_ < static_cast<int>(std::size(kTexts))) {
    const PromptTexts& texts = kTexts[mode_];
    headingLabel->setText(QString::fromUtf8(texts.heading));
    actionButton->setText(QString::fromUtf8(texts.button));
    QString message;
    // Mode 1 ignores kind_, which is why BindUser can pass 0. In the other modes a kind other than
    // 1 or 3 leaves the message unset.
    if (mode_ == 1) {
      message = QString::fromUtf8(texts.messageKind1);
    } else if (kind_ == 1) {
      message = QString::fromUtf8(texts.messageKind1);
    } else if (kind_ == 3) {
      message = QString::fromUtf8(texts.messageKind3);
    }
    if (mode_ == 1) {
      messageLabel->setTextFormat(Qt::PlainText);
      messageLabel->setText(message);
      laterLabel->hide();
    } else if (!message.isEmpty()) {
      // The line height is set through a paragraph style, which a label honours only as rich text.
      messageLabel->setTextFormat(Qt::RichText);
      messageLabel->setText("<p style='line-height:20px'>" + message + "</p>");
    }
  }

  connect(actionButton, &QPushButton::clicked, this, &LoginBindPrompt::confirm_prompt);
  connect(laterLabel, &QCustomizeLabel::clicked, this, &LoginBindPrompt::click_label_cancel);
  connect(laterLabel, &QCustomizeLabel::hovered, this, &LoginBindPrompt::hover_label_cancel);
}

// Places everything from the picture and the bottom edge. The heading starts at x = 78 + 51 + 30 =
// 159 and the message lines up with it. The button sits at x = (570 - 245) / 2 = 162 and y = 391 -
// 80 = 311, with the later link beside it at x = 417.
void LoginBindPrompt::resizeEvent(QResizeEvent* event) {
  const int t = titleBarHeight();
  const int w = width();
  const int h = height();
  pictureLabel->setGeometry(78, t + 77, 51, 40);
  headingLabel->setGeometry(pictureLabel->x() + pictureLabel->width() + 30, pictureLabel->y(), 72,
                            14);
  const int headingBottom = headingLabel->y() + headingLabel->height();
  messageLabel->move(headingLabel->x(), headingBottom + (mode_ == 1 ? 10 : 5));
  actionButton->setGeometry((w - 245) / 2, h - 35 - 45, 245, 35);
  laterLabel->setGeometry(actionButton->x() + actionButton->width() + 10, actionButton->y() + 10,
                          50, 12);
  QBaseDialogUI::resizeEvent(event);
}

void LoginBindPrompt::confirm_prompt() {
  switch (mode_) {
    case 0: {
      // Hidden, not closed, because the prompt is the parent of the dialog that follows and must
      // live until its exec() returns.
      hide();
      BindUser bind(this, kind_);
      connect(&bind, &BindUser::notify_band_result, this, &LoginBindPrompt::notify_band_result);
      bind.exec();
      // Runs whether the binding succeeded or was abandoned.
      accept();
      break;
    }
    // The prompt after a finished binding ends as rejected, so callers must not read that result
    // as a failure.
    case 1: reject(); break;
    case 2:
      QDesktopServices::openUrl(QUrl(securityPageUrl()));
      accept();
      break;
    default: break;
  }
}

void LoginBindPrompt::click_label_cancel(bool is_click) {
  if (is_click) reject();
}

void LoginBindPrompt::hover_label_cancel(bool is_hover) {
  // A widget's cursor applies only over that widget, so nothing has to be put back when the
  // pointer leaves.
  if (is_hover) laterLabel->setCursor(Qt::PointingHandCursor);
}
