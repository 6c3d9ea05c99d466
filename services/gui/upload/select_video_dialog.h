#pragma once
// The second-site upload form: one local video, a title, one category from
// a row of tag buttons and a privacy mode (public, or access by password).
// The form checks the input, shows a problem in a bubble beside the field,
// and hands the task to the second-site upload service with one
// "upload_pl.add"; it does not follow the task afterwards. notifyDialogHelp
// tells its host to close it (1 sent, 0 quit). UI thread only.
//
//   auto* form = new SelectVideoDialog(page);
//   form->setVideoFile(path, 0, L"", 0);
//   QDialogUIParent frame(page, form);   // closes on notifyDialogHelp

#include <map>
#include <string>

#include <QDialog>
#include <QPushButton>
#include <QStringList>

class BubbleWarningWidget;
class CustomizeLineEdit;
class QButtonGroup;
class QCheckBox;
class QLabel;

// A category button: re-emits its click with the category id.
class QTagPlButton : public QPushButton {
  Q_OBJECT
 public:
  QTagPlButton(const QString& text, QWidget* parent, int id);
  int id() const { return m_id; }

 signals:
  void clicked(int id);

 private slots:
  void slotClicked();

 private:
  int m_id;
};

class SelectVideoDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int AREA_WIDTH = 469;
  static constexpr int ROW_HEIGHT = 30;
  static constexpr int BUTTON_GAP = 14;
  static constexpr long long MAX_BYTES = 10LL << 30;  // refused from here on

  explicit SelectVideoDialog(QWidget* parent = nullptr);
  ~SelectVideoDialog() override;

  // The form the floating upload window shows; made on first use over parent.
  static SelectVideoDialog* instance(QWidget* parent);

  // Fills the form for one file; an empty path only empties the fields.
  void setVideoFile(const std::wstring& path, int worksFileId, const std::wstring& fileUuid,
                    int worksType);

  // The fixed categories used when the service gives none.
  static std::map<int, QString> defaultCategories();
  const std::map<int, QString>& categories() const { return m_categories; }
  int selectedCategory() const { return m_selectedCategory; }
  QTagPlButton* categoryButton(int id) const;
  QWidget* categoryArea() const { return m_categoryArea; }
  // Positions of buttons of these widths in the category area (the flow
  // rule) and the number of rows.
  static std::vector<QPoint> flowButtons(const std::vector<int>& widths, int* rows);

  QString pathText() const;
  QString titleText() const;
  bool uploadEnabled() const;
  bool bubbleVisible() const;
  QString bubbleText() const;
  const QStringList& filePaths() const { return m_filePaths; }
  int worksType() const { return m_worksType; }
  std::wstring fileUuid() const { return m_fileUuid; }

  // The widgets a test drives.
  CustomizeLineEdit* titleEdit() const { return m_editTitle; }
  CustomizeLineEdit* passwordEdit() const { return m_editPassword; }
  QPushButton* publicButton() const { return m_btnPublic; }
  QPushButton* passwordButton() const { return m_btnPassword; }
  QPushButton* uploadButton() const { return m_btnUpload; }

  // The service requests the form carries.
  bool checkExistUpload(const QString& path);
  std::wstring getBindThird();
  std::wstring getUserId();

 signals:
  void notifyDialogHelp(int result);

 public slots:
  void select_video();
  void slotClickVideoType(int id);
  void password_changed();
  void upload_video();
  void quit();
  void click_checkbox_sinaweibo();
  void click_checkbox_qqweibo();
  void click_checkbox_qzone();
  void click_bind_cancel(int);
  void click_bind_link(int);
  void hover_label_bind(int);
  void edit_text_changed(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setupUi();
  void initForm();
  void loadCategories();
  void loadDefaultCategories();
  void buildCategoryButtons();
  void showBubble(QWidget* anchor, const QString& text, const QString& sheet = QString(),
                  int dy = 0);
  void lookupOldWorks(const QString& path);
  void applyBindState(const std::wstring& text);
  void clickShare(QCheckBox* box, int bind, int& share, const char* tip);

  std::map<int, QString> m_categories;
  QStringList m_filePaths;
  int m_selectedCategory = 1;
  int m_captionWidth = 32;
  int m_captionHeight = 16;
  int m_shareSina = 0, m_shareQqWeibo = 0, m_shareQzone = 0;
  int m_bindSina = 0, m_bindQqWeibo = 0, m_bindQzone = 0;
  int m_worksFileId = 0;
  std::wstring m_fileUuid;
  int m_worksType = 0;
  BubbleWarningWidget* m_bubble = nullptr;
  QLabel* m_bindTip = nullptr;
  QLabel* m_passwordTip = nullptr;

  QLabel* m_labelVideo = nullptr;
  CustomizeLineEdit* m_editPath = nullptr;
  QPushButton* m_btnSelect = nullptr;
  QLabel* m_labelTitle = nullptr;
  CustomizeLineEdit* m_editTitle = nullptr;
  QLabel* m_labelChannel = nullptr;
  QLabel* m_labelPrivate = nullptr;
  QPushButton* m_btnPublic = nullptr;
  QPushButton* m_btnPassword = nullptr;
  CustomizeLineEdit* m_editPassword = nullptr;
  QLabel* m_labelShare = nullptr;
  QCheckBox* m_checkSina = nullptr;
  QCheckBox* m_checkQqWeibo = nullptr;
  QCheckBox* m_checkQzone = nullptr;
  QPushButton* m_btnUpload = nullptr;
  QPushButton* m_btnQuit = nullptr;
  QButtonGroup* m_categoryGroup = nullptr;
  QWidget* m_categoryArea = nullptr;
};
