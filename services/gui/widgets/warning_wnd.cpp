/*
 * Builds and runs modal message boxes, with texts given directly or looked up by number. A helper
 * creates the box on its own stack, execWithText or execPrompt stores the message, and exec blocks
 * until the box is accepted or rejected; the box is gone when the helper returns. The message is
 * not a label: each box paints it in paintEvent, below the title bar. Timed boxes also start a
 * timer when shown and accept themselves when it fires. Their interval comes from one shared
 * default, copied when a box is built.
 */
#include "services/gui/widgets/warning_wnd.h"

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/skin_paths.h"

const QVector<PromptText> g_promptTexts = {
    {0, QString::fromUtf8("是否放弃本次编辑操作？")},
    {1, QString::fromUtf8("%1个文件添加失败!\n请选择bmp、png、jpg格式图片")},
    {2,
     QString::fromUtf8(
         "%1个文件添加失败!\n请选择mp4、flv、avi、wmv、3gp\n mov、rmvb、mkv、mpg、mts格式的视频")},
    {3, QString::fromUtf8("非常抱歉:(\n某些视频文件可能尚不支持或存在错误，将从素材区移除")},
    {4, QString::fromUtf8("%1个文件添加失败!\n")},
    {5, QString::fromUtf8("一个MV最多允许使用100张照片哦！\n 先瘦身再添加新的照片吧！")},
    {6, QString::fromUtf8("是否要清空所有资源？")},
    {7, QString::fromUtf8("保存路径不能为空！")},
    {8,
     QString::fromUtf8("Aro已为您更新，需要重新运行Aro生效。\n是否保存未完成的作品，并关闭Aro?")},
    {9, QString::fromUtf8("反馈失败，请稍后重试")},
    {10, QString::fromUtf8("登录失败，请检查用户名密码")},
    {11, QString::fromUtf8("名称不能为空")},
    {12, QString::fromUtf8("请填写必填内容！")},
    {13, QString::fromUtf8("存在同名的文件!")},
    {14, QString::fromUtf8("保存路径不存在")},
    {15, QString::fromUtf8("登录账号及密码不能为空")},
    {16, QString::fromUtf8("请修改视频名称，该视频已存在！")},
    {17, QString::fromUtf8(
             "Aro无法为您保存此视频，非常抱歉:(\n可能是由于格式不支持或媒体内容错误等原因\n\t"
             "建议更换素材再试试~")},
    {20, QString::fromUtf8("是否进行跳转？")},
    {21, QString()},
};

// Searches by id instead of indexing: because 18 and 19 are left out, id 20 sits at position 18 of
// the vector. Prompt 21 has an empty text, so its result looks the same as that of an unknown id.
QString promptText(int id) {
  for (const PromptText& prompt : g_promptTexts)
    if (prompt.id == id) return prompt.text;
  return QString();
}

namespace WarningWnd {

namespace {

constexpr int kDefaultDisappearMs = 3000;
// Each timed box copies this in its constructor, so a change does not reach boxes that already
// exist.
int g_disappearMs = kDefaultDisappearMs;

const QColor kTextColour(153, 153, 153);

// The picture paths are relative, so this text has to go through skinSheet before a widget gets
// it.
QString checkBoxSheet() {
  return QString::fromLatin1(
      "QCheckBox{ color:#666666; font-size:12px; spacing: 5px;}"
      "QCheckBox::indicator{width:11px;height:11px;}"
      "QCheckBox::indicator:unchecked{image:url(res/frame/button/checkbox_normal.png);}"
      "QCheckBox::indicator:unchecked:hover{image:url(res/frame/button/checkbox_normal.png);}"
      "QCheckBox::indicator:unchecked:pressed{image:url(res/frame/button/checkbox_normal.png);}"
      "QCheckBox::indicator:checked{image:url(res/frame/button/checkbox_selected.png);}"
      "QCheckBox::indicator:checked:hover{image:url(res/frame/button/checkbox_selected.png);}"
      "QCheckBox::indicator:checked:pressed{image:url(res/frame/button/checkbox_selected.png);}"
      "QCheckBox::indicator:disabled{image:url(res/frame/button/checkbox_disable.png);}"
      "QCheckBox::indicator:checked:disabled{image:url(res/frame/button/checkbox_disable.png);}");
}

}  // namespace

QWarningWndBase::QWarningWndBase(QWidget* parent) : QBaseDialogUI(parent) {}

// Replaces any text given to the constructor, which is why the helpers can build their boxes with
// an empty one.
int QWarningWndBase::execWithText(const QString& text) {
  setMessageText(text);
  return exec();
}

void QWarningWndBase::resizeEvent(QResizeEvent* event) { QBaseDialogUI::resizeEvent(event); }

// The buttons, check box and bottom label are children of the box and are deleted with it. They
// exist before the box gets its size, because resizeEvent places them all.
QWarningWnd::QWarningWnd(QWidget* parent, const QString& text, bool twoButtons, bool showCheckBox,
                         const QString& checkBoxText)
    : QWarningWndBase(parent),
      m_btnOK(new QPushButton(QString::fromUtf8("确定"), this)),
      m_btnCancel(new QPushButton(QString::fromUtf8("取消"), this)),
      m_checkBox(new QCheckBox(checkBoxText, this)),
      m_labelBottom(new QLabel(this)),
      m_twoButtons(twoButtons) {
  setTitle(QString::fromUtf8("提示"));
  setMessageText(text);
  m_btnOK->setObjectName("btnOK_buttom");
  m_btnOK->setFixedSize(70, 26);
  m_btnCancel->setObjectName("btnCancel_buttom");
  m_btnCancel->setFixedSize(70, 26);
  connect(m_btnOK, &QPushButton::clicked, this, &QWarningWnd::clickOK);
  connect(m_btnCancel, &QPushButton::clicked, this, &QWarningWnd::clickCancel);
  m_btnCancel->setVisible(twoButtons);

  m_checkBox->setFixedSize(160, 14);
  m_checkBox->setChecked(false);
  m_checkBox->setStyleSheet(skinSheet(checkBoxSheet()));
  m_checkBox->setVisible(showCheckBox);

  m_labelBottom->setObjectName("m_label_buttom");
  resize(370, 168);
}

bool QWarningWnd::isChecked() const { return m_checkBox->isChecked(); }

void QWarningWnd::setChecked(bool checked) { m_checkBox->setChecked(checked); }

void QWarningWnd::clickOK() { accept(); }

void QWarningWnd::clickCancel() { reject(); }

// In the usual 370 x 168 box the bottom strip starts at y = 131 and the buttons at 136. Two
// buttons start at x = 112 and 185, a single one at 150.
void QWarningWnd::resizeEvent(QResizeEvent* event) {
  const int w = width();
  const int h = height();
  m_labelBottom->setGeometry(1, h - 37, w - 2, 36);
  // The label was created last and would otherwise lie over the buttons and take their clicks.
  m_labelBottom->lower();
  const int y = m_labelBottom->y() + 5;
  if (m_twoButtons) {
    m_btnOK->move((w - 145) / 2, y);
    // right() is the last pixel inside OK, so adding 4 leaves a gap of 3 pixels.
    m_btnCancel->move(m_btnOK->geometry().right() + 4, y);
  } else {
    m_btnCancel->hide();
    m_btnOK->move((w - 70) / 2, y);
  }
  // Placed relative to OK, so this must follow the button layout.
  m_checkBox->move(m_btnOK->x() + 11, m_btnOK->y() - 31);
  QWarningWndBase::resizeEvent(event);
}

void QWarningWnd::paintEvent(QPaintEvent* event) {
  QWarningWndBase::paintEvent(event);
  QPainter painter(this);
  painter.setPen(kTextColour);
  // 50 pixels in the usual box; a taller box (a longer notice) gives its
  // text the room it grew by.
  const int textHeight = std::max(50, height() - titleBarHeight() - 30 - 56);
  // No word wrap is asked for, so only line breaks in the message start a new line.
  painter.drawText(QRect(0, titleBarHeight() + 30, width(), textHeight),
                   Qt::AlignHCenter | Qt::AlignVCenter, messageText());
}

QTimerWarningWnd::QTimerWarningWnd(QWidget* parent, bool isError)
    : QWarningWndBase(parent), m_disappearMs(g_disappearMs) {
  setTitle(QString::fromUtf8("提示"));
  m_icon.load(
      skinFile(isError ? "res/frame/misc/error_tip.png" : "res/setting/settings_icon_ok.png"));
  resize(370, 202);
}

void QTimerWarningWnd::setDefaultDisappearMs(int ms) {
  g_disappearMs = ms > 0 ? ms : kDefaultDisappearMs;
}

int QTimerWarningWnd::defaultDisappearMs() { return g_disappearMs; }

// The interval counts from showing, not from construction, so time spent before exec does not
// shorten it.
void QTimerWarningWnd::showEvent(QShowEvent* event) {
  QWarningWndBase::showEvent(event);
  startDisappearTimer();
}

void QTimerWarningWnd::startDisappearTimer() {
  if (!m_timer) {
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &QTimerWarningWnd::disappear);
  }
  // Starting a running timer begins the full interval again, so a repeated show event extends the
  // wait.
  m_timer->start(m_disappearMs);
}

// Ends the box with the accepted result, so a caller of exec gets 1 when the time runs out. The
// timer repeats by default and is therefore stopped first. It is deleted later because this slot
// may be running inside its own timeout signal, and the cleared pointer lets another showing
// create a new one.
void QTimerWarningWnd::disappear() {
  if (m_timer) {
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
  }
  accept();
}

void QTimerWarningWnd::resizeEvent(QResizeEvent* event) { QWarningWndBase::resizeEvent(event); }

void QTimerWarningWnd::paintEvent(QPaintEvent* event) {
  QWarningWndBase::paintEvent(event);
  QPainter painter(this);
  const int top = titleBarHeight() + 31;
  if (!m_icon.isNull()) painter.drawPixmap((width() - m_icon.width()) / 2, top, m_icon);
  painter.setPen(kTextColour);
  // A null icon has height 0, so the message then moves up to where the icon would start.
  painter.drawText(QRect(1, top + m_icon.height(), width() - 2, 50),
                   Qt::AlignHCenter | Qt::AlignVCenter, messageText());
}

int execPrompt(QWarningWndBase* box, int index, int number) {
  QString text = promptText(index);
  // Width 0 adds no padding, so 3 simply replaces "%1". With number 0 the marker stays visible,
  // which matters for prompts 1, 2 and 4.
  if (number != 0) text = text.arg(number, 0, 10, QChar(' '));
  box->setMessageText(text);
  // A frame at left 100 and 1000 wide puts a 370-wide box at 100 + 315 = 415. The box must have
  // its final size by now; without a frame its position is not changed here.
  if (QWidget* frame = dialogAnchor()) {
    const QRect main = frame->geometry();
    box->move(main.left() + (main.width() - box->width()) / 2,
              main.top() + (main.height() - box->height()) / 2);
  }
  return box->exec();
}

// Only the exec result is returned; the state of the check box is lost with the box.
int askWarning(QWidget* parent, const QString& text, bool twoButtons, bool showCheckBox,
               const QString& checkBoxText) {
  QWarningWnd box(parent, QString(), twoButtons, showCheckBox, checkBoxText);
  return box.execWithText(text);
}

int askPrompt(QWidget* parent, int index, int number, bool twoButtons,
              const QString& checkBoxText) {
  // The check box stays hidden here, so checkBoxText labels a control that is not shown.
  QWarningWnd box(parent, QString(), twoButtons, false, checkBoxText);
  return execPrompt(&box, index, number);
}

int showNotice(QWidget* parent, const QString& text) {
  QWarningWnd box(parent, QString(), false, false, QString());
  const int lines = static_cast<int>(text.count('\n')) + 1;
  // The usual box is kept for up to three lines. Five lines add two line spacings, and paintEvent
  // hands that extra height to the text. Only line breaks are counted, not the width of a line.
  if (lines > 3)
    box.resize(box.width(), box.height() + (lines - 3) * box.fontMetrics().lineSpacing());
  return box.execWithText(text);
}

// Blocks the caller until the box closes, while exec's own event loop keeps the timer running.
int showTimerWarning(QWidget* parent, const QString& text, bool isError) {
  QTimerWarningWnd box(parent, isError);
  return box.execWithText(text);
}

// Numbered timed prompts use the error icon; a box with the other icon comes from showTimerWarning
// with isError false.
int showTimerPrompt(QWidget* parent, int index, int number) {
  QTimerWarningWnd box(parent, true);
  return execPrompt(&box, index, number);
}

}  // namespace WarningWnd
