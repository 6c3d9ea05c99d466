#pragma once
// What the two site pages of the works manager share: the base page with
// the operations the works manager calls and the reaction to login states,
// and the upload table (sixteen fixed columns, hidden by table type) with
// its page-number bar.
//
// Column contents and roles (UploadTableRole in upload_table_kit.h):
//   0 check mark (UserRole)        8 picture quality (always hidden)
//   1 state key (UserRole + 1)     9, 10, 11 plays, comments, shares
//   2 name                         12 interaction (always hidden)
//   3 size, bytes in UserRole + 6  13 play link (UserRole + 4), play button
//   4 progress text (UserRole)     14 delete button
//   5 uploading: speed, or what keeps the task (速度/状态); failed: why
//     (失败原因)                    15 task or video id (always hidden)
//   6 publish time, 7 duration (seconds in UserRole + 6)
//
// The router's thread only calls handleMessage, which copies what it needs
// of the login record and posts the rest; everything else is UI thread.

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "services/gui/upload/upload_table_kit.h"

class MaterialPage;
class QLabel;
class UploadRowIndex;
class QUploadingTableView;
class QTableViewWithPageNumber;

// What the pages keep of the user record: copied on the router's thread
// while the broadcast is handled, never read from the record later.
struct LoginSnapshot {
  int login_state = 0;
  std::string user_name;
  std::string user_id;
  std::string access_token;
  std::string plid;
  int is_share = 0;
  int is_verified = 0;
};

// The last login record a page received (none before the first login
// state); any thread.
std::optional<LoginSnapshot> loginRecord();
void setLoginRecord(const LoginSnapshot& record);
// Forgets the record (tests).
void resetLoginRecord();
// The remembered record's access token; empty without a record.
std::string loginUserText();

// Table types.
enum UploadTableType : int {
  VesToUploadedTable = 0,
  VesToUploadingTable = 1,
  VesToFailedTable = 2,
  PaLloUploadedTable = 3,
  PaLloUploadingTable = 4,
  PaLloFailedTable = 5,
};

// Extra roles of the upload pages.
enum UploadPageRole : int {
  UploadRoleProgress = Qt::UserRole,        // column 4: progress text
  UploadRoleFailedTask = Qt::UserRole + 2,  // column 15 of a failed table: a task, not a video
  UploadRolePlayLink = Qt::UserRole + 4,    // column 13: the video's address
};

constexpr int UPLOAD_TABLE_COLUMNS = 16;
// The 速度/状态 column of the uploading tables and the 失败原因 column of
// the failed ones.
constexpr int REASON_COLUMN_WIDTH = 150;

class QUploadPanelBase : public QWidget {
  Q_OBJECT
 public:
  explicit QUploadPanelBase(QWidget* parent = nullptr);

  virtual void createTables() {}
  // A host message for the page; router's thread. Code 0 (login state)
  // keeps a copy of the record and posts the login reaction.
  virtual void handleMessage(int code, void* buffer, void* name, void* payload, bool* handled);
  virtual void deleteSelected() {}
  virtual void chooseFiles() {}
  virtual bool uploadLocalFile(const std::wstring& path);
  virtual void uploadDroppedFiles(const QStringList&) {}
  virtual void uploadFileList(const QStringList&) {}
  virtual void selectPage(int) {}
  virtual void setLoginInfo(const LoginSnapshot&) {}
  virtual void clearTables();
  virtual void clearUploadedTable() {}
  virtual bool handleCommand(int) { return true; }
  virtual void gotoPage(int) {}

  // First table (uploading), second (uploaded), third (failed); null until
  // createTables.
  QTableViewWithPageNumber* uploadingTable() const { return m_tables[0]; }
  QTableViewWithPageNumber* uploadedTable() const { return m_tables[1]; }
  QTableViewWithPageNumber* failedTable() const { return m_tables[2]; }
  QTableViewWithPageNumber* currentTable() const { return m_current; }

 signals:
  // The tasks that run or wait now (neither failed nor paused), for the
  // navigation bar's count.
  void notify_uploading_count(int count);

 public slots:
  // The page bar's page, counted from 0.
  void slotPageClicked(int page);
  // The hovered row's delete and play buttons.
  virtual void slotClickDeleteBtn() {}
  virtual void slotPlay() {}
  virtual void slotUploadingListOperation(const QModelIndex&, int) {}

 protected:
  // For the row under the mouse (index; invalid for none): hides the row
  // buttons of every row of the current table, then shows the row's play
  // and delete buttons (made on first use) when it holds a published video
  // ("normal" or "limited"). The row, or -1.
  int showRowButtons(const QModelIndex& index);

  // Builds the three tables of the types (uploading, uploaded, failed),
  // painted with state icons, in this order; the uploading one is current.
  // Each table's mouse reports go to slotUploadingListOperation.
  void buildTables(int uploadingType, int uploadedType, int failedType);
  // Shows table, hides the others and makes it current.
  void showOnly(QTableViewWithPageNumber* table);
  // Tells the navigation bar how many rows of the uploading table run or
  // wait, once the rows changed: counted once a turn of the event loop,
  // however many rows changed in it.
  void updateNavigationCount();
  // The uploading table's rows whose task runs or waits.
  int activeTaskRows() const;

  QVBoxLayout* m_layout;
  QTableViewWithPageNumber* m_tables[3] = {nullptr, nullptr, nullptr};
  QTableViewWithPageNumber* m_current = nullptr;

 private:
  bool m_countDue = false;
};

// The login reaction a page posts to the UI thread: states 1 and 2 load
// the page and restore the works manager's page, handing over the files
// that wait for an upload; state 3 empties it, shows the not-logged-in
// prompt and drops those files; other states change nothing.
struct WorksManagerLoginCall {
  QPointer<QUploadPanelBase> page;
  LoginSnapshot login;
  void operator()() const;
};

class QUploadingTableView : public QNewUploadTableview {
  Q_OBJECT
 public:
  QUploadingTableView(QWidget* parent, int type);

  // A fresh model and header with the type's columns.
  void setupTable();
  virtual void sortOrCheckAll(int section);

  struct CheckedRow {
    int row = 0;
    std::string id;         // column 15
    std::string state_key;  // column 1's state key
  };
  std::vector<CheckedRow> checkedRows() const;
  // The first row whose column 15 reads id; -1 when none.
  int findRowById(const QString& id) const;

  int type() const { return m_type; }
  QNewUploadMode* uploadModel() const { return m_model; }
  QCheckHeaderView* checkHeader() const { return m_header; }
  // Header texts and widths of the sixteen columns in a table of the type.
  static QString columnTitle(int type, int column);
  static int defaultColumnWidth(int type, int column);
  // The columns a table of the type hides.
  static QList<int> hiddenColumns(int type);

 public slots:
  void slotHeadSectionClicked(int section);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QNewUploadMode* m_model = nullptr;
  QCheckHeaderView* m_header = nullptr;
  UploadRowIndex* m_rowIndex = nullptr;
  int m_type;
};

class QTableViewWithPageNumber : public QWidget {
  Q_OBJECT
 public:
  QTableViewWithPageNumber(QUploadPanelBase* owner, int type);

  // The bar shows from two pages on. The table is filled: a notice goes.
  void setPageCount(int count, int current);
  // Empties the table (a fresh model) and hides the page bar and the notice.
  void clearTable();
  // A line above the table telling why it stays empty (a list the site did
  // not give); it stays until the table is filled or emptied again.
  void showNotice(const QString& text);

  QUploadingTableView* table() const { return m_table; }
  MaterialPage* pageBar() const { return m_pageBar; }
  QLabel* notice() const { return m_notice; }
  QStandardItemModel* model() const;
  int rowCount() const;

 private:
  QVBoxLayout* m_layout;
  QLabel* m_notice;
  QUploadingTableView* m_table;
  MaterialPage* m_pageBar;
};

// Whether a row with the state key may be deleted on the page's current
// table: always on the failed table, on the uploaded table unless the
// video is being encoded or checked, on the uploading table always.
bool isRowDeletable(const QUploadPanelBase* page, const QString& key);

// Small pieces both pages use.
namespace upload_page {
// A text cell, left-aligned and vertically centred unless told otherwise.
QStandardItem* textCell(const QString& text, int alignment = Qt::AlignLeft | Qt::AlignVCenter);
// A cell that sorts by value (UploadRoleSortValue).
QStandardItem* numberCell(const QString& text, qint64 value);
// The cell at (row, column), an empty text cell made when there is none.
QStandardItem* cellAt(QStandardItemModel* model, int row, int column);
// A row of empty cells, unchecked.
QList<QStandardItem*> emptyRow();
// The decimal number of text, or nothing when it is not one.
std::optional<int64_t> decimalId(const std::string& text);
// The wide text of a notification buffer (a Memory_Buffer), up to its
// first NUL; empty for none.
std::wstring wideBufferText(const void* buffer);
// The narrow text of a notification buffer, up to its first NUL.
std::string narrowBufferText(const void* buffer);
// Opens a video's address in the browser when it is an http or https one.
bool openVideoLink(const QString& link);
}  // namespace upload_page
