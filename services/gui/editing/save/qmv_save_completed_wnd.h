#pragma once
// The window shown after every successful save: back to editing, upload
// (to either site), make another work, open the file's folder, or take the
// saved file into another editing feature. Each choice goes to the editing
// client as a GuiCmd through notifyClientOperation; the window keeps a copy
// of the last save's record. UI thread only.
//
//   window.setFeature(feature);
//   window.setSavedWork(*saved);
//   window.exec();

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "services/gui/editing/gui_cmd.h"
#include "services/gui/editing/save_params.h"

// A plain widget that style sheets can colour.
class QPaintWidget : public QWidget {
  Q_OBJECT
 public:
  explicit QPaintWidget(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class QMvSaveCompletedWnd : public QDialog {
  Q_OBJECT
 public:
  explicit QMvSaveCompletedWnd(QWidget* parent = nullptr);

  void setFeature(int feature);
  void setSavedWork(const SaveCompletedParam& param);

  int feature() const { return m_feature; }
  const SaveCompletedParam& saved() const { return m_saved; }
  int reuseCommand() const { return m_reuseCommand; }

  QPushButton* editAgainButton() const { return m_btnEditAgain; }
  QPushButton* uploadButton() const { return m_btnUpload; }
  QPushButton* firstSiteButton() const { return m_btnOpenVesTo; }
  QPushButton* makeAgainButton() const { return m_btnDoAgain; }
  QPushButton* openFolderButton() const { return m_btnOpenFolder; }
  QPushButton* reuseButton() const { return m_btnFreedom; }
  QPushButton* secondReuseButton() const { return m_btnFreedom2; }

 signals:
  void notifyClientOperation(GuiCmd cmd, void* data);

 public slots:
  void clickEdit();
  void clickUpload();
  void clickOpenVesTo();
  void clickMakeAgain();
  void clickOpenFolder();
  void clickFreedom();
  void clickFreedom2();
  void response_close();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void countClick(int f1, int f2, int f4, int f5);
  void hideReuseWhenSeveral();

  QPaintWidget* m_top;
  QPaintWidget* m_bottom;
  QPushButton* m_btnClose;
  QPushButton* m_banner;
  QPushButton* m_btnEditAgain;
  QPushButton* m_btnUpload;
  QPushButton* m_btnOpenVesTo;
  QPushButton* m_btnDoAgain;
  QPushButton* m_btnOpenFolder;
  QPushButton* m_btnFreedom;
  QPushButton* m_btnFreedom2;
  QLabel* m_share;
  QLabel* m_or;
  SaveCompletedParam m_saved;
  int m_feature = 0;
  int m_reuseCommand = -1;
  // The path GuiCmd 30 carries; lives as long as the window.
  QString m_folderPath;
};
