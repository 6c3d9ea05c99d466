#pragma once
// The first-site video edit dialog, in one of two modes fixed at
// construction:
// - new uploads (1): the rows of the add dialog (one, or several checked
//   rows edited at once); "开始上传" sends every video as one
//   "upload.addupload" command;
// - uploaded video (0): one published video; "完成" saves title, tags,
//   description, copyright and privacy with the open API's update request,
//   whose answer comes back on the UI thread (closes on success, "更新失败!"
//   otherwise).
// Keys never close it. UI thread only.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "services/gui/upload/qupload_dlg_base.h"
#include "services/gui/upload/upload_helpers.h"
#include "services/gui/upload/vesto_open_api.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QNewUploadMode;
class QNewUploadTableview;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QWidget;

// One video of the dialog.
struct EditVideoItem {
  QString path;  // ties the item to its table row (tool tip of column 2)
  QString title;
  QString tags;
  CategoryEntry category;
  int categoryIndex = 0;
  QString description;
  QString album;
  QString share;
  QString sync;
  QString copyright;
  QString public_;
  QString password;
  int error = 0;  // 1 title, 2 tags
  QString errorText;
};

class edituploadvideo : public QUploadDlgBase, public uploadAssistor {
  Q_OBJECT
 public:
  enum Mode { UploadedVideo = 0, NewUploads = 1 };
  static constexpr int MAX_FILES = 30;

  edituploadvideo(QWidget* parent, const std::string& token, int mode);
  ~edituploadvideo() override;

  void setToken(const std::string& token) { m_token = token; }
  void setShareAllowed(bool allowed) { m_shareAllowed = allowed; }
  void setSyncAllowed(bool allowed) { m_syncAllowed = allowed; }
  void restoreCheckStates();
  void setAddRows(int editRow, const std::vector<AddUploadRow>& rows);
  void setUploadedVideo(const ARO::oa_videos_show& video);
  void resetDialog();

  // 0 no error; 1 more than 10 tags; 2 a tag over 20 characters; 3 a tag
  // with characters a tag may not hold.
  static int checkTags(const QString& text);
  static bool isInvalidTag(const QString& tag);

  int mode() const { return m_mode; }
  int currentRow() const { return m_currentRow; }
  const std::vector<EditVideoItem>& items() const { return m_items; }
  const std::vector<CategoryEntry>& categories() const { return m_categories; }
  const std::map<std::string, std::string>& albums() const { return m_albums; }
  QString countText() const;
  QNewUploadTableview* table() const { return m_view; }
  QNewUploadMode* model() const { return m_model; }
  QLineEdit* titleEdit() const { return m_editTitle; }
  QLineEdit* tagEdit() const { return m_editTag; }
  QLineEdit* passwordEdit() const { return m_editPwd; }
  QTextEdit* descriptionEdit() const { return m_editDescription; }
  QComboBox* albumCombo() const { return m_albumCombo; }
  QRadioButton* radio(int id) const;
  QAbstractButton* categoryButton(int id) const;
  QWidget* usedTagsPanel() const { return m_usedTags; }
  const ARO::oa_videos_update_request& updateRequest() const { return m_update; }

 public slots:
  void slotClickedCategory(int id);
  void slotClickTagsBtn(QAbstractButton* button);
  void slotClickRadioBtns(int id);
  void slotAddVideos();
  void slotDescriptionChanged();
  void slotTitleChanged();
  void slotTagChanged();
  void slotClickUpload();
  void slotComboboxChanged(int index);
  void slotPasswordChanged();
  void slotTableViewOperation(const QModelIndex& index, int kind) override;
  // Row reaction of a click (also what the table's release reports call).
  void selectRow(int row);
  void buildTagButtons(const std::vector<std::string>& tags);
  void fillPlaylists(const std::vector<ARO::oa_playlist_item>& albums);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void setupUi();
  void setupTable();
  void loadCategories();
  void requestUsedTags();
  void requestAlbums();
  void updateVideoCount();
  void deleteRow(int row);
  EditVideoItem* itemOf(const QString& path);
  std::vector<EditVideoItem*> selectedItems();
  void setErrorMark(int row, const QString& text);
  void clearErrorMark(int row);
  int rowOfPath(const QString& path) const;
  QString validateItems();
  void appendRow(const QString& path, const QString& title, bool elide, bool checked,
                 const QString& errorText, const QString& sizeText, bool errorInText);
  void warn(const QString& text);

  QNewUploadMode* m_model = nullptr;
  QNewUploadTableview* m_view = nullptr;
  QButtonGroup* m_categoryGroup = nullptr;
  QButtonGroup* m_tagGroup = nullptr;
  int m_currentRow = -1;
  std::vector<CategoryEntry> m_categories;
  std::vector<EditVideoItem> m_items;
  std::map<std::string, std::string> m_albums;
  std::set<QString> m_paths;
  std::string m_token;
  bool m_shareAllowed = false;
  bool m_syncAllowed = false;
  bool m_keepsPassword = false;
  int m_mode;
  ARO::oa_videos_update_request m_update;

  QPushButton* m_addMore = nullptr;
  QLabel* m_count = nullptr;
  QLabel* m_countTips = nullptr;
  QLineEdit* m_editTitle = nullptr;
  QWidget* m_categoryPanel = nullptr;
  QWidget* m_videoTypePanel = nullptr;
  QLineEdit* m_editTag = nullptr;
  QWidget* m_usedTags = nullptr;
  QWidget* m_playListRow = nullptr;
  QComboBox* m_albumCombo = nullptr;
  QTextEdit* m_editDescription = nullptr;
  QWidget* m_shareRow = nullptr;
  QWidget* m_copyrightRow = nullptr;
  QWidget* m_privateRow = nullptr;
  QWidget* m_syncRow = nullptr;
  QWidget* m_rightMain = nullptr;
  QLineEdit* m_editPwd = nullptr;
  std::map<int, QRadioButton*> m_radios;
};
