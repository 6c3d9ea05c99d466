/*
 * Builds the two rows of category buttons and turns clicks into signals. The upper bar keeps one
 * type button in the active style and emits the type with a sub-category id, which is empty after
 * a click. The lower bar is rebuilt from the data centre's list for a type and announces its
 * selection during the rebuild as well as on a click. In both bars the buttons share one slot,
 * which finds the clicked one through sender() and a map filled when the buttons were made.
 */
#include "services/gui/material/material_category_bars.h"

#include <QPainter>
#include <QPushButton>

#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/material/material_widget_look.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// Pieces pasted into the style sheets below. The corner is a whole declaration, or empty for a
// button in the middle of the row that stays square.
struct Type_Look {
  const char* title;
  const char* colour;  // active background and pressed
  const char* hover;
  const char* corner;
};

// The row number is the effect type, so the order must follow the type numbers and the
// constructor's loop must cover as many rows.
const Type_Look kLooks[9] = {
    {"主题", "rgb(248, 119, 119)", "rgb(255, 137, 137)", "border-top-left-radius: 3px;"},
    {"配乐", "rgb(90, 202, 248)", "rgb(108, 212, 255)", ""},
    {"字幕", "rgb(241, 179, 119)", "rgb(245, 196, 196)", ""},
    {"动画", "rgb(154, 171, 236)", "rgb(179, 193, 244)", ""},
    {"音效", "rgb(190, 182, 110)", "rgb(209, 203, 149)", ""},
    {"饰品", "rgb(139, 191, 234)", "rgb(150, 207, 255)", ""},
    {"边框", "rgb(116, 206, 119)", "rgb(139, 218, 141)", ""},
    {"滤镜", "rgb(236, 132, 216)", "rgb(242, 156, 225)", "border-top-right-radius: 3px;"},
    {"转场", "rgb(236, 132, 216)", "rgb(242, 156, 225)", "border-top-right-radius: 3px;"},
};

const char kBackPicture[] = "res/frame/button/stuffcenter_backbutton.png";

// Selection is shown by swapping the whole sheet. The selected sheet repeats its resting colours
// for hover and press, so a selected button does not react to the mouse.
const char kSubNormal[] =
    "QPushButton{ font-size: 12px; border: none; color: #666666; background-color: "
    "white;}QPushButton:hover\t{color: rgb(51,180,233);}QPushButton:pressed{ border: 1px solid "
    "rgb(215,242,254); border-radius: 14px; color: rgb(51,180,233); background-color: "
    "rgb(215,242,254); }";
const char kSubSelected[] =
    "QPushButton{ font-size: 12px; border: none; border-radius: 14px; color: rgb(51,180,233); "
    "background-color: rgb(215,242,254);}QPushButton:hover\t{ color: rgb(51,180,233); "
    "background-color: rgb(215,242,254); }QPushButton:pressed{ color: rgb(51,180,233); "
    "background-color: rgb(215,242,254); }";

}  // namespace

// The type indexes kLooks directly and must be 0 to 8. For type 1 the corner is empty, hovering
// gives rgb(108, 212, 255) and pressing the darker rgb(90, 202, 248).
QString MaterialMainCategory::normalStyle(int type) {
  const Type_Look& l = kLooks[type];
  return QString(
             "QPushButton{font-size:12px; border:1px solid #BBBBBB; %1 color:#666666; "
             "background-color:white;}QPushButton:hover{background-color:%2;}"
             "QPushButton:pressed{background-color:%3;}")
      .arg(l.corner, l.hover, l.colour);
}

// The same pieces in another order: %2 appears twice, so the resting and pressed backgrounds are
// both the type's main colour, and hovering lightens it.
QString MaterialMainCategory::activeStyle(int type) {
  const Type_Look& l = kLooks[type];
  return QString(
             "QPushButton{font-size:12px; border:1px solid #BBBBBB; %1 color:white; "
             "background-color:%2;}QPushButton:hover{background-color:%3;}"
             "QPushButton:pressed{background-color:%2;}")
      .arg(l.corner, l.colour, l.hover);
}

MaterialMainCategory::MaterialMainCategory(QWidget* parent)
    : QWidget(parent),
      m_back(new QCustomizePushButton(QString::fromUtf8("返回继续编辑"), this,
                                      skinFile(kBackPicture), 0, ButtonFrames{})) {
  material::applyMaterialLook(this);
  int x = 20;
  for (int type = 0; type < 9; ++type) {
    auto* b = new QPushButton(QString::fromUtf8(kLooks[type].title), this);
    b->setFlat(true);
    b->resize(85, 50);
    b->setFocusPolicy(Qt::TabFocus);
    b->setCursor(Qt::PointingHandCursor);
    // Appended in type order, so a position in m_buttons is also the type; highlight() relies on
    // it.
    m_buttons << b;
    m_typeOf[b] = type;
    b->setStyleSheet(normalStyle(type));
    connect(b, &QPushButton::clicked, this, &MaterialMainCategory::select_main_category);
    // The hidden music button stays in the list to keep positions equal to types, but skips the
    // step of x, so the next button leaves no gap.
    if (type == EffectMusic) {
      b->hide();
      continue;
    }
    // Neighbours share their one-pixel borders.
    b->move(x, 0);
    // A button is 85 wide but the step is 84: the first covers 20 to 104 and the next starts at
    // 104.
    x += 84;
  }
  m_back->setTextColor(Qt::white);
  m_back->setHoverTextColor(Qt::white);
  m_back->setCheckedTextColor(Qt::white);
  m_back->setButtonSize(105, 35);
  // A first place only: resizeEvent repeats this with the width the layout gives.
  m_back->move(width() - 105 - 20, 0);
  connect(m_back, &QPushButton::clicked, this, &MaterialMainCategory::click_back_edit);
  highlight(EffectTheme);
}

void MaterialMainCategory::highlight(int type) {
  if (type == m_highlighted) return;
  // The start value 10 is no button, so the first call has no old style to restore.
  if (m_highlighted >= 0 && m_highlighted < 9)
    m_buttons[m_highlighted]->setStyleSheet(normalStyle(m_highlighted));
  m_buttons[type]->setStyleSheet(activeStyle(type));
  m_highlighted = type;
}

// Emits the type after folding, while the log keeps the one asked for: type 12 highlights and
// emits the theme. The signal goes out even if the highlight stays, so the receiver decides
// whether a repeat matters.
void MaterialMainCategory::select_category(int type, const std::wstring& sub_id) {
  highlight(type >= 2 && type <= 8 ? type : EffectTheme);
  emit notify_select_main_category(m_highlighted, sub_id);
  bo_log(bo::common::LM_INFO,
         "MaterialMainCategory::select_category: main_index=%d, id_sub_cate=%s\n", type,
         bo::common::to_utf8_string(sub_id).c_str());
}

void MaterialMainCategory::select_main_category() {
  const auto it = m_typeOf.find(qobject_cast<QPushButton*>(sender()));
  // The empty id makes the sub-category bar select "全部".
  if (it != m_typeOf.end()) select_category(it->second, std::wstring());
}

void MaterialMainCategory::click_back_edit() {
  emit notify_back_edit_feature(m_backFeature, nullptr);
}

void MaterialMainCategory::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_back->move(width() - 105 - 20, 0);
}

void MaterialMainCategory::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  // The same grey as the button borders (187 is hex BB), so the line carries their bottom edge
  // across a bar 50 pixels high.
  painter.setPen(QPen(QColor(187, 187, 187), 1, Qt::SolidLine));
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

MaterialSubCategory::MaterialSubCategory(QWidget* parent) : QWidget(parent) {
  material::applyMaterialLook(this);
}

const char* MaterialSubCategory::normalStyle() { return kSubNormal; }

const char* MaterialSubCategory::selectedStyle() { return kSubSelected; }

// Emits its selection before it returns true, so the receiver's work runs inside this call. On
// false the bar is left empty and nothing is emitted.
bool MaterialSubCategory::load_sub_categories(int type, const std::wstring& sub_id) {
  // The buttons are deleted at once, so this must not run from a click on one of them. The map and
  // m_selected hold the same pointers and are reset with them.
  qDeleteAll(m_buttons);
  m_buttons.clear();
  delete m_all;
  m_all = nullptr;
  m_entries.clear();
  m_selected = nullptr;
  const std::vector<EffectCategory>* list = DataCenterMgr::instance().subTabNames(type);
  if (!list || list->empty()) return false;
  int i = 0;
  for (const EffectCategory& c : *list) {
    auto* b = new QPushButton(QString::fromStdWString(c.category_name), this);
    b->setFlat(true);
    b->resize(65, 29);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    // Starts right after "全部", which covers 20 to 84: the third category lands at 85 + 130 = 215.
    b->move(85 + 65 * i++, 0);
    m_entries[b] = {c.category_name, c.category_id};
    connect(b, &QPushButton::clicked, this, &MaterialSubCategory::select_sub_category);
    // With a repeated id the first button wins, matching the loop below that stops at the first
    // match.
    const bool selected = !sub_id.empty() && c.category_id == sub_id && !m_selected;
    b->setStyleSheet(selected ? kSubSelected : kSubNormal);
    if (selected) m_selected = b;
    // A child added to a parent already on screen stays hidden until it is shown.
    b->show();
    m_buttons << b;
  }
  // Kept out of m_buttons, which holds just the categories, and therefore deleted separately
  // above.
  m_all = new QPushButton(QString::fromUtf8("全部"), this);
  m_all->setFlat(true);
  m_all->resize(65, 29);
  m_all->setFocusPolicy(Qt::NoFocus);
  m_all->move(20, 0);
  m_entries[m_all] = {L"全部", L"0"};
  connect(m_all, &QPushButton::clicked, this, &MaterialSubCategory::select_sub_category);
  m_all->show();
  if (sub_id.empty()) {
    m_all->setStyleSheet(kSubSelected);
    m_selected = m_all;
    m_current = {L"全部", L"0"};
    emit notify_select_sub_category(L"0", L"全部");
    return true;
  }
  m_all->setStyleSheet(kSubNormal);
  // A second pass, so that the signal goes out once the bar is complete and current() already
  // gives the new choice.
  for (const EffectCategory& c : *list) {
    if (c.category_id != sub_id) continue;
    m_current = {c.category_name, c.category_id};
    emit notify_select_sub_category(c.category_id, c.category_name);
    break;
  }
  return true;
}

void MaterialSubCategory::select_sub_category() {
  auto* b = qobject_cast<QPushButton*>(sender());
  // A click on the selected button is dropped, so it does not load the same effects again.
  if (!b || b == m_selected) return;
  if (m_selected) m_selected->setStyleSheet(kSubNormal);
  b->setStyleSheet(kSubSelected);
  m_selected = b;
  const auto it = m_entries.find(b);
  if (it == m_entries.end()) return;
  m_current = it->second;
  // The map holds name then id, the signal takes id then name.
  emit notify_select_sub_category(it->second.second, it->second.first);
}
