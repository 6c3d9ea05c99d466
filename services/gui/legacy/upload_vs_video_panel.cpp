/*
 * Runs the page where a logged-in user uploads videos to the site and manages those already there,
 * as cards in uploading and finished lists held by one container. onLoginState is the switch: a
 * login asks for both lists and takes up a file dropped earlier, a logout empties the page. Site
 * answers reach pool threads, are copied, and go through toUi to the UI thread, where handlers
 * find cards by id, update them and redo the counts and the empty-page hint. Calls set in m_calls
 * replace the real site requests, dialogs and login window. A listing number shared with pending
 * requests marks outdated answers.
 */
#include "services/gui/legacy/upload_vs_video_panel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include <boost/property_tree/ptree.hpp>

#include "common/config/settings_catalogue.h"
#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/user/login_info.h"
#include "services/gui/dialogs/login_wnd.h"
#include "services/gui/legacy/card_containers.h"
#include "services/gui/legacy/select_vs_video_dialog.h"
#include "services/gui/legacy/upload_cards.h"
#include "services/gui/legacy/upload_video_client.h"
#include "services/gui/core/ui_to_do.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_pools.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/upload/vs_upload_add_dialog.h"
#include "services/gui/widgets/qdialog_ui_parent.h"
#include "services/gui/widgets/warning_wnd.h"
#include "services/gui/widgets/skin_paths.h"

namespace pt = boost::property_tree;

namespace {

// The literals passed here are UTF-8 bytes, so the source file must stay in that encoding or the
// Chinese texts break.
QString tr8(const char* text) { return QString::fromUtf8(text); }

// A card whose state the site told in a state query.
constexpr char k_queried[] = "queried";
bool wasQueried(const QObject* card) { return card->property(k_queried).toBool(); }

// Empty, non-numeric or overflowing text gives 0, so a field left out of an answer reads as 0 and
// not as an error.
int64_t id64(const std::string& text) {
  bool ok = false;
  const qlonglong v = QString::fromStdString(text).toLongLong(&ok);
  return ok ? v : 0;
}

// The whole text must be an integer in range: "125" gives 125, while "12.5" and "" give 0.
int toInt(const std::string& text) {
  bool ok = false;
  const int v = QString::fromStdString(text).toInt(&ok);
  return ok ? v : 0;
}

// Hands a pool thread's result to the UI thread as a copy; nothing runs
// once the panel is gone.
template <typename Work>
void toUi(QPointer<UploadVsVideoPanel> panel, Work work) {
  try {
    KGloble::ui_to_do_send(KGloble::ui_to_do_param([panel, work] {
      // The check belongs inside the posted work: the panel may be deleted between the sending and
      // the moment the UI thread runs it.
      if (panel) work(panel.data());
    }));
  } catch (const std::exception&) {
    // no main frame: the answer has nowhere to go
  }
}

}  // namespace

// Joins the ids with commas, at most 30 to a batch and in their given order. 65 ids make three
// batches of 30, 30 and 5; an empty list makes none, so the caller sends nothing.
std::vector<std::string> UploadVsVideoPanel::stateBatches(const std::vector<std::string>& ids) {
  std::vector<std::string> batches;
  for (std::size_t i = 0; i < ids.size(); i += 30) {
    std::string batch;
    for (std::size_t j = i; j < ids.size() && j < i + 30; ++j) {
      if (!batch.empty()) batch += ",";
      batch += ids[j];
    }
    batches.push_back(batch);
  }
  return batches;
}

UploadVsVideoPanel::UploadVsVideoPanel(QWidget* parent, Site_Calls calls)
    : QBaseClient(parent), m_calls(std::move(calls)) {
  setObjectName("UploadVsVideoPanel");
  resize(638, 430);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(248, 253, 255));
  setPalette(p);
  setAutoFillBackground(true);
  setAcceptDrops(true);
  // The layout holds just the operation bar and the card area. The login, add and hint widgets lie
  // outside it and are placed by hand in resizeEvent.
  auto* layout = new QVBoxLayout(this);
  layout->setObjectName("verticalLayout");
  layout->setSpacing(10);
  layout->setContentsMargins(0, 0, 0, 0);
  m_operationItem = new QWidget(this);
  m_operationItem->setObjectName("operationItem");
  m_operationItem->setFixedHeight(60);
  m_btnText = new QPushButton(tr8("管理Vesto视频"), m_operationItem);
  m_btnText->setObjectName("btnText");
  m_btnText->setStyleSheet("QPushButton {color:#666666;}");
  m_btnRefresh = new QPushButton(m_operationItem);
  m_btnRefresh->setObjectName("btnRefresh");
  m_btnRefresh->resize(16, 16);
  m_btnUpload = new QPushButton(tr8("新建上传"), m_operationItem);
  m_btnUpload->setObjectName("btnUpload");
  m_btnUpload->resize(60, 29);
  m_comboBox = new QComboBox(m_operationItem);
  m_comboBox->setObjectName("comboBox");
  m_comboBox->resize(110, 29);
  auto* view = new QListView(m_comboBox);
  view->setFont(QFont("SimSun"));
  m_comboBox->setView(view);
  // The position of an entry is the filter number given to the container's relayout, so the order
  // matters. The texts are placeholders that updateCounts replaces.
  m_comboBox->addItems({tr8(" 全部"), tr8(" 已发布"), tr8(" 发布失败")});
  m_comboBox->setMaxCount(3);
  m_btnMgr = new QPushButton(m_operationItem);
  m_btnMgr->setObjectName("btnMgr");
  m_btnMgr->resize(16, 16);
  for (QWidget* w : std::initializer_list<QWidget*>{m_btnText, m_btnRefresh, m_btnUpload,
                                                    m_comboBox, m_btnMgr}) {
    w->setCursor(Qt::PointingHandCursor);
  }
  m_operationItem->hide();
  m_itemContainer = new QWidget(this);
  m_itemContainer->setObjectName("itemContainer");
  layout->addWidget(m_operationItem);
  layout->addWidget(m_itemContainer);
  m_container = new QVesToVideoContainer(m_itemContainer);

  m_logo = new QLabel(this);
  m_logo->setPixmap(QPixmap(skinFile("res/upload/upload_prompt_logo.png")));
  m_prompt = new QLabel(tr8("轻松上传视频，请先登录"), this);
  m_prompt->resize(240, 22);
  m_prompt->setFont(QFont("Microsoft YaHei"));
  m_prompt->setAlignment(Qt::AlignCenter);
  m_prompt->setStyleSheet("QLabel { color:#999999; font-size:20px;}");
  m_loginButton = new QPushButton(tr8("登录"), this);
  m_loginButton->resize(89, 35);
  m_loginButton->setStyleSheet(skinSheet(
      "QPushButton{ color:#ffffff; border-image: url(./res/frame/button/highlight_button_m.png) 0 "
      "178 0 0 no-repeat; }QPushButton:hover{ border-image: "
      "url(./res/frame/button/highlight_button_m.png) 0 89 0 89 no-repeat; }"));
  m_addButton = new QPushButton(this);
  m_addButton->resize(181, 61);
  m_addButton->setStyleSheet(skinSheet(
      "QPushButton{border-image:url(./res/upload/btn_null_add.png) 0 362 0 0 no-repeat;}"
      "QPushButton:hover{border-image:url(./res/upload/btn_null_add.png) 0 181 0 181 no-repeat;}"));
  m_addButton->hide();
  m_dropHint = new QLabel(tr8("或拖放文件到这里"), this);
  m_dropHint->resize(100, 14);
  m_dropHint->setStyleSheet(
      "QLabel{color:#999999; font-size:12px; text-align:center; font-family:\"SimSun\";}");
  m_dropHint->hide();

  connect(m_btnUpload, &QPushButton::clicked, this, &UploadVsVideoPanel::slotClickUpload);
  connect(m_addButton, &QPushButton::clicked, this, &UploadVsVideoPanel::slotClickUpload);
  connect(m_btnRefresh, &QPushButton::clicked, this, &UploadVsVideoPanel::slotRefresh);
  connect(m_btnMgr, &QPushButton::clicked, this, &UploadVsVideoPanel::slotManagerVestoVideo);
  connect(m_btnText, &QPushButton::clicked, this, &UploadVsVideoPanel::slotManagerVestoVideo);
  connect(m_loginButton, &QPushButton::clicked, this, &UploadVsVideoPanel::slotLogin);
  // Connected after the entries were added, because the first insertion already moves the current
  // index from -1 to 0 and would call the slot during construction.
  connect(m_comboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &UploadVsVideoPanel::slotComoboxIndexChanged);
  updateCounts();
}

UploadVsVideoPanel::~UploadVsVideoPanel() {
  // Requests still under way hold their own share of the counter, so they can read it after the
  // panel is gone and see that their listing is outdated.
  ++*m_listing;
  m_container->clear();
}

// Builds and connects a card but puts it in neither list; the caller must append or prepend it and
// then call relayout. An id that is not a number becomes 0 in the card, which is why finished
// cards also get their text id through setSiteVideoId.
QVestoVideoItem* UploadVsVideoPanel::makeCard(const std::string& id, const std::string& title) {
  auto* card = new QVestoVideoItem(id64(id), title, m_container->innerWidget());
  card->resize(248, 202);
  card->show();
  connect(card, &QVestoVideoItem::signalDeleteItem, this, &UploadVsVideoPanel::slotDeleteVideoItem);
  connect(card, &QVestoVideoItem::signalStartStopItem, this,
          &UploadVsVideoPanel::startStopUploadItem);
  return card;
}

// States 1 and 2 both count as logged in; any other state clears the page. It can be called again
// while logged in, so the login branch has to bear repetition.
void UploadVsVideoPanel::onLoginState(const Login_Info& info) {
  const bool in = info.login_state == 1 || info.login_state == 2;
  if (in) {
    asyncDownloadThumbnailPool().setUserFolder(info.user_id);
    // Must be set before the pending file is handled below, or droppedFile would see no login and
    // open the login window again.
    m_loggedIn = true;
    // Connects once per panel. A second connection at the next login would call showUploadingCount
    // twice for each signal.
    if (!m_countHooked && m_calls.showUploadingCount) {
      m_countHooked = true;
      connect(this, &UploadVsVideoPanel::notifyUpdateUploadingCount, this,
              m_calls.showUploadingCount);
    }
    // onSyncUploadList makes a card for each entry without looking for an existing one, so the
    // list is requested only while no upload card is present.
    if (m_container->uploadingCount() == 0) sendVesToGetUploadList();
    m_operationItem->show();
    m_loginButton->hide();
    m_logo->hide();
    m_prompt->hide();
    updateEmptyHint();
    if (!m_pendingFile.empty()) {
      // A copy is needed: droppedFile takes its path by reference and clears m_pendingFile before
      // using the path, which would empty its own argument.
      const std::wstring pending = m_pendingFile;
      droppedFile(pending);
    }
    requestPublished(info.access_token);
    // Set before the combo box, so that slotComoboxIndexChanged finds the index unchanged and does
    // no relayout; onPublishedVideos does one when the cards arrive.
    m_filter = 0;
    m_comboBox->setCurrentIndex(0);
  } else {
    m_loggedIn = false;
    // Makes the answer to a listing request still under way outdated, so it cannot put cards back
    // on the cleared page.
    ++*m_listing;
    asyncDownloadThumbnailPool().sendVesToSave(true);
    m_container->clear();
    if (parentWidget()) resize(parentWidget()->size());
    m_loginButton->show();
    m_logo->show();
    m_prompt->show();
    m_operationItem->hide();
    m_addButton->hide();
    m_dropHint->hide();
    // Cleared before updateCounts, which starts its failed count from the size of this set.
    m_failedIds.clear();
    updateCounts();
    m_pendingFile.clear();
  }
}

// Each request takes the next listing number and its answer counts only while that number is still
// the current one. If a login takes 5 and a logout moves the counter to 6, the answer for 5 is
// dropped.
void UploadVsVideoPanel::requestPublished(const std::string& token) {
  const std::shared_ptr<std::atomic<unsigned>> listings = m_listing;
  const unsigned listing = ++*listings;
  const auto latest = [listings, listing] { return listing == listings->load(); };
  QPointer<UploadVsVideoPanel> self(this);
  // An answer for an earlier login (or one from before a logout) may come
  // after the newer one: its cards would join the newer ones.
  auto reply = [self, latest](const ARO::oa_videos_by_me& videos) {
    if (self && latest()) self->onPublishedVideos(videos);
  };
  if (m_calls.videosByMe) {
    m_calls.videosByMe(token, reply);
    return;
  }
  ARO::AsyncVestoOpenApi::instance().videosByMe(
      token,
      [self, reply](std::any& result) {
        // The pointer form of any_cast gives null instead of throwing when the result holds
        // another type; such an answer is dropped.
        auto* videos = std::any_cast<ARO::oa_videos_by_me>(&result);
        if (!videos) return;
        // Copied here because the result is passed by reference for this callback, while the reply
        // runs later on the UI thread.
        ARO::oa_videos_by_me copy = *videos;
        toUi(self, [copy, reply](UploadVsVideoPanel*) { reply(copy); });
      },
      "published", "", 1, 20, latest);
}

// Adds one finished card per video and collects a record of each for the thumbnail check. Cards
// already there are not looked for, so an answer must be handled once; requestPublished sees to it
// that outdated ones do not get here.
void UploadVsVideoPanel::onPublishedVideos(const ARO::oa_videos_by_me& videos) {
  ARO::video_status_list records;
  for (const auto& v : videos.videos) {
    QVestoVideoItem* card = makeCard(v.id, v.title);
    m_container->appendFinished(card);
    card->setSiteVideoId(v.id);
    // Negative values are raised to 0 before the cast, since -1 as unsigned would become a huge
    // duration.
    card->setDuration(static_cast<unsigned>(std::max(0, toInt(v.duration))));
    card->setPlayUrl(QString::fromStdString(v.link).toStdWString());
    // Keeps the first ten characters, the day part of the time text; a shorter or empty text is
    // taken whole.
    card->setReleaseDate(QString::fromStdString(v.published.substr(0, 10)).toStdWString());
    // 11 is the state updateCounts takes as published, but the card is not yet marked as queried
    // and so stays out of the counts until onStateResults has handled it.
    card->update_item(11, 0.0, 100, 0);
    ARO::video_status record;
    record.id = v.id;
    record.state = v.state;
    record.bigThumbnail = v.thumbnail;
    records.push_back(record);
  }
  m_container->relayout(0);
  if (m_calls.checkInfo) {
    m_calls.checkInfo(records);
  } else if (!records.empty()) {
    QPointer<UploadVsVideoPanel> self(this);
    asyncDownloadThumbnailPool().postUploadCheckInfo(records, [self](std::any& result) {
      auto* list = std::any_cast<ARO::video_status_list>(&result);
      if (!list) return;
      ARO::video_status_list copy = *list;
      toUi(self, [copy](UploadVsVideoPanel* p) { p->onCheckInfo(copy); });
    });
  }
  updateEmptyHint();
  updateCounts();
}

// Gives the cards their thumbnail files and sends the details on in a single
// "upload.updatesaveinfo" packet, rather than one per video.
void UploadVsVideoPanel::onCheckInfo(const ARO::video_status_list& list) {
  Command_Params params("update_save_info", "", true);
  for (const auto& record : list) {
    QVestoVideoItem* card = m_container->findFinishedById(record.id);
    // The card may have been deleted or cleared while the check ran; its record is then left out
    // of the packet too.
    if (!card) continue;
    card->setPicturePath(QString::fromStdString(record.thumbnail_path).toStdWString());
    card->update_item(11, 0.0, 0, 0);
    params.entries.push_back({{"video_id", record.id},
                              {"video_thumbnail", record.thumbnail_path},
                              {"video_duration", record.duration},
                              {"video_publish", record.published.substr(0, 10)},
                              {"video_url", record.link}});
  }
  if (!params.entries.empty()) {
    asyncDownloadThumbnailPool().sendUploadVsCmd(
        buildUploadXmlPacket("upload.updatesaveinfo", &params), true);
  }
}

// Asks for the state of finished cards, one request per batch. Each batch is answered on its own,
// so onStateResults may run several times for one refresh and must not expect the full list.
void UploadVsVideoPanel::slotRefresh() {
  const std::vector<std::string> ids = m_container->finishedIds();
  for (const std::string& batch : stateBatches(ids)) {
    bo_log(bo::common::LM_INFO, "upload-vs: send check command to check\n");
    if (m_calls.stateBatch) {
      m_calls.stateBatch(batch);
      continue;
    }
    QPointer<UploadVsVideoPanel> self(this);
    ARO::AsyncVestoOpenApi::instance().videosStateBatch(batch, [self](std::any& result) {
      auto* list = std::any_cast<ARO::video_status_list>(&result);
      if (!list) return;
      ARO::video_status_list copy = *list;
      toUi(self, [copy](UploadVsVideoPanel* p) { p->onStateResults(copy); });
    });
  }
}

void UploadVsVideoPanel::onStateResults(const ARO::video_status_list& list) {
  for (const auto& record : list) {
    QVestoVideoItem* card = m_container->findFinishedById(record.id);
    if (!card) continue;
    card->setReleaseDate(QString::fromStdString(record.published.substr(0, 10)).toStdWString());
    card->setPlayUrl(QString::fromStdString(record.link).toStdWString());
    card->setDuration(static_cast<unsigned>(std::max(0, toInt(record.duration))));
    card->update_item(videoStateFromText(record.state), 0.0, 100, 0);
    // From here on the card takes part in the total and published counts; updateCounts skips
    // finished cards without this mark.
    card->setProperty(k_queried, true);
    // The id stays in the set until a logout clears it, even if the card is removed before then.
    if (record.state == "fail") m_failedIds.insert(record.id);
  }
  updateEmptyHint();
  updateCounts();
  if (m_calls.checkInfo) m_calls.checkInfo(list);
}

// Builds the uploading cards from a task list. Without an "uploading" node no card is made, yet
// the signal still goes out with 0 and the hint and counts are brought up to date.
void UploadVsVideoPanel::onSyncUploadList(const pt::ptree& tree) {
  const auto list = tree.get_child_optional("uploading");
  int count = 0;
  if (list) {
    for (const auto& [key, entry] : *list) {
      const int64_t progress = id64(entry.get("progress", ""));
      const int64_t size = id64(entry.get("size", ""));
      // Multiplied in 64 bits before dividing, or the result would be 0 until the upload is
      // complete: 512 of 2048 bytes gives 51200 / 2048 = 25. A size of 0 or less gives 0 and
      // avoids a division by zero.
      const int percent = size > 0 ? static_cast<int>(progress * 100 / size) : 0;
      QVestoVideoItem* card = makeCard(entry.get("id", ""), entry.get("title", ""));
      card->setSiteVideoId(entry.get("vid", ""));
      m_container->prependUploading(card);
      card->update_item(mapVesToUploadStatus(toInt(entry.get("state", ""))), 0.0, percent, 0);
      ++count;
    }
  }
  m_container->relayout(m_filter);
  emit notifyUpdateUploadingCount(count);
  updateEmptyHint();
  updateCounts();
}

// Applies progress reports to the cards of running uploads, found by task id and not by site video
// id, since the latter is itself taken from the report. Entries with no matching card are skipped.
void UploadVsVideoPanel::onUpdateUpload(const pt::ptree& tree) {
  const auto list = tree.get_child_optional("states");
  if (!list) return;
  for (const auto& [key, entry] : *list) {
    auto* card = qobject_cast<QVestoVideoItem*>(
        m_container->findUploadingByTaskId(id64(entry.get("id", ""))));
    if (!card) continue;
    const int state = mapVesToUploadStatus(toInt(entry.get("status", "")));
    // Progress comes here in tenths of a percent, unlike the byte counts in onSyncUploadList: 457
    // becomes 45.
    card->update_item(state, toInt(entry.get("speed", "")), toInt(entry.get("progress", "")) / 10,
                      0);
    card->setSiteVideoId(entry.get("vid", ""));
    // updateCounts takes an uploading card in state 3 as failed, so the counts are redone when a
    // report brings a card there.
    if (state == 3) updateCounts();
  }
}

void UploadVsVideoPanel::onUploadFinished(const pt::ptree& tree) {
  const auto list = tree.get_child_optional("states");
  // The emptiness test must come before begin() is dereferenced below. Just the first entry is
  // read.
  if (!list || list->empty()) return;
  const pt::ptree& first = list->begin()->second;
  QVestoVideoItem* card = m_container->findFinishedById(first.get("id", ""));
  if (!card) return;
  card->setSiteVideoId(first.get("vid", ""));
  card->update_item(2, 0.0, 100, 0);
}

void UploadVsVideoPanel::slotClickUpload() {
  std::vector<UploadParamEntry> results;
  if (m_calls.addDialog) {
    results = m_calls.addDialog(this);
  } else {
    QVsUploadAddDialog dialog(this);
    upload_runners::runDialog(&dialog);
  }
  applyAddResults(results);
}

// Code 100 means an accepted upload and adds a card; each other code adds a line to one error
// text. An empty list changes nothing.
void UploadVsVideoPanel::applyAddResults(const std::vector<UploadParamEntry>& results) {
  QString errors;
  for (const UploadParamEntry& r : results) {
    if (r.code == 100) {
      QVestoVideoItem* card = makeCard(r.id, r.title);
      // Undoes the connection makeCard has just made, so start and stop signals of these cards do
      // not reach startStopUploadItem.
      disconnect(card, &QVestoVideoItem::signalStartStopItem, this,
                 &UploadVsVideoPanel::startStopUploadItem);
      m_container->prependUploading(card);
      m_container->relayout(0);
      emit notifyUpdateUploadingCount(m_container->uploadingCount());
      updateCounts();
    } else {
      errors += QString::fromStdString(r.title) + "errorcode=" + QString::number(r.code) +
                r.errorText + "\n";
    }
    m_addButton->hide();
    m_dropHint->hide();
  }
  // Asked once after the loop, so several failures show as one warning and the accepted cards are
  // already in place behind it.
  if (!errors.isEmpty()) upload_runners::askWarning(this, errors, true);
}

// Deletes after a question, by the card's state: 3 and 4 are handled as uploads, 11 as a video on
// the site. A card in another state is left alone without asking.
void UploadVsVideoPanel::slotDeleteVideoItem(QVestoVideoItem* item) {
  if (!item) return;
  const int state = item->state();
  const bool upload = state == 3 || state == 4;
  const bool site = state == 11;
  if (!upload && !site) return;
  if (upload_runners::askWarning(this, tr8("确定要删除该视频吗？"), true) != 1) return;
  // Copied out of the card, because the requests below still need the id after the container has
  // removed the card.
  const std::string id = item->siteVideoId();
  if (site) {
    m_container->removeFinishedById(id);
    sendVesToDeleteVideo(id);
    asyncDownloadThumbnailPool().sendVesToSave(true);
  } else {
    m_container->removeUploadingById(id);
    sendVesToRemoveUpload(id);
    emit notifyUpdateUploadingCount(m_container->uploadingCount());
  }
  updateCounts();
  updateEmptyHint();
}

void UploadVsVideoPanel::startStopUploadItem(QVestoVideoItem* item, bool isStop) {
  if (item) sendVesToPauseOrStartUpload(item->siteVideoId(), isStop);
}

void UploadVsVideoPanel::slotComoboxIndexChanged(int index) {
  if (index == m_filter) return;
  m_filter = index;
  m_container->relayout(index);
}

// For example, with m_failedIds empty, two finished cards in state 11 of which one was queried,
// and one unqueried upload in state 3, the result is 1 in total, 1 published and 1 failed. The
// failed count can therefore exceed the total.
void UploadVsVideoPanel::updateCounts() {
  // Only cards whose state the site told count as videos of a kind; a
  // failed upload counts whether or not the site was asked.
  int all = 0, published = 0, failed = static_cast<int>(m_failedIds.size());
  for (auto* card : m_container->uploading()) {
    if (wasQueried(card)) ++all;
    if (card->state() == 3) ++failed;
  }
  for (auto* card : m_container->finished()) {
    if (!wasQueried(card)) continue;
    ++all;
    if (card->state() == 11) ++published;
    if (card->state() == 16) ++failed;
  }
  // Changing an entry's text leaves the current index alone, so the filter slot is not called.
  m_comboBox->setItemText(0, tr8(" 全部(") + QString::number(all) + ")");
  m_comboBox->setItemText(1, tr8(" 已发布(") + QString::number(published) + ")");
  m_comboBox->setItemText(2, tr8(" 发布失败(") + QString::number(failed) + ")");
}

// Both conditions matter: without a login the middle of the page belongs to the logo, prompt and
// login button.
void UploadVsVideoPanel::updateEmptyHint() {
  const bool empty = m_container->isEmpty();
  m_addButton->setVisible(empty && m_loggedIn);
  m_dropHint->setVisible(empty && m_loggedIn);
}

void UploadVsVideoPanel::slotManagerVestoVideo() {
  upload_runners::openSitePage(
      "http://" + bo::config::setting(bo::config::settings::site1_video_host), "/u/videos");
}

// The global flag keeps a second login window from opening over one already shown. The result of
// runLogin is not used here, since the page changes when onLoginState is told of the login.
void UploadVsVideoPanel::slotLogin() {
  if (g_loginWndOpen) return;
  // The dialog handles events while it runs, so the button is disabled for that time and another
  // click does not start a second run.
  m_loginButton->setEnabled(false);
  runLogin();
  m_loginButton->setEnabled(true);
}

// Returns the dialog's result, where checkAccount takes 1 as success. While the window is open
// notifyLoginWnd is passed on to it; deleting the window also ends that connection.
int UploadVsVideoPanel::runLogin() {
  if (m_calls.login) return m_calls.login(this);
  auto* window = new loginWnd(this);
  connect(this, &UploadVsVideoPanel::notifyLoginWnd, window, &loginWnd::responseCaptionWnd);
  const int result = upload_runners::runDialog(window);
  delete window;
  return result;
}

// User type 1 has to change accounts first; other types pass without a question. Refusing gives
// false and keeps the present login, while agreeing logs out before the login window opens, so
// cancelling there gives false with the old login already ended.
bool UploadVsVideoPanel::checkAccount() {
  if (queryUploadPlUserType() != 1) return true;
  if (upload_runners::askWarning(this, tr8("上传到Vesto,需要使用Vesto账号,\n您确定要切换账号吗?"),
                                 true) != 1) {
    return false;
  }
  Memory_Buffer reply(nullptr, 1024, 1);
  gui_service::call_service(&reply, "user_pl.logout", std::wstring());
  return runLogin() == 1;
}

// Looks at the data format alone; the file suffix is checked in customEvent after the drop, so an
// unsupported video is accepted here and answered with a warning there.
void UploadVsVideoPanel::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat("text/uri-list")) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void UploadVsVideoPanel::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  // Besides data without URLs, this turns away drags that began in the panel itself and moves, as
  // the file is to be read and not taken from its place.
  if (!data->hasUrls() || event->source() == this || event->proposedAction() != Qt::CopyAction) {
    event->ignore();
    return;
  }
  // Paths keep their "/".
  const QString path = data->urls().first().toLocalFile();
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // Posted instead of handled at once, so that the drop is finished before a form or warning opens
  // its own event loop. The event must come from new, as Qt deletes it after delivery.
  QCoreApplication::postEvent(this,
                              new UploadEvent(legacy_events::droppedFile(), path.toStdWString()));
}

void UploadVsVideoPanel::customEvent(QEvent* event) {
  QBaseClient::customEvent(event);
  auto* e = dynamic_cast<UploadEvent*>(event);
  if (!e || e->type() != legacy_events::droppedFile()) return;
  const QString path = QString::fromStdWString(e->text());
  // The last dot decides, so "a.b.mp4" is tested as "mp4". A path without a dot goes straight to
  // the warning.
  const int dot = path.lastIndexOf('.');
  if (dot >= 0 && isUploadableVideoSuffix(path.mid(dot + 1))) {
    droppedFile(e->text());
    return;
  }
  const QString text = tr8("不支持该视频格式上传!");
  if (m_calls.timedWarning) {
    m_calls.timedWarning(this, text);
  } else {
    WarningWnd::showTimerWarning(this, text, true);
  }
}

// Without a login the path is kept and the login window opened; onLoginState then calls this again
// with the kept path. Otherwise the form runs, and an accepted task gets a card in the uploading
// list.
void UploadVsVideoPanel::droppedFile(const std::wstring& path) {
  if (!m_loggedIn) {
    m_pendingFile = path;
    slotLogin();
    return;
  }
  if (queryUploadPlUserType() == 1) return;
  // Cleared before the form opens: the form runs an event loop, and a login notice arriving in it
  // would otherwise find the path and open a second form.
  m_pendingFile.clear();
  int accepted = 0;
  std::string title;
  if (m_calls.singleForm) {
    accepted = m_calls.singleForm(this, path);
  } else {
    // The form in the dialog frame, which closes on its answer (it owns the
    // form from here on).
    auto* form = new SelectVSVideoDialog(this);
    const QString qpath = QString::fromStdWString(path);
    form->setVideoPath(path);
    const int slash = qpath.lastIndexOf('/');
    const int dot = qpath.lastIndexOf('.');
    // The title is the file name without its last suffix: for "/v/my.clip.mp4" the slash is at 2
    // and the dot at 10, so 7 characters from 3 give "my.clip". With no dot after the slash, -1
    // takes the rest of the name.
    form->setTitle(qpath.mid(slash + 1, dot > slash ? dot - slash - 1 : -1));
    QDialogUIParent frame(this, form);
    form->resize(628, 479 - frame.titleBarHeight());
    frame.setTitle(tr8("上传视频到Vesto"));
    frame.resize(630, 480);
    // The task id and title are read inside this block because the frame owns the form and both
    // are gone at its end.
    accepted = upload_runners::runDialog(&frame) == 1 ? form->taskId() : 0;
    title = form->title().toStdString();
  }
  // The value is the new task's id, which later progress reports use to find the card; 0 or less
  // means that no upload was started.
  if (accepted > 0) {
    QVestoVideoItem* card = makeCard(std::to_string(accepted), title);
    m_container->prependUploading(card);
    m_container->relayout(0);
    emit notifyUpdateUploadingCount(m_container->uploadingCount());
    updateCounts();
    m_addButton->hide();
    m_dropHint->hide();
  }
}

// The order of the moves matters, as several widgets are placed from one moved just before:
// refresh then upload, text then manage, login then prompt then logo. With the combo box 110 wide,
// refresh lands at x 141, its right edge is 156 and upload starts at 176.
void UploadVsVideoPanel::resizeEvent(QResizeEvent* event) {
  QBaseClient::resizeEvent(event);
  const int w = width(), h = height();
  m_comboBox->move(20, 20);
  m_btnRefresh->move(m_comboBox->width() + 31, 27);
  m_btnUpload->move(m_btnRefresh->geometry().right() + 20, 20);
  m_btnText->move(w - m_btnText->width() - 35, 23);
  m_btnMgr->move(m_btnText->x() - m_btnMgr->width() - 3, 27);
  m_loginButton->move((w - m_loginButton->width()) / 2, (h - m_loginButton->height()) / 2);
  m_prompt->move((w - m_prompt->width()) / 2, m_loginButton->y() - m_prompt->height() - 31);
  m_logo->move((w - m_logo->width()) / 2, m_prompt->y() - m_logo->height() - 31);
  m_addButton->move((w - m_addButton->width()) / 2, 215);
  m_dropHint->move((w - m_dropHint->width()) / 2, m_addButton->geometry().bottom() + 10);
  // No layout here manages the container, so it has to be given the new size by hand, with the
  // height the layout gave the card area.
  m_container->resize(w, m_itemContainer->height());
}
