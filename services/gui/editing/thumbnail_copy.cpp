#include "services/gui/editing/thumbnail_copy.h"

#include <QCoreApplication>
#include <QThread>

#include "common/json/json_document.h"
#include "common/media/thumbnail_record.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/video_container_base.h"

namespace {

// Far above any thumbnail the engine makes (80 x 80); a record beyond it is
// not one of its pictures.
constexpr int kMaxSide = 4096;

}  // namespace

QImage copyThumbnail(qint64 address) {
  if (address == 0) return QImage();
  const auto* record =
      reinterpret_cast<const Thumbnail_Record*>(static_cast<std::intptr_t>(address));
  if (!record->pixels || record->width <= 0 || record->height <= 0 || record->width > kMaxSide ||
      record->height > kMaxSide || record->bytes_per_line < record->width * 4)
    return QImage();
  // BGRA bytes are RGB32 pixels on a little-endian machine.
  const QImage view(record->pixels, record->width, record->height, record->bytes_per_line,
                    QImage::Format_RGB32);
  return view.copy();
}

ThumbnailLedger::ThumbnailLedger() {
  // The first notice may arrive on one of the engine's threads; the queued
  // hand-back runs on the UI thread.
  if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
}

ThumbnailLedger& ThumbnailLedger::instance() {
  // Lives for the process: a notice may still arrive while the workspace is
  // being torn down.
  static ThumbnailLedger* ledger = new ThumbnailLedger;
  return *ledger;
}

QImage ThumbnailLedger::take(qint64 address) {
  if (address == 0) return QImage();
  QImage picture = copyThumbnail(address);
  giveBack(address);
  return picture;
}

void ThumbnailLedger::giveBack(qint64 address) {
  if (address == 0) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.push_back(address);
  }
  schedule();
}

void ThumbnailLedger::schedule() {
  if (m_scheduled.exchange(true)) return;
  QMetaObject::invokeMethod(this, &ThumbnailLedger::releaseTaken, Qt::QueuedConnection);
}

void ThumbnailLedger::releaseTaken() {
  m_scheduled.store(false);
  std::vector<qint64> addresses;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    addresses.swap(m_pending);
  }
  videoContainerBase::releasePointers(QList<qint64>(addresses.begin(), addresses.end()));
}

std::size_t ThumbnailLedger::pending() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pending.size();
}

NoticeText NoticeText::fromClipNotice(const std::wstring& text) {
  NoticeText notice;
  notice.text = text;
  bo::common::Json_Document document;
  if (!document.parse(text) || !document.select(L"clips")) return notice;
  do {
    const qint64 address = document.item_int64(L"thumbnail_addr");
    if (address != 0 && !notice.pictures.contains(address))
      notice.pictures.insert(address, ThumbnailLedger::instance().take(address));
  } while (document.next());
  return notice;
}
