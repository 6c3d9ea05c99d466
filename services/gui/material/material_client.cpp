/*
 * Lays out the material centre and wires its parts into one chain: a chosen type loads the
 * sub-category bar, whose selection makes the panel load effects, whose page count goes to the
 * page bar, which sends page choices back to the panel. A download stopped by a missing login is
 * remembered by uuid and resumed when a logged-in state arrives. Loaded events refresh tiles and
 * report failed downloads. The first show sets the chain going.
 */
#include "services/gui/material/material_client.h"

#include <QMetaObject>

#include "common/log/log_manager.h"
#include "common/user/login_info.h"
#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/material/material_category_bars.h"
#include "services/gui/material/material_item.h"
#include "services/gui/material/material_page.h"
#include "services/gui/material/material_panel.h"
#include "services/gui/material/material_widget_look.h"
#include "services/gui/material/user_queries.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/warning_wnd.h"

namespace {

constexpr int kLogoLoaded = 3;
constexpr int kDownloadEnded = 5;
constexpr int kLimitSubscription = 3;

}  // namespace

// The parts live on the UI thread, so these connections are direct and a type selection runs down
// to the panel within one call.
MaterialClient::MaterialClient(QWidget* parent)
    : QBaseClient(parent),
      m_main(new MaterialMainCategory(this)),
      m_sub(new MaterialSubCategory(this)),
      m_panel(new MaterialPanel(this)),
      m_page(new MaterialPage(this, true)) {
  material::applyMaterialLook(this);
  // Registered under the name the signal signatures use, so that Qt can copy such an argument if a
  // signal is ever queued.
  qRegisterMetaType<std::wstring>("std::wstring");
  connect(m_main, &MaterialMainCategory::notify_select_main_category, this,
          &MaterialClient::recv_select_main_category);
  connect(m_main, &MaterialMainCategory::notify_back_edit_feature, this,
          &MaterialClient::notify_back_edit_feature);
  connect(m_sub, &MaterialSubCategory::notify_select_sub_category, this,
          &MaterialClient::recv_select_sub_category);
  connect(m_panel, &MaterialPanel::notify_page_count, m_page, &MaterialPage::recv_page_count);
  connect(m_panel, &MaterialPanel::notify_open_login_wnd, this, &MaterialClient::open_login_wnd);
  connect(m_page, &MaterialPage::notify_goto_page, m_panel, &MaterialPanel::recv_goto_page);
  connect(this, &MaterialClient::notify_login_info, this, &MaterialClient::recv_login_info);
}

// The parts go while this object's strings, lock and slots still exist; left to the QWidget
// destructor, they would be deleted after those.
MaterialClient::~MaterialClient() {
  delete m_page;
  delete m_panel;
  delete m_sub;
  delete m_main;
}

void MaterialClient::resizeEvent(QResizeEvent* event) {
  QBaseClient::resizeEvent(event);
  const int w = width();
  const int h = height();
  // QRect::bottom() is the last row inside, hence the + 1. The bars take rows 20 to 69 and 90 to
  // 118, and the panel starts at 139. With h = 700 it is 502 high and ends where the page bar
  // begins, at 641.
  m_main->setGeometry(0, 20, w, 50);
  m_sub->setGeometry(0, m_main->geometry().bottom() + 1 + 20, w, 29);
  m_panel->setGeometry(0, m_sub->geometry().bottom() + 1 + 20, w, h - 198);
  m_page->setGeometry(0, h - 59, w, 29);
}

void MaterialClient::set_back_feature(int feature) {
  m_main->set_back_feature(static_cast<FeatureType>(feature));
  // The feature is stored in any case; just these four offer a way back.
  const bool back = feature == FeaturePhotoMv || feature == FeatureEmbellish ||
                    feature == FeatureCut || feature == FeatureCutJoin;
  m_main->backButton()->setVisible(back);
}

int MaterialClient::back_feature() const { return m_main->back_feature(); }

void MaterialClient::select_category(int type, const std::wstring& sub_id) {
  m_main->select_category(type, sub_id);
}

void MaterialClient::recv_select_main_category(int type, std::wstring sub_id) {
  // After "全部" m_subId is "0" while a click on a type sends an empty id, so clicking the current
  // type again reloads it. A type that had no categories is always tried again.
  if (type == m_type && sub_id == m_subId && m_hasSubCategories) return;
  // Must be set before load_sub_categories, whose signal reaches recv_select_sub_category during
  // the call and loads effects for m_type.
  m_type = type;
  DataCenterMgr::instance().postLogoPriority(type);
  if (m_sub->load_sub_categories(type, sub_id)) {
    m_hasSubCategories = true;
    return;
  }
  // No sub-category signal comes in this case, so the old tiles and page numbers are cleared here.
  m_hasSubCategories = false;
  m_panel->clear_items();
  m_page->hide();
}

void MaterialClient::recv_select_sub_category(std::wstring id, std::wstring name) {
  // Choosing a category gives up the download that was waiting for a login.
  m_pendingUuid.clear();
  m_subId = std::move(id);
  m_subName = std::move(name);
  m_page->hide();
  m_panel->load_effects(m_type, m_subId, m_subName);
}

void MaterialClient::open_login_wnd(QWidget* tile) {
  // The tile goes with its page; the material is found again by its uuid.
  if (auto* item = qobject_cast<MaterialItem*>(tile); item && item->record()) {
    m_pendingUuid = item->record()->uuid;
    m_pendingType = item->effectType();
  }
  // Emitted last: the login window can run modally, and the login state may arrive before this
  // returns.
  emit notify_open_login_wnd();
}

void MaterialClient::handleHostMessage(int code, void*, void*, void*, void* w3) {
  if (code != 0 || !w3) return;
  // The record is the user service's and changes on its threads: only the
  // state is copied, and used on the UI thread.
  const int state = static_cast<const Login_Info*>(w3)->login_state;
  std::lock_guard<std::mutex> guard(m_loginLock);
  // One state and one queued call go together, so states are handled one by one in order. The call
  // is made by name, so deliverLoginState must remain a slot.
  m_loginStates.push_back(state);
  QMetaObject::invokeMethod(this, "deliverLoginState", Qt::QueuedConnection);
}

void MaterialClient::deliverLoginState() {
  int state = 0;
  {
    std::lock_guard<std::mutex> guard(m_loginLock);
    if (m_loginStates.empty()) return;
    state = m_loginStates.front();
    m_loginStates.pop_front();
  }
  // Emitted outside the lock, so the router's thread does not wait for the work this sets off.
  emit notify_login_info(state, nullptr);
}

void MaterialClient::recv_login_info(int state, void*) {
  if (!material::isLoggedIn(state) || m_pendingUuid.empty()) return;
  EffectInfo* record = DataCenterMgr::instance().findByUuid(m_pendingUuid);
  // For a subscription material click_download carries on by itself after the login window
  // returns; resuming here would start a second attempt.
  if (!record || record->limit == kLimitSubscription) return;
  if (MaterialItem* tile = m_panel->itemFor(m_pendingUuid)) {
    tile->click_download(false);
    return;
  }
  // Its page is no longer shown: the download starts all the same.
  if (record->downloaded || record->downloading) return;
  // There is no tile to name as requester. The type was saved with the uuid, as m_type may have
  // changed since.
  DataCenterMgr::instance().postDownloadJob(
      new EffectJob{m_pendingType, nullptr, record, record->category_id});
}

void MaterialClient::customEvent(QEvent* event) {
  // Tiles are refreshed when the event's type is the one shown, but a failed download is reported
  // for any type.
  if (event->type() == gui_events::LOADED_CALLBACK) {
    const auto* e = static_cast<QLoadedCallBackEvent*>(event);
    if (e->code == kLogoLoaded && e->type == m_type && e->success) m_panel->update_item(e->effect);
    if (e->code == kDownloadEnded) {
      if (e->type == m_type) m_panel->update_item(e->effect);
      if (!e->success) warnDownloadFailed();
    }
  }
  QBaseClient::customEvent(event);
}

WarningWnd::QTimerWarningWnd* MaterialClient::downloadWarning() const { return m_warning.data(); }

void MaterialClient::warnDownloadFailed() {
  bo_log(bo::common::LM_INFO, "MaterialClient: a material download failed\n");
  // One notice at a time; it closes itself.
  if (m_warning) return;
  auto* box = new WarningWnd::QTimerWarningWnd(this, true);
  box->setMessageText(QString::fromUtf8("素材下载失败，请稍后重试"));
  // Deleting the box clears the QPointer m_warning, which lets the next failure show a notice.
  connect(box, &QDialog::finished, box, &QObject::deleteLater);
  m_warning = box;
  box->show();
}

void MaterialClient::showEvent(QShowEvent* event) {
  QBaseClient::showEvent(event);
  // Loads "全部" on the first show. Later shows keep the selection, unless the last type had no
  // categories, which is then tried again.
  if (!m_hasSubCategories) select_category(m_type, std::wstring());
}
