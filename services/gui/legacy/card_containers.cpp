/*
 * Holds upload cards in an uploading and a finished list and places the visible ones in wrapping
 * rows, uploading cards first. Adding, moving or clearing changes only the lists, so the caller
 * must run relayout afterwards; removing a card and resizing run it themselves with filter 0.
 * Cards are plain pointers that clear and the remove methods delete, so a pointer kept elsewhere
 * is dead after those calls. Alongside are a file deletion confined to one folder and the old
 * operation strip, whose upload button feeds its page bar.
 */
#include "services/gui/legacy/card_containers.h"

#include <filesystem>
#include <system_error>

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "services/gui/legacy/upload_cards.h"
#include "services/gui/material/material_page.h"
#include "services/gui/upload/upload_pools.h"
#include "services/gui/widgets/skin_paths.h"

namespace fs = std::filesystem;

namespace {

const char SCROLL_STYLE[] =
    "QScrollBar:vertical{width:11px;border-radius:2px;background:rgb(248, 253, "
    "255);margin-right:5px;padding-top:9px;padding-bottom:9px;}QScrollBar::handle:vertical{"
    "width:6px;background:rgb(221,221,221);border-radius:2px;}QScrollBar::handle:vertical:hover{"
    "background:rgb(136, 132, 130);}QScrollBar::sub-line:vertical{height:9px;width:11px;border-"
    "image:url(res/frame/scrollbar/up.png);subcontrol-position:top;}QScrollBar::add-line:vertical{"
    "height:9px;width:11px;border-image:url(res/frame/scrollbar/"
    "down.png);subcontrol-position:bottom;}";

// A null card or a card of another type gives an empty string, so finishedIds still has one entry
// for each finished card.
std::string siteIdOf(const UploadVideoItem* card) {
  auto* vesto = qobject_cast<const QVestoVideoItem*>(card);
  return vesto ? vesto->siteVideoId() : std::string();
}

}  // namespace

bool removeFileInside(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty()) return false;
  std::error_code error;
  // Both paths are resolved the same way, symbolic links and ".." included, so that the comparison
  // below works on real locations; the file itself need not exist yet.
  const fs::path base = fs::weakly_canonical(fs::path(folder), error);
  if (error) return false;
  const fs::path target = fs::weakly_canonical(fs::path(path), error);
  if (error) return false;
  const auto rel = target.lexically_relative(base);
  // For base /a/b, the target /a/b/c.jpg gives "c.jpg" and passes, while /a/x.jpg gives "../x.jpg"
  // and is refused. The emptiness test must come first because begin() is dereferenced.
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return false;
  // The folder itself gives "." above and passes that test; it is stopped here, as are subfolders.
  if (!fs::is_regular_file(target, error)) return false;
  return fs::remove(target, error);
}

QVideoItemsContainer::QVideoItemsContainer(QWidget* parent) : QWidget(parent) {
  setStyleSheet("QWidget{ border: 0px;}");
  m_scrollArea = new QScrollArea(this);
  m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scrollArea->verticalScrollBar()->setStyleSheet(skinSheet(SCROLL_STYLE));
  // Created without a parent because setWidget hands it to the scroll area.
  m_inner = new QWidget;
  m_scrollArea->setWidget(m_inner);
}

QVideoItemsContainer::~QVideoItemsContainer() = default;

// Null is dropped here and in the two methods below, which is why the loops over the lists use
// their cards unchecked.
void QVideoItemsContainer::prependUploading(UploadVideoItem* card) {
  if (card) m_uploading.push_front(card);
}
void QVideoItemsContainer::prependFinished(UploadVideoItem* card) {
  if (card) m_finished.push_front(card);
}
void QVideoItemsContainer::appendFinished(UploadVideoItem* card) {
  if (card) m_finished.push_back(card);
}

// A card that is not in the uploading list is ignored, so it cannot enter the finished list twice
// this way. The return right after the erase matters, since the iterator is no longer valid.
void QVideoItemsContainer::moveToFinished(UploadVideoItem* card) {
  for (auto it = m_uploading.begin(); it != m_uploading.end(); ++it) {
    if (*it == card) {
      m_uploading.erase(it);
      m_finished.push_front(card);
      return;
    }
  }
}

void QVideoItemsContainer::clear() {
  for (auto* card : m_uploading) delete card;
  for (auto* card : m_finished) delete card;
  m_uploading.clear();
  m_finished.clear();
}

UploadVideoItem* QVideoItemsContainer::findUploadingByTaskId(int64_t id) const {
  for (auto* card : m_uploading) {
    if (card->taskId() == id) return card;
  }
  return nullptr;
}

UploadVideoItem* QVideoItemsContainer::findUploadingByTaskId(int64_t id,
                                                             const std::string& siteVideoId) const {
  UploadVideoItem* card = findUploadingByTaskId(id);
  if (auto* vesto = qobject_cast<QVestoVideoItem*>(card)) {
    // An id already set is kept. The const method can change the card because constness covers the
    // list, not what its pointers refer to.
    if (vesto->siteVideoId().empty()) vesto->setSiteVideoId(siteVideoId);
  }
  return card;
}

QVestoVideoItem* QVideoItemsContainer::findFinishedById(const std::string& id) const {
  for (auto* card : m_finished) {
    auto* vesto = qobject_cast<QVestoVideoItem*>(card);
    if (vesto && vesto->siteVideoId() == id) return vesto;
  }
  return nullptr;
}

std::vector<std::string> QVideoItemsContainer::finishedIds() const {
  std::vector<std::string> ids;
  for (auto* card : m_finished) ids.push_back(siteIdOf(card));
  return ids;
}

bool QVideoItemsContainer::removeUploadingById(const std::string& id) {
  for (auto it = m_uploading.begin(); it != m_uploading.end(); ++it) {
    if (siteIdOf(*it) == id) {
      delete *it;
      m_uploading.erase(it);
      // Filter 0 brings back the view of all cards, so a caller showing a filtered page has to
      // call relayout again with its own filter.
      relayout(0);
      return true;
    }
  }
  return false;
}

bool QVideoItemsContainer::removeFinishedById(const std::string& id) {
  for (auto it = m_finished.begin(); it != m_finished.end(); ++it) {
    if (siteIdOf(*it) == id) {
      // The picture path has to be read before the card is deleted. Whether the file could be
      // removed does not matter to the card's removal.
      const std::string picture = QString::fromStdWString((*it)->picturePath()).toStdString();
      removeFileInside(asyncDownloadThumbnailPool().thumbnailFolder(), picture);
      delete *it;
      m_finished.erase(it);
      relayout(0);
      return true;
    }
  }
  return false;
}

// The state codes are read differently for the two sorts of card. A card with isVestoItem() true
// shows under filter 1 in any state, so in state 16 it appears under both 1 and 2; the other cards
// need state 11 for filter 1. An unknown filter shows no finished card.
bool QVideoItemsContainer::showsFinished(const UploadVideoItem* card, int filter) const {
  const int s = card->state();
  switch (filter) {
    case 0: return true;
    case 1: return card->isVestoItem() || s == 11;
    case 2: return card->isVestoItem() ? (s == 3 || s == 16) : (s == 16 || s == 14 || s == 15);
    default: return false;
  }
}

void QVideoItemsContainer::relayout(int filter) {
  // The row height is taken from the first finished card further down, so with none the method
  // returns before touching any card.
  if (m_finished.empty()) return;
  int x = 20, y = 10;
  const int w = width();
  auto place = [&](UploadVideoItem* card) {
    // With width 800 and cards 248 wide, x runs 20, 278, 536; the third ends at 784 and fits, and
    // the fourth would start at 794 and wraps to x 20. Rows follow each other without a vertical
    // gap.
    if (x + card->width() > w) {
      x = 20;
      y += card->height();
    }
    card->move(x, y);
    card->show();
    x += card->width() + 10;
  };
  for (auto* card : m_uploading) {
    // Uploading cards show under filter 0, and under filter 2 when their state is 3; filter 1
    // hides them.
    if (filter == 0 || (filter == 2 && card->state() == 3)) {
      place(card);
    } else {
      card->hide();
    }
  }
  for (auto* card : m_finished) {
    if (showsFinished(card, filter)) {
      place(card);
    } else {
      card->hide();
    }
  }
  // After the loops y is the top of the last row. With y 410, card height 200 and a container 500
  // high, 610 does not fit, so the inner widget becomes 710 high, leaving half a card of space at
  // the bottom.
  const int h = m_finished.front()->height();
  if (height() < y + h) {
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_inner->resize(w, y + h * 3 / 2);
  } else {
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
}

void QVideoItemsContainer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_scrollArea->resize(size());
  // The inner widget goes back to the visible size first; relayout then enlarges it when the rows
  // need more. In the other order that extra height would be lost.
  m_inner->resize(size());
  relayout(0);
}

// Judges by state alone, without the base class's exception for isVestoItem() cards. The base
// relayout reaches it through the virtual call.
bool QPaLloVideoContainer::showsFinished(const UploadVideoItem* card, int filter) const {
  const int s = card->state();
  switch (filter) {
    case 0: return true;
    case 1: return s == 11;
    case 2: return s == 16 || s == 14 || s == 15;
    default: return false;
  }
}

// Matches on the task id instead of the site id and, unlike removeFinishedById, leaves the
// thumbnail file in place.
bool QPaLloVideoContainer::removeFinishedByTaskId(int64_t id) {
  for (auto it = m_finished.begin(); it != m_finished.end(); ++it) {
    if ((*it)->taskId() == id) {
      delete *it;
      m_finished.erase(it);
      relayout(0);
      return true;
    }
  }
  return false;
}

QUploadOperationItem::QUploadOperationItem(QWidget* parent) : QWidget(parent) {
  setObjectName("QUploadOperationItem");
  resize(570, 46);
  auto* layout = new QHBoxLayout(this);
  layout->setObjectName("horizontalLayout");
  layout->setContentsMargins(11, 11, 11, 11);
  m_comboBox = new QComboBox(this);
  m_comboBox->setObjectName("comboBox");
  m_btnRefresh = new QPushButton(this);
  m_btnRefresh->setObjectName("btnRefresh");
  m_btnUpload = new QPushButton(QString::fromUtf8("新建上传"), this);
  m_btnUpload->setObjectName("btnUpload");
  auto* widget = new QWidget(this);
  widget->setObjectName("widget");
  auto* inner = new QHBoxLayout(widget);
  inner->setObjectName("horizontalLayout_2");
  // Added empty to hold the place; the page bar is put into it once the rest of the strip stands.
  auto* pageLayout = new QHBoxLayout;
  pageLayout->setObjectName("pageCtrlLayout");
  inner->addLayout(pageLayout);
  auto* button3 = new QPushButton(this);
  button3->setObjectName("pushButton_3");
  m_btnMgr = new QPushButton(QString::fromUtf8("管理Vesto视频"), this);
  m_btnMgr->setObjectName("btnMgr");
  layout->addWidget(m_comboBox);
  layout->addWidget(m_btnRefresh);
  layout->addWidget(m_btnUpload);
  layout->addWidget(widget);
  layout->addWidget(button3);
  layout->addWidget(m_btnMgr);
  m_page = new MaterialPage(widget, false);
  pageLayout->addWidget(m_page);
  connect(m_btnUpload, &QPushButton::clicked, this, &QUploadOperationItem::slotAddVideo);
}

void QUploadOperationItem::slotAddVideo() { m_page->recv_page_count(5, 0, true); }

QUploadVideoContainer::QUploadVideoContainer(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* strip = new QUploadOperationItem(this);
  strip->setMaximumSize(2046, 100);
  layout->addWidget(strip);
  // An empty widget that can take the height left over by the strip's limit of 100 pixels.
  layout->addWidget(new QWidget(this));
}
