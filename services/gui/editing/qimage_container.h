#pragma once
// The picture/clip containers: QImageContainer is the common base of the
// photo slide-show container (QPhotoContainer, feature 1) and of the join
// list (QVideoContainer, feature 4). It holds a QImagePanel strip of cells,
// adds files through the engine, keeps the maps between cells and the
// engine's clip ids, deletes, rotates, times and reorders clips, and asks
// the play window for previews with GuiCmd 0 and 12. UI thread only, except
// handleHostMessage.

#include <map>

#include <QLabel>

#include "services/gui/editing/qcontainer.h"
#include "services/gui/editing/source_change.h"

class QEffectPanelContainerWrapper;
class QImagePanel;
class QPhotoLoadedWnd;

class QImageContainer : public QContainer {
  Q_OBJECT
 public:
  static constexpr int kMaxPictures = 100;

  explicit QImageContainer(QWidget* parent);
  ~QImageContainer() override;

  void createPanel() override;
  void responsePanelOperation(panelOperation operation, QOperationEventParam param) override;
  void resetContent() override { clearAll(); }
  bool canLeave() override;
  bool holdsMaterial() const override { return !m_cellToClip.empty(); }
  void addPaths(const QStringList& paths) override { addFiles(paths); }
  void openAddDialog() override;
  void clearContent() override;
  void save() override;
  void saveClips() override;
  void selectAll() override;
  void contextOperation(int kind) override;
  void voiceEntry() override;

  // Adds files to the strip through the engine (photo rules; the join list
  // has its own).
  virtual void addFiles(const QStringList& paths);
  // Empties the strip, the maps and (unless jumping) the engine.
  virtual void clearAll();

  // Any thread: "gui.livewindow.source_changed" is posted to mark its
  // clip's cell; false for other notices.
  bool postSourceChanged(const char* name, const wchar_t* payload);
  // Marks the cell of a clip whose file changed after the add.
  void markSourceChanged(const SourceChange& source);

  QImagePanel* imagePanel() const;
  int cellCount() const { return m_cellCount; }
  int clipIdOf(QImageWnd* cell) const;
  QImageWnd* cellOf(int clipId) const;
  bool isLiveCell(const QImageWnd* cell) const;
  QLabel* leftLabel() { return &m_leftLabel; }
  // The effect panels beside the play window (transitions, music, theme).
  void setEffectPanels(QEffectPanelContainerWrapper* panels);
  bool isCollapsed() const;

 public slots:
  void responseImagePanel(GuiCmd cmd, void* data);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void customEvent(QEvent* event) override;

  // The statistics array of this container ("mev-gui-tmp-image-mv").
  virtual const char* statArray() const { return "mev-gui-tmp-image-mv"; }
  virtual const char* dialogFilter() const;
  // Builds photo cells from a final add notice (photo rules).
  void addCellsFromNotice(const NoticeText& notice);
  void enterCell(QImageWnd* cell, int clipId);
  void forgetCell(QImageWnd* cell);
  void updateTotals(bool play);
  // The clear and save buttons follow whether the strip holds pictures.
  void showHoldsMaterial(bool holds);
  void setOperationButtons(int state);
  void previewRange(qint64 start, qint64 end, bool exact);
  void emitPlay(int mode);
  void deleteCellReport(QImageWnd* cell);
  // The one way the engine learns the order of the clips: the strip's, sent
  // after every edit that adds, removes or moves a cell.
  void sendStripOrder();
  void onCellsEmptied();
  void hideStartPage(bool hide);
  QList<int> selectedClipIds() const;

  bool m_applyAll = false;
  int m_cellCount = 0;
  bool m_truncated = false;
  QLabel m_leftLabel;
  QString m_clearPrompt;
  std::map<QImageWnd*, int> m_cellToClip;
  std::map<int, QImageWnd*> m_clipToCell;
  QEffectPanelContainerWrapper* m_effects = nullptr;
};

class QPhotoContainer : public QImageContainer {
  Q_OBJECT
 public:
  explicit QPhotoContainer(QWidget* parent);

  void handleHostMessage(void* p1, void* reply, const char* name, const wchar_t* payload) override;
  void onContainerCmd(GuiCmd cmd, void* data) override;
  void noticeText(const NoticeText& notice) override;
  void openHelp() override;
  void changeTab() override;

 public slots:
  void clickSizeChange();
  // The transition chosen in the effect area goes to the photo after the
  // marked gap while this screen shows; nothing without a marked photo.
  void applyTransition(int fadeId);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};
