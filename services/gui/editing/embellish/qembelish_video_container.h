#pragma once
// The embellish screen's strip area (feature 2): one video, and a theme's
// opening and closing clips when the engine reports them, shown by the
// embellish strip panel; the tool buttons for the three cells and the voice
// track, the record button, the change-tab button, saving and the help page.
// Notices arrive on any thread: their pictures are copied (and handed back
// to the engine at once) and the text is posted; the strip is touched only
// on the UI thread.

#include <QLabel>
#include <QPushButton>

#include "services/gui/editing/qcontainer.h"

class QEmbelishVideoPanel;
struct ThumbnailDelivery;

class QEmbelishVideoContainer : public QEditVideoContainer {
  Q_OBJECT
 public:
  explicit QEmbelishVideoContainer(QWidget* parent);
  ~QEmbelishVideoContainer() override;

  void createPanel() override;
  void resetContent() override;
  void handleHostMessage(void* p1, void* reply, const char* name, const wchar_t* payload) override;
  int featureType() const override { return 2; }
  void onContainerCmd(GuiCmd cmd, void* data) override;
  bool holdsMaterial() const override { return hasVideo(); }
  bool panelHoldsMaterial() const override { return hasVideo(); }
  void openHelp() override;
  void contextOperation(int kind) override;
  void zoomMoved(double scale) override;
  void selectAll() override;
  void changeTab() override;
  void applyButtonState(int selection) override;
  void voiceEntry() override;
  void saveVideo() override;
  void saveVideoClips() override;
  void clearContent() override;
  void clearMaterial() override { resetContent(); }
  bool addChosenFile(const QString& path) override { return addFile(path); }
  bool addFiles(const QStringList& paths) override;
  bool isBusy() const override;
  void noticeText(const NoticeText& notice) override;

  bool hasVideo() const;
  // A video opened into the screen from outside.
  bool openVideoFile(const QString& file);
  QEmbelishVideoPanel* embellishPanel() const;
  QPushButton* recordButton() { return &m_recordButton; }
  QLabel* leftLabel() { return &m_leftLabel; }

 public slots:
  void responseRecord();

 protected:
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void thumbnailStep(const ThumbnailDelivery& delivery);
  void emitTotal();
  void playFromStart();
  void emitPreview(qint64 start, qint64 end, int flag);
  void emitPlay(int mode);
  void hideStartPage();
  QString defaultSaveName() const;
  void emitSave(GuiCmd cmd);

  QLabel m_leftLabel;
  QPushButton m_recordButton;
};
