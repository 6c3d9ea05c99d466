#pragma once
// The first-site add dialog: up to 30 local videos in a table with their
// size and an error mark for files over 10 GiB; "一键上传" sends them all as
// one "upload.addupload" command, the row's edit button or "批量编辑" close
// it asking the caller to open the video edit dialog for them first. Modal;
// at most one exists at a time (isOpen). UI thread only.
//
//   QVsUploadAddDialog dialog(page);
//   dialog.addVideos(paths);
//   if (dialog.exec() == 1 && dialog.resultMode() == 0) showResults(dialog.uploadResults());

#include <set>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "services/gui/upload/qupload_dlg_base.h"
#include "services/gui/upload/upload_helpers.h"

class QCheckHeaderView;
class QHBoxLayout;
class QLabel;
class QNewUploadMode;
class QNewUploadTableview;
class QPushButton;
class QTableView;
class QTimer;
class QVBoxLayout;

// The buttons shown on the hovered row.
class QUploadAddingRowOperaiton : public QWidget {
  Q_OBJECT
 public:
  explicit QUploadAddingRowOperaiton(QWidget* parent = nullptr);
  QPushButton* editButton() const { return m_edit; }
  QPushButton* deleteButton() const { return m_delete; }

 private:
  QPushButton* m_edit;
  QPushButton* m_delete;
};

class QVsUploadAddDialog : public QUploadDlgBase, public uploadAssistor {
  Q_OBJECT
 public:
  static constexpr int MAX_FILES = 30;
  static constexpr unsigned long long MAX_BYTES = 10ULL << 30;  // larger ones are refused

  explicit QVsUploadAddDialog(QWidget* parent = nullptr);
  ~QVsUploadAddDialog() override;

  // True while a dialog exists.
  static bool isOpen();

  void addVideos(const QStringList& paths);
  std::vector<AddUploadRow> resultList() const { return m_rows; }
  int editRow() const { return m_editRow; }
  int resultMode() const { return m_resultMode; }
  int hoverRow() const { return m_hoverRow; }

  QNewUploadTableview* table() const { return m_view; }
  QNewUploadMode* model() const { return m_model; }
  QString countText() const;
  QUploadAddingRowOperaiton* rowOperation(int row) const;

 public slots:
  void slotAddVideo();
  void slotUpload();
  void slotHeadSectionClicked(int section);
  void slotDeleteVideo();
  void slotEditCurrentRow();
  void slotMultiEdit();
  void slotShowCheckTimer();
  void slotTableViewOperation(const QModelIndex& index, int kind) override;

 private:
  void updateVideoCount();
  void clearLists();
  void warn(const char* text);

  QVBoxLayout* m_layout = nullptr;
  QLabel* m_count = nullptr;
  QLabel* m_countTips = nullptr;
  QPushButton* m_addMore = nullptr;
  QTableView* m_panel = nullptr;
  QNewUploadMode* m_model = nullptr;
  QNewUploadTableview* m_view = nullptr;
  QCheckHeaderView* m_header = nullptr;
  QTimer* m_cleanUp = nullptr;
  int m_hoverRow = -1;
  int m_editRow = -1;
  int m_resultMode = 0;
  std::set<QString> m_paths;
  std::vector<AddUploadRow> m_rows;
};
