#pragma once
// One tile of the material grid: the logo, the name, whether the material
// is downloaded or downloading, and a corner mark for materials that need
// a login or a subscription to their author. A click on a tile that is not
// downloaded checks those needs and hands a download job to the data
// centre. UI thread only.

#include <string>

#include <QPixmap>
#include <QWidget>

class CustomizeLabel;
class QCustomizePushButton;
class PictureLoad;
class QLabel;
class QMovie;
struct EffectInfo;

class MaterialItem : public QWidget {
  Q_OBJECT
 public:
  explicit MaterialItem(QWidget* parent = nullptr);
  ~MaterialItem() override;

  void set_category(int type, const std::wstring& id, const std::wstring& name);
  // Shows the record as it is now; null detaches the tile.
  void show_item(EffectInfo* record);

  EffectInfo* record() const { return m_record; }
  bool isLoading() const { return m_loading; }
  bool isHovered() const { return m_hover; }
  int effectType() const { return m_type; }
  CustomizeLabel* logoLabel() const { return m_logo; }
  CustomizeLabel* nameLabel() const { return m_name; }
  CustomizeLabel* cornerMark() const { return m_corner; }
  CustomizeLabel* downloadedMark() const { return m_downloaded; }
  QLabel* loadingLabel() const { return m_loadingLabel; }
  QCustomizePushButton* downloadButton() const { return m_download; }
  // The picture the corner mark shows ("" while it shows none).
  const QString& cornerPicture() const { return m_cornerPicture; }

 signals:
  // The logo of the record shown is in (decoded off the UI thread).
  void logoShown();
  void notify_open_login_wnd();
  void notify_open_login_wnd(QWidget* tile);
  void notify_subscribe_wnd(void* record, bool& ok);

 public slots:
  void click_download(bool checked);
  void hover_item(bool on);
  void open_login_wnd();

 private:
  void showLogo(const QString& path);
  void startDownload();
  void showLoading();

  EffectInfo* m_record = nullptr;
  int m_type = 0;
  std::wstring m_categoryId;
  std::wstring m_categoryName;
  bool m_hover = false;
  bool m_loading = false;
  QMovie* m_movie = nullptr;
  QPixmap m_defaultImage;
  PictureLoad* m_logoLoad = nullptr;  // a child; null when none runs
  QString m_cornerPicture;

  CustomizeLabel* m_logo;
  CustomizeLabel* m_name;
  CustomizeLabel* m_corner;
  CustomizeLabel* m_downloaded;
  QLabel* m_loadingLabel;
  QCustomizePushButton* m_download;
};
