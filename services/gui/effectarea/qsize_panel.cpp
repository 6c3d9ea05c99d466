/*
 * Lets the user choose the output size: the recommended one, or a ratio with a fit or cut choice
 * and typed edits. A button or an edit updates the mode fields, changeMaxMin() picks the limits
 * for them, fitEdits() or the typing slots bring the edits into line, and sendResolution() and
 * cropCommand() tell the engine and the effect container. m_ready gates both of these, so code
 * that replays button handlers to rebuild the form clears it first and sets it again at the end.
 * m_applied holds the last saved choice, which is put back when the panel is hidden. A source size
 * of zero means there is no material, and the choices are then disabled.
 */
#include "services/gui/effectarea/qsize_panel.h"

#include <algorithm>

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>

#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "services/gui/core/host_link.h"
#include "services/gui/core/gui_multimedia_command.h"

namespace {

// layoutBody() centres the edits as one block of 80 + 28 + 80 = 188 pixels, with the 16 pixel mark
// in the middle of the gap.
constexpr int kEditTop = 40;
constexpr int kEditWidth = 80;
constexpr int kEditGap = 28;
constexpr int kMarkSide = 16;
constexpr int kRecommendedWidth = 50;

// NoFocus keeps the focus in an edit when a button is clicked, so the click by itself does not
// trigger that edit's editingFinished.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, int w, int h) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setCheckable(true);
  b->setFlat(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setFixedSize(w, h);
  return b;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

}  // namespace

// The edits are connected through textEdited, which Qt emits for typing but not for setText(); the
// slots can therefore write to both edits without calling themselves again.
QSizePanel::QSizePanel(QWidget* parent, EffectType type) : QPanelOwnerWnd(parent, type) {
  buildForm();
  connect(m_btnProportionRecommend, &QPushButton::pressed, this,
          &QSizePanel::btnProportionRecommendClicked);
  connect(m_btnProportion, &QPushButton::pressed, this, &QSizePanel::btnProportionClicked);
  connect(m_btnProportion169, &QPushButton::pressed, this, &QSizePanel::btnProportion169Clicked);
  connect(m_btnProportion43, &QPushButton::pressed, this, &QSizePanel::btnProportion43Clicked);
  connect(m_btnProportion11, &QPushButton::pressed, this, &QSizePanel::btnProportion11Clicked);
  connect(m_btnFit, &QPushButton::pressed, this, &QSizePanel::btnFitClicked);
  connect(m_btnCut, &QPushButton::pressed, this, &QSizePanel::btnCutClicked);
  connect(m_ResolutionX, &QLineEdit::textEdited, this, &QSizePanel::ResolutionXtextChanged);
  connect(m_ResolutionY, &QLineEdit::textEdited, this, &QSizePanel::ResolutionYtextChanged);
  connect(m_ResolutionX, &QLineEdit::editingFinished, this, &QSizePanel::ResolutionXfocusOut);
  connect(m_ResolutionY, &QLineEdit::editingFinished, this, &QSizePanel::ResolutionYfocusOut);
  // Both buttons share one handler, which tells saving from modifying by m_editing and not by the
  // button pressed.
  connect(m_btncomplete, &QPushButton::released, this, &QSizePanel::btncompletepressed);
  connect(m_btncompleteed, &QPushButton::released, this, &QSizePanel::btncompletepressed);
  connect(this, &QSizePanel::signals_resetRecommend, this, &QSizePanel::slots_resetRecommend);
  connect(this, &QSizePanel::signals_srcratio, this, &QSizePanel::response_srcratio);
}

// Creates the widgets with provisional places; many stay at x 0 until resizeEvent() calls
// layoutBody(). Qt parents own them all.
void QSizePanel::buildForm() {
  setObjectName(QStringLiteral("QSizePanel"));
  setWindowTitle(QStringLiteral("QSizePanel"));
  resize(382, 255);
  m_all = new QWidget(this);
  m_all->setObjectName(QStringLiteral("widget_all"));
  m_all->setGeometry(0, 0, 382, 255);
  m_bar = new QWidget(m_all);
  m_bar->setObjectName(QStringLiteral("widget_topblueLine"));
  m_bar->setGeometry(0, 0, 382, 37);
  m_bar->setFixedHeight(37);
  QFont yahei(QStringLiteral("微软雅黑"));
  QFont tahoma(QStringLiteral("Tahoma"));
  m_btnProportionRecommend =
      makeButton(m_bar, "m_btnProportionRecommend", QStringLiteral("推荐"), 66, 36);
  m_btnProportionRecommend->setFont(yahei);
  m_btnProportion = makeButton(m_bar, "m_btnProportion", QStringLiteral("源比例"), 66, 36);
  m_btnProportion->setFont(yahei);
  m_btnProportion169 = makeButton(m_bar, "m_btnProportion169", QStringLiteral("16 : 9"), 66, 36);
  QFont tahoma50 = tahoma;
  tahoma50.setWeight(50);
  m_btnProportion169->setFont(tahoma50);
  m_btnProportion43 = makeButton(m_bar, "m_btnProportion43", QStringLiteral("4 : 3"), 66, 36);
  m_btnProportion43->setFont(tahoma);
  m_btnProportion11 = makeButton(m_bar, "m_btnProportion11", QStringLiteral("1 : 1"), 66, 36);
  m_btnProportion11->setFont(tahoma);
  // The group is exclusive by default, so one ratio is lit at a time. Such a group also refuses to
  // uncheck its lit button, which is why switchRatiosOff() and chooseRatio() lift the rule for a
  // moment.
  m_ratioGroup = new QButtonGroup(this);
  m_ratioGroup->setObjectName(QStringLiteral("buttonGroup"));
  for (QPushButton* b : {m_btnProportionRecommend, m_btnProportion, m_btnProportion169,
                         m_btnProportion43, m_btnProportion11})
    m_ratioGroup->addButton(b);

  m_body = new QWidget(m_all);
  m_body->setObjectName(QStringLiteral("widget_2"));
  m_body->setGeometry(0, 37, 382, 218);
  m_sizetype = makeLabel(m_body, "m_sizetype");
  QFont agency(QStringLiteral("Agency FB"), 9);
  agency.setBold(true);
  m_sizetype->setFont(agency);
  m_sizetype->setGeometry(20, 10, 100, 20);
  m_type = makeLabel(m_body, "m_type");
  m_type->setGeometry(20, 40, 100, 20);
  // One validator serves both edits and allows up to five digits or nothing, so typing gives 0 to
  // 99999. It does not check text set by setText().
  QRegularExpressionValidator* digits =
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), this);
  auto makeEdit = [&](const char* name, int x) {
    auto* e = new QLineEdit(m_body);
    e->setObjectName(QString::fromLatin1(name));
    e->setFrame(false);
    e->setAlignment(Qt::AlignCenter);
    e->setFont(tahoma);
    e->setValidator(digits);
    e->setGeometry(x, 40, 80, 24);
    return e;
  };
  m_ResolutionX = makeEdit("m_ResolutionX", 0);
  m_ResolutionY = makeEdit("m_ResolutionY", 0);
  m_LabelX = makeLabel(m_body, "m_LabelX", QStringLiteral("×"));
  m_LabelX->setAlignment(Qt::AlignCenter);
  m_LabelX->resize(kMarkSide, kMarkSide);
  // Fit keeps the whole picture in the new frame, cut fills the frame.
  m_btnFit = makeButton(m_body, "m_btnFit", QStringLiteral("适应画面"), 86, 32);
  m_btnCut = makeButton(m_body, "m_btnCut", QStringLiteral("裁剪画面"), 86, 32);
  m_fitGroup = new QButtonGroup(this);
  m_fitGroup->setObjectName(QStringLiteral("buttonGroup_2"));
  m_fitGroup->addButton(m_btnFit);
  m_fitGroup->addButton(m_btnCut);
  m_Labelmessage = makeLabel(m_body, "m_Labelmessage", QStringLiteral("TextLabel"));
  m_Labelmessage->setTextFormat(Qt::AutoText);
  m_Labelmessage->setAlignment(Qt::AlignCenter);
  m_message = makeLabel(m_body, "m_message");
  m_message->resize(14, 14);
  // Sized here: a label shown first with "0" would otherwise keep that
  // width and cut the size the engine names later.
  m_LabelXRecommend = makeLabel(m_body, "m_LabelXRecommend", QStringLiteral("1920"));
  m_LabelXRecommend->setAlignment(Qt::AlignCenter);
  m_LabelXRecommend->resize(kRecommendedWidth, 16);
  m_LabelRecommendX = makeLabel(m_body, "m_LabelRecommendX", QStringLiteral("×"));
  m_LabelRecommendX->setAlignment(Qt::AlignCenter);
  m_LabelRecommendX->setFixedSize(kMarkSide, kMarkSide);
  m_LabelYRecommend = makeLabel(m_body, "m_LabelYRecommend", QStringLiteral("1080"));
  m_LabelYRecommend->setAlignment(Qt::AlignCenter);
  m_LabelYRecommend->resize(kRecommendedWidth, 16);
  m_btncomplete = makeButton(m_body, "m_btncomplete", QStringLiteral("保存尺寸设置"), 126, 32);
  // Stands at the same place as m_btncomplete; the code shows one and hides the other as m_editing
  // changes.
  m_btncompleteed = makeButton(m_body, "m_btncompleteed", QStringLiteral("修改尺寸"), 126, 32);
  m_btncompleteed->hide();
  // Created after m_all and a child of the panel itself, so it lies over the form's lower edge.
  m_bottom = makeLabel(this, "lable_scrollBar_bottom");
  m_bottom->setStyleSheet(QStringLiteral(
      "background-color:qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, stop:0 rgba(238, "
      "238, 238, 255),stop:1 rgba(255, 255, 255, 255));"));

  // Names the style sheets select.
  m_sizetype->setObjectName(QStringLiteral("sizetype_QSizePanel"));
  m_type->setObjectName(QStringLiteral("type_QSizePanel"));
  m_ResolutionX->setObjectName(QStringLiteral("edit_QSizePanel"));
  m_ResolutionY->setObjectName(QStringLiteral("edit_QSizePanel"));
  // The five buttons share one object name from here on, as do the two edits, so findChild() by
  // name can no longer tell them apart; use the members.
  for (QPushButton* b : {m_btnProportionRecommend, m_btnProportion, m_btnProportion169,
                         m_btnProportion43, m_btnProportion11})
    b->setObjectName(QStringLiteral("btnProportion_QSizePanel"));
}

// ----- sizes and limits -----

int QSizePanel::widthFor(int h) const {
  // Multiplies before dividing and drops the remainder: in mode 1 a height of 1080 gives 1920 and
  // a height of 100 gives 177. Modes other than 1 to 3 follow the source's ratio, and a source
  // height of zero returns the input unchanged to avoid dividing by zero.
  switch (m_ratioMode) {
    case 1: return h * 16 / 9;
    case 2: return h * 4 / 3;
    case 3: return h;
    default: return m_srcHeight == 0 ? h : h * m_srcWidth / m_srcHeight;
  }
}

// The counterpart of widthFor(), with the same rounding down. Going there and back can lose a
// pixel: in mode 1 a width of 1000 gives 562, and 562 gives 999.
int QSizePanel::heightFor(int w) const {
  switch (m_ratioMode) {
    case 1: return w * 9 / 16;
    case 2: return w * 3 / 4;
    case 3: return w;
    default: return m_srcWidth == 0 ? w : w * m_srcHeight / m_srcWidth;
  }
}

// Decides which edit fitEdits() works out: the width from the height when m_widthDriven is true,
// otherwise the height from the width. With feature 5, a 1920×1080 source and 4:3, cut keeps the
// height and gives 1440×1080, while fit keeps the width and gives 1920×1440, before limits. It
// must run again after the ratio, the source or the fit or cut choice changes; changeMaxMin() does
// so.
void QSizePanel::updateDrivingRule() {
  if (m_feature == 5)
    m_widthDriven = m_cut ? m_ratio < m_srcRatio : m_ratio > m_srcRatio;
  else
    m_widthDriven = m_srcHeight < m_srcWidth;
}

// On the panel's own thread the emit runs slots_resetRecommend() before this returns, so both
// sizes must be stored first. Zero for either means no material.
void QSizePanel::setSourceSize(int width, int height) {
  m_srcWidth = width;
  m_srcHeight = height;
  emit signals_resetRecommend();
}

// Replaces both tables; of two entries with the same crop flag and ratio the later one wins.
// m_limits keeps its old values until changeMaxMin() runs again.
void QSizePanel::setSizeLimits(const std::vector<SizeEntry>& list) {
  m_cutTable.clear();
  m_fitTable.clear();
  for (const SizeEntry& e : list)
    (e.crop ? m_cutTable : m_fitTable)[e.ratio] = SizeLimit{e.max_w, e.max_h, e.min_w, e.min_h};
  m_table = nullptr;
}

// Only stores the box. Its left and top go out with a later request from chooseRatio() or a save,
// and are kept in m_applied.
void QSizePanel::setCropBox(int left, int top, int bottom) {
  m_cropLeft = left;
  m_cropTop = top;
  m_cropBottom = bottom;
}

void QSizePanel::changeMaxMin() {
  // A new limit report drops the table selection; a ratio chosen after it
  // must still be held to the limits of the current fit or cut choice,
  // never to the zeros of no table.
  if (!m_table) m_table = m_cut ? &m_cutTable : &m_fitTable;
  // Comes before the lookup because the branch for a found entry returns early.
  updateDrivingRule();
  const auto found = m_table->find(m_ratioMode);
  if (found != m_table->end()) {
    m_limits = found->second;
    return;
  }
  // A ratio without an entry gets limits made from the source: its height with the matching width
  // as maximum, and a height of 100 as minimum. For 16:9 and a source 1080 high that is 1920×1080
  // down to 177×100.
  bo_log(2, "[INFO][QSizePanel::changeMaxMin]::no find %d\n", m_ratioMode);
  m_limits.maxHeight = m_srcHeight;
  m_limits.maxWidth = widthFor(m_srcHeight);
  m_limits.minHeight = 100;
  m_limits.minWidth = widthFor(100);
}

// An empty edit reads as 0, which callers take as "no size yet".
int QSizePanel::editWidth() const { return m_ResolutionX->text().toInt(); }
int QSizePanel::editHeight() const { return m_ResolutionY->text().toInt(); }

void QSizePanel::setEdits(int w, int h) {
  m_ResolutionX->setText(QString::number(w));
  m_ResolutionY->setText(QString::number(h));
}

// Quotes m_limits as they are now, so after a ratio or table change changeMaxMin() has to run
// first.
void QSizePanel::showMessage(bool maximum) {
  const SizeLimit& l = m_limits;
  m_Labelmessage->setText(maximum
                              ? QStringLiteral("最大值为%1×%2").arg(l.maxWidth).arg(l.maxHeight)
                              : QStringLiteral("最小值为%1×%2").arg(l.minWidth).arg(l.minHeight));
  m_Labelmessage->show();
  m_message->show();
}

void QSizePanel::hideMessage() {
  m_Labelmessage->hide();
  m_message->hide();
}

// Keeps one edit and derives the other, then compares the derived side with m_limits. Outside them
// both edits take the limit pair and the message shows it. In mode 1 with the width derived, a
// height of 2160 gives 3840; against a maximum of 1920×1080 the edits become 1920×1080. Edits that
// are empty or zero are left alone, and so is the message.
void QSizePanel::fitEdits() {
  const int W = editWidth();
  const int H = editHeight();
  if (W <= 0 || H <= 0) return;
  const SizeLimit& l = m_limits;
  if (m_widthDriven) {
    const int w = widthFor(H);
    if (w > l.maxWidth) {
      setEdits(l.maxWidth, l.maxHeight);
      showMessage(true);
    } else if (w < l.minWidth) {
      setEdits(l.minWidth, l.minHeight);
      showMessage(false);
    } else {
      m_ResolutionX->setText(QString::number(w));
      hideMessage();
    }
  } else {
    const int h = heightFor(W);
    if (h > l.maxHeight) {
      setEdits(l.maxWidth, l.maxHeight);
      showMessage(true);
    } else if (h < l.minHeight) {
      setEdits(l.minWidth, l.minHeight);
      showMessage(false);
    } else {
      m_ResolutionY->setText(QString::number(h));
      hideMessage();
    }
  }
}

// ----- requests and crop commands -----

bool QSizePanel::sendResolution(int width, int height, int x, int y, int ratio, bool crop,
                                bool finished, int opportunity) {
  // While m_ready is false nothing is sent and the result is true, so true does not prove that the
  // engine took the size.
  if (!m_ready) return true;
  GuiMultimediaCommand command("multimedia.set_resolution_info");
  using bo::common::json_put_value;
  using bo::common::json_put_value_4;
  json_put_value(command.payload, L"width", width);
  json_put_value(command.payload, L"height", height);
  json_put_value(command.payload, L"crap_x", x);
  json_put_value(command.payload, L"crap_y", y);
  json_put_value(command.payload, L"ratio_mode", ratio);
  json_put_value_4(command.payload, L"bCrop", crop);
  json_put_value_4(command.payload, L"bFinished", finished);
  json_put_value(command.payload, L"opportunity", opportunity);
  const bool confirmed = command.sendAndConfirm();
  if (!confirmed) bo_log(2, "[QSizePanel] size %d x %d not confirmed\n", width, height);
  // The picture is refreshed whether or not the size was confirmed. The report lives on this
  // stack, so receivers may use the pointer only during the signal.
  TileReport refresh{false, 11, 1, nullptr};
  emit notifyEffectContainerOperation(ResourceShowPicture, &refresh);
  return confirmed;
}

// The command is a local object passed by pointer: receivers have to copy what they want to keep
// after the signal returns.
void QSizePanel::emitCrop(int code, int ratio, int w, int h, int x, int y) {
  CropCommand command;
  command.report.kind = code;
  command.ratioMode = ratio;
  command.width = w;
  command.height = h;
  command.x = x;
  command.y = y;
  emit notifyEffectContainerOperation(ResourceCrop, &command);
}

// With cut chosen, the kinds 1 to 6 map to the commands below. With fit chosen, just the first
// call after m_lastCropKind was 0 gets through, and it goes out as CropLock whatever its kind;
// later ones are dropped. resetPanel() sets the field back to 0.
void QSizePanel::cropCommand(int kind) {
  if (!m_ready) return;
  if (!m_cut) {
    if (m_lastCropKind != 0) return;
    m_lastCropKind = kind;
    emitCrop(CropLock);
    return;
  }
  m_lastCropKind = kind;
  switch (kind) {
    case 1: emitCrop(CropShowForRatio, m_ratioMode, m_srcWidth, m_srcHeight); break;
    case 2: emitCrop(CropHide); break;
    case 3: emitCrop(CropStore); break;
    case 4: emitCrop(CropEditAgain); break;
    case 5: emitCrop(CropLock); break;
    case 6: emitCrop(CropClear); break;
    default: break;
  }
}

// ----- buttons -----

void QSizePanel::setChoiceButtonsEnabled(bool on) {
  for (QPushButton* b : {m_btnProportionRecommend, m_btnProportion, m_btnProportion169,
                         m_btnProportion43, m_btnProportion11, m_btnFit, m_btnCut})
    b->setEnabled(on);
}

// Leaves the recommended button as it is; callers set it themselves if they need to.
void QSizePanel::switchRatiosOff() {
  m_ratioGroup->setExclusive(false);
  for (QPushButton* b : {m_btnProportion, m_btnProportion169, m_btnProportion43, m_btnProportion11})
    b->setChecked(false);
  m_ratioGroup->setExclusive(true);
}

// Order matters: m_ratio and m_ratioMode must be set before cropCommand(1), which passes the mode
// on, and before changeMaxMin(), which looks up limits by it; fitEdits() then needs those limits.
// With cut chosen the crop command goes out but no size request does.
void QSizePanel::chooseRatio(int mode, float value, QPushButton* button) {
  m_ratioGroup->setExclusive(false);
  for (QAbstractButton* b : m_ratioGroup->buttons()) b->setChecked(false);
  m_ratioGroup->setExclusive(true);
  // selectRecommended() clears the edits, so a ratio picked after it starts from the source size.
  // A size already there is kept as the starting point.
  if (editWidth() == 0 || editHeight() == 0) setEdits(m_srcWidth, m_srcHeight);
  for (QWidget* w : {static_cast<QWidget*>(m_ResolutionX), static_cast<QWidget*>(m_ResolutionY),
                     static_cast<QWidget*>(m_LabelX), static_cast<QWidget*>(m_type),
                     static_cast<QWidget*>(m_btnFit), static_cast<QWidget*>(m_btnCut)})
    w->show();
  m_btnFit->setEnabled(true);
  m_btnCut->setEnabled(true);
  button->setChecked(true);
  m_ratio = value;
  m_ratioMode = mode;
  m_panelMode = 2;
  cropCommand(1);
  changeMaxMin();
  fitEdits();
  m_LabelXRecommend->hide();
  m_LabelYRecommend->hide();
  m_LabelRecommendX->hide();
  if (!m_cut)
    sendResolution(editWidth(), editHeight(), m_cropLeft, m_cropTop, m_ratioMode, false, false, 0);
}

void QSizePanel::btnProportionClicked() {
  // Without a source height the ratio falls back to 1, which avoids a division by zero.
  chooseRatio(0, m_srcHeight == 0 ? 1.f : static_cast<float>(m_srcWidth) / m_srcHeight,
              m_btnProportion);
}
void QSizePanel::btnProportion169Clicked() { chooseRatio(1, 16.f / 9.f, m_btnProportion169); }
void QSizePanel::btnProportion43Clicked() { chooseRatio(2, 4.f / 3.f, m_btnProportion43); }
void QSizePanel::btnProportion11Clicked() { chooseRatio(3, 1.f, m_btnProportion11); }

// With send false no size request goes out, which resets and restores rely on; the crop command
// still does if m_ready is set. The edits are cleared, so a caller that needs a size in them has
// to set it again afterwards.
void QSizePanel::selectRecommended(bool send) {
  hideMessage();
  m_panelMode = 1;
  if (send) sendResolution(m_srcWidth, m_srcHeight, 0, 0, recommendedRatioMode(), true, true, 0);
  switchRatiosOff();
  m_btnProportionRecommend->setChecked(true);
  cropCommand(2);
  showRecommendedSize();
  m_ResolutionX->clear();
  m_ResolutionY->clear();
  for (QWidget* w : {static_cast<QWidget*>(m_ResolutionX), static_cast<QWidget*>(m_ResolutionY),
                     static_cast<QWidget*>(m_LabelX), static_cast<QWidget*>(m_type),
                     static_cast<QWidget*>(m_btnFit), static_cast<QWidget*>(m_btnCut)})
    w->hide();
}

void QSizePanel::showRecommendedSize() {
  // Without material there is no size to recommend: nothing rather than
  // "0 × 0".
  const bool hasSize = m_srcWidth > 0 && m_srcHeight > 0;
  m_LabelXRecommend->setText(hasSize ? QString::number(m_srcWidth) : QString());
  m_LabelYRecommend->setText(hasSize ? QString::number(m_srcHeight) : QString());
  for (QLabel* label : {m_LabelXRecommend, m_LabelRecommendX, m_LabelYRecommend})
    label->setVisible(hasSize);
}

void QSizePanel::btnProportionRecommendClicked() { selectRecommended(true); }

// Does nothing if the recommended mode is already on. Unlike selectRecommended() it leaves the
// form's widgets visible and only disables the choices.
void QSizePanel::btnRecommendClicked() {
  if (m_panelMode == 1) return;
  setChoiceButtonsEnabled(false);
  m_panelMode = 1;
  cropCommand(2);
  sendResolution(m_srcWidth, m_srcHeight, 0, 0, recommendedRatioMode(), true, true, 0);
}

// m_ready stays false while the fit and ratio handlers run, so their own requests are held back
// and one request goes out at the end.
void QSizePanel::btnCustomClicked() {
  if (m_panelMode == 2) return;
  m_ready = false;
  setChoiceButtonsEnabled(true);
  m_panelMode = 2;
  btnFitClicked();
  switchRatiosOff();
  if (m_feature == 5)
    btnProportionClicked();
  else
    btnProportion169Clicked();
  // The handlers above may have fitted an older size, so the edits go back to the source size and
  // are fitted once more.
  setEdits(m_srcWidth, m_srcHeight);
  m_ready = true;
  changeMaxMin();
  fitEdits();
  cropCommand(2);
  sendResolution(editWidth(), editHeight(), 0, 0, m_ratioMode, m_applied.cut, false, 0);
}

// cropCommand(2) must come before m_cut is cleared: while cut is still on it sends CropHide,
// afterwards it would send CropLock at most and the crop frame would get no hide command.
void QSizePanel::btnFitClicked() {
  m_panelMode = 2;
  m_btnFit->setChecked(true);
  cropCommand(2);
  m_cut = false;
  // Set by hand because changeMaxMin() keeps a table that is already selected.
  m_table = &m_fitTable;
  changeMaxMin();
  fitEdits();
  sendResolution(editWidth(), editHeight(), 0, 0, m_ratioMode, false, false, 0);
}

// The reverse order of btnFitClicked(): m_cut is set first so that cropCommand(1) takes the cut
// branch and sends CropShowForRatio.
void QSizePanel::btnCutClicked() {
  m_panelMode = 2;
  m_btnCut->setChecked(true);
  m_cut = true;
  cropCommand(1);
  m_table = &m_cutTable;
  changeMaxMin();
  fitEdits();
  sendResolution(editWidth(), editHeight(), 0, 0, 1, true, false, 0);
}

// ----- typing -----

void QSizePanel::ResolutionYtextChanged(const QString& text) {
  // Above the maximum both edits are replaced at once. Below the minimum the typed digits stay, as
  // the user may still be typing, and the minimum is sent instead. In mode 1 with limits 177×100
  // to 1920×1080, "1" shows 1×1 and sends 177×100, "108" sends 192×108 and "1080" sends 1920×1080.
  const int H = text.toInt();
  const int w = widthFor(H);
  const SizeLimit& l = m_limits;
  if (H > l.maxHeight || w > l.maxWidth) {
    setEdits(l.maxWidth, l.maxHeight);
    showMessage(true);
    sendResolution(l.maxWidth, l.maxHeight, 0, 0, m_panelMode, m_cut, false, 0);
  } else if (H < l.minHeight || w < l.minWidth) {
    m_ResolutionX->setText(QString::number(w));
    hideMessage();
    sendResolution(l.minWidth, l.minHeight, 0, 0, m_panelMode, m_cut, false, 0);
  } else {
    m_ResolutionX->setText(QString::number(w));
    hideMessage();
    sendResolution(w, H, 0, 0, m_panelMode, m_cut, false, 0);
  }
}

void QSizePanel::ResolutionXtextChanged(const QString& text) {
  // The mirror of ResolutionYtextChanged(): the width is typed and the height follows, so in mode
  // 1 a width of 1000 shows and sends a height of 562 if the limits allow it.
  const int W = text.toInt();
  const int h = heightFor(W);
  const SizeLimit& l = m_limits;
  if (W > l.maxWidth || h > l.maxHeight) {
    setEdits(l.maxWidth, l.maxHeight);
    showMessage(true);
    sendResolution(l.maxWidth, l.maxHeight, 0, 0, m_panelMode, m_cut, false, 0);
  } else if (W < l.minWidth || h < l.minHeight) {
    m_ResolutionY->setText(QString::number(h));
    hideMessage();
    sendResolution(l.minWidth, l.minHeight, 0, 0, m_panelMode, m_cut, false, 0);
  } else {
    m_ResolutionY->setText(QString::number(h));
    hideMessage();
    sendResolution(W, h, 0, 0, m_panelMode, m_cut, false, 0);
  }
}

// Raises a size left too small once typing ends. It sends nothing, because the typing slot already
// sent the minimum for such a size; sizes above the maximum were replaced while typing.
void QSizePanel::ResolutionXfocusOut() {
  if (editWidth() < m_limits.minWidth || editHeight() < m_limits.minHeight) {
    setEdits(m_limits.minWidth, m_limits.minHeight);
    showMessage(false);
  }
}

void QSizePanel::ResolutionYfocusOut() { ResolutionXfocusOut(); }

// ----- save and modify -----

void QSizePanel::btncompletepressed() {
  m_savedOnce = true;
  // Saving a custom size. The crop box is stored first, and m_applied changes only when the engine
  // confirms, so after a refusal hideEvent() goes back to the earlier choice.
  if (m_panelMode == 2 && m_editing) {
    cropCommand(3);
    const int w = editWidth();
    const int h = editHeight();
    if (sendResolution(w, h, m_cropLeft, m_cropTop, m_ratioMode, m_cut, true, 0))
      m_applied = Applied{w, h, m_cropLeft, m_cropTop, m_ratioMode, m_cut, m_panelMode};
  } else if (m_panelMode == 2) {
    // Modifying again: the saved size is sent as not finished, and with cut on the crop box opens
    // for editing.
    sendResolution(m_applied.width, m_applied.height, m_applied.left, m_applied.top,
                   m_applied.ratioMode, m_cut, false, 1);
    if (m_cut) cropCommand(4);
  } else {
    sendResolution(-1, -1, 0, 0, 0, false, true, 0);
    m_applied.panelMode = m_panelMode;
  }
  // The two states swap whatever the request's outcome. The loop below then follows the new
  // m_editing, so the choices are locked after a save and free again while modifying.
  if (m_editing) {
    m_btncomplete->hide();
    m_btncompleteed->show();
    m_editing = false;
  } else {
    m_btncompleteed->hide();
    m_btncomplete->show();
    m_editing = true;
  }
  for (QPushButton* b : {m_btnProportionRecommend, m_btnProportion, m_btnProportion169,
                         m_btnProportion43, m_btnProportion11, m_btnFit, m_btnCut})
    b->setEnabled(m_editing);
}

// ----- engine reports, reset and restore -----

void QSizePanel::slots_resetRecommend() {
  const bool hasSize = m_srcWidth != 0 && m_srcHeight != 0;
  if (m_panelMode == 1) showRecommendedSize();
  if (hasSize) {
    for (QPushButton* b : {m_btnProportionRecommend, m_btnProportion, m_btnProportion169,
                           m_btnProportion43, m_btnProportion11, m_btncomplete})
      b->setEnabled(true);
    // The fit rule of updateDrivingRule() compares against this ratio, so it is refreshed with
    // each new source size. The fit and cut buttons are not enabled here; chooseRatio() does that.
    m_srcRatio = static_cast<float>(m_srcWidth) / m_srcHeight;
    if (editWidth() == 0 || editHeight() == 0) setEdits(m_srcWidth, m_srcHeight);
  } else {
    for (QPushButton* b : {m_btnProportionRecommend, m_btnProportion, m_btnProportion169,
                           m_btnProportion43, m_btnProportion11})
      b->setEnabled(false);
    // resetPanel() sets m_resetPending itself, so the flag has to be cleared after the call;
    // otherwise each further report of an empty source would reset the panel again.
    if (m_resetPending) {
      resetPanel(m_feature);
      m_resetPending = false;
    }
  }
  update();
}

void QSizePanel::resetSelection() {
  // A reset sends crop commands and engine requests: not while the window
  // plug-in is going away.
  if (host_link::stopping()) return;
  resetPanel(m_feature);
}

// The first two lines depend on their order and on the old m_cut: with the last kind at 0 the
// command goes out in either mode, as CropClear with cut on and CropLock with fit. After that
// m_ready is false, so the rest changes only the panel. The choices stay disabled until a source
// size arrives.
void QSizePanel::resetPanel(int feature) {
  m_lastCropKind = 0;
  cropCommand(6);
  m_ready = false;
  m_resetPending = true;
  m_savedOnce = false;
  hideMessage();
  m_ratio = 1;
  m_srcRatio = 1;
  m_cut = false;
  m_srcWidth = 0;
  m_srcHeight = 0;
  m_table = nullptr;
  m_feature = feature;
  m_panelMode = 1;
  m_ratioMode = 0;
  m_editing = true;
  setEdits(0, 0);
  updateDrivingRule();
  m_btnFit->setChecked(true);
  selectRecommended(false);
  m_btnProportionRecommend->move(0, 0);
  m_btnProportion->hide();
  // Closes the gap left by the hidden source ratio button: with buttons 66 wide the three stand at
  // x 67, 134 and 201.
  int x = m_btnProportionRecommend->width() + 1;
  for (QPushButton* b : {m_btnProportion169, m_btnProportion43, m_btnProportion11}) {
    b->move(x, 0);
    x += b->width() + 1;
  }
  // Mode 1 with no size: a panel hidden before a save returns to the recommended state.
  m_applied = Applied{0, 0, m_cropLeft, m_cropTop, 0, false, 1};
  setChoiceButtonsEnabled(false);
  m_btncomplete->show();
  m_btncomplete->setEnabled(false);
  m_btncompleteed->hide();
  hideMessage();
  m_bar->setProperty("property_disable", false);
  // A style sheet rule that depends on a dynamic property is not applied again by itself; removing
  // and setting the style makes the bar take up the new value.
  m_bar->style()->unpolish(m_bar);
  m_bar->style()->polish(m_bar);
  m_bar->repaint();
  m_editing = true;
  m_ready = true;
}

// Replays the button handlers with m_ready false, so the form changes without requests; the caller
// sends what is needed afterwards.
void QSizePanel::restoreAppliedSize() {
  m_ready = false;
  setEdits(m_applied.width, m_applied.height);
  m_cropLeft = m_applied.left;
  m_cropTop = m_applied.top;
  selectRecommended(false);
  // selectRecommended() has just cleared the edits. They are set again so that chooseRatio()
  // starts from the saved size and not from the source.
  setEdits(m_applied.width, m_applied.height);
  switch (m_applied.ratioMode) {
    case 1: btnProportion169Clicked(); break;
    case 2: btnProportion43Clicked(); break;
    case 3: btnProportion11Clicked(); break;
    default: selectRecommended(false); break;
  }
  if (m_applied.cut)
    btnCutClicked();
  else
    btnFitClicked();
  // Comes after the handlers, which set the mode to 2 themselves.
  m_panelMode = m_applied.panelMode;
  if (m_panelMode == 0 || m_savedOnce) {
    m_btncomplete->hide();
    m_btncompleteed->show();
    m_editing = false;
  }
  // Without material there is no size to choose from (a ratio would offer
  // 0 × 0): the choice waits for the engine's size, as after a reset.
  setChoiceButtonsEnabled(m_editing && hasSourceSize());
  m_ready = true;
}

void QSizePanel::hideEvent(QHideEvent* event) {
  QPanelOwnerWnd::hideEvent(event);
  // Nothing to put back: no edit is open and no custom size was applied.
  if (!m_editing && m_applied.panelMode != 2) return;
  // Sent before the restore, while m_cut still holds the choice the user leaves behind. The
  // requests after the restore go out because it sets m_ready again.
  cropCommand(5);
  restoreAppliedSize();
  const Applied& a = m_applied;
  if (a.panelMode == 1)
    sendResolution(-1, -1, 0, 0, a.ratioMode, false, true, 2);
  else if (a.panelMode == 2 && a.width != 0 && a.height != 0)
    sendResolution(a.width, a.height, a.left, a.top, a.ratioMode, a.cut, false, 2);
}

// Rebuilds the form from a stored "size" effect and then saves it. Text that does not parse, has
// no effect_info or names no size leaves the panel unchanged.
void QSizePanel::restoreFromEffectInfo(const std::wstring& text) {
  bo::common::Json_Document document;
  if (!document.parse(text) || !document.select(L"effect_info")) return;
  bool found = false;
  int width = 0, height = 0, x = 0, y = 0, ratio = 0;
  bool crop = false;
  do {
    // continue jumps to the loop's condition, so next() still moves on. The first matching entry
    // ends the search.
    if (document.item_string(L"effect_name") != L"size") continue;
    width = document.item_int(L"width");
    height = document.item_int(L"height");
    x = document.item_int(L"x");
    y = document.item_int(L"y");
    ratio = document.item_int(L"ratio_mode");
    crop = document.item_bool(L"bCrop");
    found = true;
    break;
  } while (document.next());
  if (!found) return;
  selectRecommended(false);
  switchRatiosOff();
  // A stored size equal to the source counts as the recommended one, and the stored ratio and crop
  // flag are then not used.
  if (width == m_srcWidth && height == m_srcHeight) {
    m_panelMode = 1;
    m_ready = true;
    emitCrop(CropHide);
  } else {
    m_panelMode = 2;
    m_ratioMode = ratio;
    // Set before the ratio handler runs, so that chooseRatio() fits the stored size and not the
    // source size.
    setEdits(width, height);
    switch (ratio) {
      case 0: btnProportionClicked(); break;
      case 1: btnProportion169Clicked(); break;
      case 2: btnProportion43Clicked(); break;
      case 3: btnProportion11Clicked(); break;
      default: selectRecommended(false); break;
    }
    if (crop) {
      m_btnCut->setChecked(true);
      m_cut = true;
      emitCrop(CropShowStored, m_ratioMode, m_srcWidth, m_srcHeight, x, y);
    } else {
      m_btnFit->setChecked(true);
    }
  }
  setChoiceButtonsEnabled(false);
  m_btncompleteed->show();
  // btncompletepressed() must find m_editing true to take its saving path, and m_ready true for
  // its request to go out. It then flips m_editing, which leaves the modify button showing and the
  // choices locked.
  m_editing = true;
  m_ready = true;
  btncompletepressed();
}

void QSizePanel::resizeEvent(QResizeEvent*) {
  // Only the widths follow the panel; each keeps its own height.
  for (QWidget* w : {m_all, m_body, m_bar}) w->resize(width(), w->height());
  m_bottom->setGeometry(0, height() - 60, width(), 60);
  m_bottom->show();
  layoutBody();
}

void QSizePanel::layoutBody() {
  // Centred in the panel's own width: the effect area gives it less than
  // the form's 382 pixels.
  const int w = width();
  // At a width of 382 the edits stand at x 97 and 205 with the mark at 183. A panel narrower than
  // the 188 pixel block starts at 0 and does not go negative.
  const int edits = std::max(0, (w - (2 * kEditWidth + kEditGap)) / 2);
  m_ResolutionX->move(edits, kEditTop);
  m_ResolutionY->move(edits + kEditWidth + kEditGap, kEditTop);
  m_LabelX->move(edits + kEditWidth + (kEditGap - kMarkSide) / 2, kEditTop + 4);
  // The recommended values stand centred where the edits would.
  m_LabelXRecommend->move(m_ResolutionX->x() + 15, kEditTop + 5);
  // The 15 pixels are half the difference between an edit's 80 and the label's 50.
  m_LabelYRecommend->move(m_ResolutionY->x() + 15, kEditTop + 5);
  m_LabelRecommendX->move(m_LabelX->pos());
  const int choices = std::max(0, (w - (2 * m_btnFit->width() + 10)) / 2);
  m_btnFit->move(choices, 80);
  m_btnCut->move(choices + m_btnFit->width() + 10, 80);
  // The message is at most 260 wide and keeps 40 pixels free in a narrow panel: 382 gives 260, 280
  // gives 240. The icon stands 16 pixels to its left.
  const int message = std::min(260, std::max(0, w - 40));
  m_Labelmessage->setGeometry((w - message) / 2 + 8, 118, message, 20);
  m_message->move(m_Labelmessage->x() - 16, 121);
  m_btncomplete->move(std::max(0, (w - m_btncomplete->width()) / 2), 150);
  m_btncompleteed->move(m_btncomplete->pos());
}

// A child widget does not fill its background by default, so the white palette colour shows only
// with setAutoFillBackground().
QSizePanelWrapper::QSizePanelWrapper(QWidget* parent, EffectType type) : QSizePanel(parent, type) {
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setAutoFillBackground(true);
}
