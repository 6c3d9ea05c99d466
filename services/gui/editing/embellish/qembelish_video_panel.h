#pragma once
// The content of the embellish screen's scroll area: up to three strip
// cells in a row (the theme's opening clip, the main video, the theme's
// closing clip), the voice track below them (the base's sound row), the
// play-position marker with its time label and a hover frame. It maps play
// positions to strip coordinates and back, owns the voice recording
// control, and turns the cells', the marker's and the voice track's reports
// into GuiCmd commands to its container (notifyContainerCmdFromPanel; data
// lives only during the emission). UI thread only.

#include <functional>

#include "services/gui/editing/strip/qpanel.h"
#include "services/gui/editing/embellish/qvoice_record_wnd.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qrender_wnd.h"

class QEmbelishWnd;
class QHover;
class QLabel;
class QVideoPlayIndexWnd;
class QVoiceEntry;

class QEmbelishVideoPanel : public QPanel {
  Q_OBJECT
 public:
  // Milliseconds of a monotonic clock (tests inject their own).
  using TickClock = std::function<qint64()>;

  explicit QEmbelishVideoPanel(QWidget* parent);
  ~QEmbelishVideoPanel() override;

  static void setTickClock(TickClock clock);

  // The container's handle.
  bool keyOperation(int key) override { return stepByKey(key); }
  bool stepByKey(int virtualKey);
  bool exceedsWidth(int width) const;
  void placeMarker();
  void applyPlayCommand(int code);
  void handlePlayStop();
  bool hasVideoFlag() const { return m_hasVideo; }
  bool hasActiveItem() const;
  void createCells();
  void setMainClipId(int id);
  void setOpeningClipId(int id);
  void setClosingClipId(int id);
  void setMainDuration(qint64 d);
  void setOpeningDuration(qint64 d);
  void setClosingDuration(qint64 d);
  // Takes the picture (null: the cell shows its placeholder).
  void setMainImage(QImage* image);
  void showOpeningCell(QImage* image);
  void showClosingCell(QImage* image);
  void keepThemeClips(bool keepOpening, bool keepClosing);
  void resetPanel();
  void refreshSelection();
  void setPlayPosition(qint64 position, int state);
  void applyScale(double scale);
  // Marks the three cells and clears the voice track's selection.
  void selectAllCells();
  // Deletes the selected voice segments; a segment the engine refuses to
  // delete stays (the user is told).
  void deleteSelectedVoices();
  int voiceCount() const;
  // Stops a running recording (the segment is kept); the screen or the
  // program is closing.
  void stopRecordingNow();
  // The delete button of the voice segment id, at strip x.
  void showDeleteVoiceButton(int id, int x);

  qint64 mainDuration() const { return m_mainDuration; }
  qint64 openingDuration() const { return m_openingDuration; }
  qint64 closingDuration() const { return m_closingDuration; }
  qint64 totalDuration() const { return m_openingDuration + m_mainDuration + m_closingDuration; }
  qint64 playPosition() const { return m_position; }
  qint64 rangeEnd() const { return m_rangeEnd; }
  double scale() const { return m_scale; }
  int markerX() const;
  // The timeline position under strip x (0 before the first cell).
  qint64 positionAtX(int x) const;

  QEmbelishWnd* mainCell() const { return m_main; }
  QEmbelishWnd* openingCell() const { return m_opening; }
  QEmbelishWnd* closingCell() const { return m_closing; }
  QVideoPlayIndexWnd* marker() const { return m_marker; }
  QVoiceRecordWnd* recordControl() const { return m_record; }
  QCustomizePushButton* deleteVoiceButton() const { return m_deleteVoice; }
  int deleteVoiceId() const { return m_deleteVoiceId; }

 public slots:
  void responseIndexWndCmd(QOperationEvent event, QOperationEventParam param) override;
  void responseRenderWndCmd(RenderWndOperation operation, RenderWndParam param);
  void responseRecordWndCmd(RecordOperation operation, void* data);
  void responseVoiceEntryCmd(void* data);
  void responseBtnClicked(CustomizeButtonOperation operation, QCustomizePushButton* button);
  void responseChildEvent(QOperationEvent event, QOperationEventParam param) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  int layoutX() const;
  // Lays the opening, main and closing cells side by side from the left
  // edge; where the last one ends.
  int placeCells();
  bool shown(const QEmbelishWnd* cell) const;
  void emitCmd(GuiCmd cmd, void* data) { emit notifyContainerCmdFromPanel(cmd, data); }
  void preview(qint64 start, qint64 end, int flag);
  void play(int mode);
  void setCellDuration(QEmbelishWnd* cell, qint64 d);
  // Shows a cell, with the picture when one is given.
  void showCell(QEmbelishWnd* cell, QImage* image);
  void seekFromStripX(int x);
  void removeThemeOnEffectPanel();
  void enableRecordWhenFree();
  void warnDeleteRefused();

  QEmbelishWnd* m_main = nullptr;
  QEmbelishWnd* m_opening = nullptr;
  QEmbelishWnd* m_closing = nullptr;
  QVideoPlayIndexWnd* m_marker = nullptr;
  QCustomizePushButton* m_deleteVoice = nullptr;
  int m_deleteVoiceId = -1;
  QCustomizePushButton* m_helpLink;
  QVoiceRecordWnd* m_record;
  QVoiceEntry* m_voiceEntry;
  QHover* m_hover;
  QLabel* m_musicName;
  qint64 m_mainDuration = 0;
  qint64 m_openingDuration = 0;
  qint64 m_closingDuration = 0;
  qint64 m_position = 0;
  qint64 m_rangeStart = 0;
  qint64 m_rangeEnd = 0;
  qint64 m_lastKeyTick = 0;
  bool m_keySeekDone = false;
  bool m_hasVideo = false;
  bool m_playing = false;
  bool m_seekLock = false;
  bool m_modalHeld = false;
  double m_scale = 0;
};

// Where the strip's theme removal and music removal go: the effect area's
// theme owner and music panel, found by name under the main window; nothing
// when the effect area is not there.
void post_theme_removal(QWidget* from);
void remove_background_music(QWidget* from);
