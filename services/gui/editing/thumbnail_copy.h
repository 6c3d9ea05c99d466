#pragma once
// Thumbnails arrive from the multimedia engine by address ("thumbnail_addr",
// a Thumbnail_Record the engine owns). The window layer copies a picture the
// moment it receives its address and hands the address back right away, so
// no widget ever draws from the engine's memory and nothing depends on how
// long the engine keeps a picture.
//
//   QImage picture = ThumbnailLedger::instance().take(address);  // any thread
//
// take() copies and notes the address; the ledger hands every noted address
// back with one "multimedia.release_pointer" from the UI thread's event loop
// (never from inside the notice that brought it, which may run on one of the
// engine's threads or nested in one of its requests).

#include <atomic>
#include <mutex>
#include <vector>

#include <QImage>
#include <QObject>

// A deep copy of the record's pixels as an RGB32 picture; a null picture for
// address 0 or a record whose size or line length is implausible.
QImage copyThumbnail(qint64 address);

class ThumbnailLedger : public QObject {
  Q_OBJECT
 public:
  static ThumbnailLedger& instance();

  // Copies the picture and notes the address (0 is not noted).
  QImage take(qint64 address);
  // Notes an address that comes back without being copied.
  void giveBack(qint64 address);
  // Hands every noted address back now (UI thread).
  void releaseTaken();
  std::size_t pending() const;

 private:
  ThumbnailLedger();
  void schedule();

  mutable std::mutex m_lock;
  std::vector<qint64> m_pending;
  std::atomic<bool> m_scheduled{false};
};
