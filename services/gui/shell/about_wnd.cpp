/*
 * Builds the about box and lays it out by hand. The constructor first creates the labels through
 * small helpers that set their sheets and link texts, then places them downwards, each from the
 * bottom edge of one above it, so a changed height or gap can shift those below. The open flag is
 * set at the constructor's end and cleared by the destructor, and run() reads it to keep to one
 * box at a time.
 */
#include "services/gui/shell/about_wnd.h"

#include <QLabel>

#include "services/gui/widgets/customize_left_background.h"

bool g_aboutWndOpen = false;

namespace {

const char kGrey[] = "QLabel { color:#999999; font-size: 12px; }";
const char kBlue[] = "QLabel { color: rgb(51,180,233); font-size:12px; }";

// The two-text arg() fills both places in one pass, so a "%1" inside the address would stay as it
// is. Both texts go in unescaped: a single quote in the address would end the href.
QString anchorText(const char* address, const char* text) {
  return QString::fromUtf8(
             "<a style='color: rgb(51,180,233); font-size:12px; text-decoration: none;' "
             "href='%1'>%2</a>")
      .arg(QString::fromUtf8(address), QString::fromUtf8(text));
}

QLabel* label(QWidget* parent, const char* family, const char* sheet, const QString& text) {
  auto* l = new QLabel(text, parent);
  if (family) l->setFont(QFont(QString::fromLatin1(family)));
  if (sheet) l->setStyleSheet(QString::fromLatin1(sheet));
  return l;
}

// A label whose links the desktop opens (browser or mail program).
QLabel* linkLabel(QWidget* parent, const char* sheet, const QString& text) {
  QLabel* l = label(parent, nullptr, sheet, text);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  l->setTextFormat(Qt::RichText);
  l->setOpenExternalLinks(true);
  return l;
}

// The last row inside the widget, y + height - 1, hence the "+ 1" of the callers: a label at y 60
// with height 24 ends at row 83, and the first free row is 84.
int bottomOf(const QWidget* w) { return w->geometry().bottom(); }

}  // namespace

aboutAroWnd::aboutAroWnd(QWidget* parent) : QBaseDialogUI(parent) {
  setTitle(QString::fromUtf8("关于Aro"));
  resize(540, 310);
  const int tb = titleBarHeight();

  slogan = label(this, "Microsoft YaHei", "QLabel { color:#666666; font-size: 22px;}",
                 QString::fromUtf8("用影像分享生活"));
  version = label(this, "SimSun", kGrey,
                  QString::fromUtf8("  版本：") + QString::fromLatin1(kAroVersionText));
  captions = label(
      this, "SimSun", kGrey,
      QString::fromUtf8(
          "<p style='line-height:20px'>官方微博：<br>官方QQ群：<br>官方邮箱：<br>官方贴吧：</p>"));
  captions->setAlignment(Qt::AlignRight | Qt::AlignTop);
  captions->setWordWrap(true);
  microblogLink =
      linkLabel(this, nullptr, anchorText("https://weibo.aro.example/aro", "@Aro官方微博"));
  userGroups = label(this, "SimSun", kGrey, QStringLiteral("218406372, 301572946"));
  userGroups->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  mailLink =
      linkLabel(this, kBlue, anchorText("mailto:support@aro.example", "support@aro.example"));
  forumLink = linkLabel(this, kBlue, anchorText("https://bbs.aro.example/aro", "Aro吧"));
  rights = label(this, "SimSun", kGrey,
                 QString::fromUtf8("<p style='line-height:20px'>Aro 团队 版权所有<br>"
                                   "Copyright © Aro. All Rights Reserved.</p>"));
  rights->setAlignment(Qt::AlignCenter);
  background = new CustomizeLeftBackground(this);

  background->move(10, tb + 10);
  // Created after the labels, the background would be stacked above them and cover any it
  // overlaps.
  background->lower();
  const int left = background->geometry().right() + 1;
  // Centres the slogan in the 332 pixels counted right of the background: (332 - 156) / 2 leaves
  // 88 on either side.
  slogan->setGeometry(left + (332 - 156) / 2, tb + 30, 156, 24);
  version->setGeometry(left + 30, bottomOf(slogan) + 1 + 30, 240, 12);
  captions->setGeometry(left + 30, bottomOf(version) + 1 + 20, 72, 100);
  const int links_x = captions->geometry().right() + 1;
  microblogLink->setGeometry(links_x, bottomOf(version) + 1 + 25, 200, 14);
  userGroups->setGeometry(links_x, bottomOf(microblogLink) + 1 + 9, 200, 12);
  mailLink->setGeometry(links_x, bottomOf(userGroups) + 1 + 7, 200, 14);
  forumLink->setGeometry(links_x, bottomOf(mailLink) + 1 + 7, 200, 14);
  rights->setGeometry(left + 30, bottomOf(forumLink) + 1 + 18, 270, 40);
  g_aboutWndOpen = true;
}

aboutAroWnd::~aboutAroWnd() { g_aboutWndOpen = false; }

void aboutAroWnd::run(QWidget* parent) {
  // exec() below turns an event loop of its own, so a second request can arrive while the first
  // box is still open.
  if (g_aboutWndOpen) return;
  if (parent) parent->window()->showNormal();
  aboutAroWnd box(parent);
  box.exec();
}
