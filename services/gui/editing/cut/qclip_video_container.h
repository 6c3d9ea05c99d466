#pragma once
// The cut screen (feature 3): one video as a strip of clip cells that the
// user splits at the play position, selects, deletes and saves. The engine
// owns the clips; notices arrive on any thread and are parsed, their
// pictures copied, and posted; cells are touched only on the UI thread.

#include "services/gui/editing/qcontainer.h"

class QClipVideoPanel;
class QCustomizeLabel;
class QCustomizePushButton;
class QCutButton;
class QEffectPanelContainerWrapper;
struct ThumbnailDelivery;

class QClipVideoContainer : public QEditVideoContainer {
  Q_OBJECT
 public:
  explicit QClipVideoContainer(QWidget* parent) : QClipVideoContainer(parent, true) {}
  ~QClipVideoContainer() override;

  void createPanel() override;
  void responsePanelOperation(panelOperation operation, QOperationEventParam param) override;
  void resetContent() override;
  void handleHostMessage(void* p1, void* reply, const char* name, const wchar_t* payload) override;
  int featureType() const override { return 3; }
  void onContainerCmd(GuiCmd cmd, void* data) override;
  void openHelp() override;
  void contextOperation(int) override {}
  void saveVideo() override { videoSave(); }
  void clearMaterial() override { videoDelete(); }
  bool addChosenFile(const QString& path) override;
  bool holdsMaterial() const override;
  bool panelHoldsMaterial() const override { return holdsMaterial(); }
  void noticeText(const NoticeText& notice) override;
  bool addFiles(const QStringList& paths) override;

  virtual QClipVideoPanel* clipPanel() const { return m_clipPanel; }
  QCutButton* cutButton() const { return m_cutButton; }
  void setEffectPanels(QEffectPanelContainerWrapper* effects);

 public slots:
  void videoAdd(QString file);
  void videoSave();
  void videoDelete();

 protected:
  // A subclass makes its own panel: it passes false and sets the scroll
  // area up itself once its makePanel can be called.
  QClipVideoContainer(QWidget* parent, bool makeScrollArea);
  void setUpScrollArea();
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The save request of this screen (GuiCmd 2).
  void emitSaveRequest();
  // An add finished: the first picture of the strip, or the failure.
  void addFinished(const ThumbnailDelivery& delivery);
  virtual QClipVideoPanel* makePanel();
  virtual const char* statArray() const { return "mev-gui-tmp-cut-video"; }
  virtual bool warnsOneVideo() const { return true; }
  void countStat(int index);
  void hideStartPage();

  QCutButton* m_cutButton = nullptr;
  QCustomizeLabel* m_positionLabel = nullptr;
  QCustomizePushButton* m_roundClose = nullptr;
  QClipVideoPanel* m_clipPanel = nullptr;
};
