#pragma once
// Imports, once, the works of the older catalogues into the works database:
// the list files "<table>.cfg" of kinds 1 to 4 in the "saved" folder, and,
// when there is none of them, the oldest list files "<table>" and the save
// folders of the making features (their ".mp4" and ".flv" files).
//
// Everything is gathered first (with a duration request per found file) and
// then written in one transaction, which also marks the database as
// imported; so an import cut short (stopped, killed, failed) writes nothing
// and runs again at the next start. A list file is deleted only after it
// was read whole and its works are committed; otherwise it stays. A file
// already stored for its kind is not added twice.

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "services/gui/works/db/works_info.h"

class WorksLoadOldthread : public QThread {
  Q_OBJECT

 public:
  // The pause before the end is reported.
  static constexpr std::chrono::milliseconds k_settle_time{500};

  explicit WorksLoadOldthread(QObject* parent = nullptr);
  // Stops a run and waits for it.
  ~WorksLoadOldthread() override;

  // Asks the run to end soon; nothing of an unfinished import is written.
  // The object stays stopped (a run never clears the flag, so a stop asked
  // just before the run begins is not lost).
  void stop();
  bool stopped() const { return stop_.load(); }
  void setSettleTime(std::chrono::milliseconds time) { settle_ = time; }

  // The whole import on the calling thread; true when it was committed.
  bool importOldWorks();

  // Gathers the works of the kind's list file; whether there was one.
  bool load_old_workscfg(int kind);
  // Gathers the works of the kind's oldest list file and save folder;
  // false when stopped, or when the kind has a list file.
  bool load_old_works(int kind);
  // Writes everything gathered in one transaction and deletes the list
  // files read whole; true when committed.
  bool save_works_data();

  // What is gathered for a kind, for the tests.
  const std::vector<WorksInfo>& gathered(int kind) const;

 signals:
  void notifythreadresult();

 protected:
  void run() override;

 private:
  struct Gathered {
    std::vector<WorksInfo> works;
    // Files named by the kind's lists; the save folder adds no other row
    // for them.
    std::set<std::wstring> listed;
    // The list file to delete once its works are committed.
    std::wstring list_file;
    bool list_whole = false;
  };

  // Reads a list file into the kind's works; false when it cannot be
  // read, or when stopped. whole tells whether every part of it was
  // understood.
  bool read_list(int kind, const std::wstring& file, bool* whole);
  bool read_save_folder(int kind, const std::wstring& folder);
  Gathered& of(int kind);

  std::atomic<bool> stop_{false};
  std::chrono::milliseconds settle_ = k_settle_time;
  std::mutex settle_lock_;
  std::condition_variable settle_wake_;
  Gathered gathered_[4];
};
