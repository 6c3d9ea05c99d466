#pragma once
// The play window: the upper half of every editing screen, the same object
// for all five features. It shows the live preview with the play bar under
// it and the embellish effect panels beside it, executes the GuiCmd commands
// the editing client hands it, turns play-bar and live-window events into
// GuiCmd notices for the client, follows the engine's play and encode
// states, and opens the volume dialog; the saves have controllers of their
// own in the editing client. What serves only the embellish screen (effects, theme videos, subtitle
// overlay, crop layer, size table) is here too. UI thread only, except handleHostMessage, which
// parses and posts.

#include <string>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "services/gui/editing/gui_cmd.h"
#include "services/gui/editing/live_window.h"
#include "services/gui/editing/qplay_wnd_feature_panel.h"
#include "services/gui/editing/effect_panel_event.h"
#include "services/gui/effectarea/qcrop_layer_wrapper.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/editing/embellish/qpreview_effect_container.h"

class QTimeShowWindow;

class QPlayWndContainer : public QWidget {
  Q_OBJECT
 public:
  explicit QPlayWndContainer(QWidget* parent);
  ~QPlayWndContainer() override;

  void executeCommand(GuiCmd cmd, void* data);
  void switchFeature(int feature, bool clear);
  // Space: play or pause; false while there is nothing to play.
  bool togglePlay();
  // Up and down arrows: the master volume in steps of 0.1.
  bool stepVolume(int key);
  // Any thread: the engine's play, encode and resolution notices.
  void handleHostMessage(const char* name, const wchar_t* payload);

  // Where the live preview lies in a play window of that size.
  static QRect liveRectFor(const QSize& window);
  // How long after a reset the picture is cleared again (tests shorten
  // it); 0 or less restores 200 ms.
  static void setClearDelayMs(int ms);
  // How long a subtitle being placed waits before playback pauses (tests
  // shorten it); 0 or less restores 800 ms.
  static void setSubtitleDelayMs(int ms);
  static float masterVolume();
  static void setMasterVolume(float volume);

  int feature() const { return m_feature; }
  // The length of the work shown, in microseconds.
  qint64 totalLength() const;
  // Before a save: no subtitle in edit, the preview paused.
  void prepareForSave();
  qint64 rangeBegin() const { return m_rangeBegin; }
  qint64 rangeEnd() const { return m_rangeEnd; }
  qint64 lastPosition() const { return m_lastPosition; }
  bool musicFlag() const { return m_musicFlag; }
  CLiveWindow* liveWindow() const { return m_live; }
  CTransferLive* frameReceiver() const { return m_transfer; }
  QPlayWndFeaturePanel* playBar() const { return m_bar; }
  QTimeShowWindow* timeTip() const { return m_timeTip; }
  QEffectPanelContainerWrapper* effectPanels() { return &m_effects; }
  QPreviewEffectContainer* subtitleOverlay() const { return m_overlay; }
  QCropLayerWrapper* cropLayer() const { return m_crop; }
  bool clearTimerRunning() const { return m_clearTimer != nullptr; }

 signals:
  void notifyContainerOperation(GuiCmd cmd, void* data);
  void signal_ForwardingCommands(void* data);

 public slots:
  void CropmousePressEvent(QMouseEvent* event);
  void CropmouseReleaseEvent(QMouseEvent* event);
  void CropmouseinEvent(bool inside);
  void responseEffectContainerOperation(ResourceWndEvent event, void* record);
  // Acts on one applied effect (a tile's report turned into the record).
  void applyEffectRecord(EffectPanelEvent* record);
  void responseSubtitleWnd(SubtitleOperation operation, void* data);
  void responseEffectCroplayer(enumCropLayerWrapper operation, void* data);
  void delayClearLiveWindow();
  void delaySubtitle();
  void responseChildrenOperation(GuiCmd cmd, void* data);
  void responseLiveWindow(LiveWindowEvent event, void* data);
  void responseVoiceControlOperation(int audioType, float volume);

 protected:
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent*) override {}
  void hideEvent(QHideEvent*) override {}

 private:
  void pausePreview();
  void resumePreview(bool setPlaying);
  void previewRequest(const GuiPreviewRange& request);
  void trim(const GuiTrimRequest& request);
  void reset();
  void startClearTimer();
  void showTimeTip(qint64 position);
  void videoFinished();
  void countPlayStatistic(bool play);
  void openVolumeDialog(bool recordEnabled, bool musicEnabled);
  void closeSubtitleEdit();
  void setCurrentPoint();
  void setThemeVideos(EffectPanelEvent* record);
  void applyOverlayMarks(const std::wstring& text);
  void showPendingOverlayStart();
  void noteReadableEnd();
  // An overlay tile (subtitle, animation, decoration, sound effect) pressed,
  // dragged or released over the preview: opens and places the edit box.
  void placeEffect(const TileReport& report);
  void startSubtitleDelay();
  bool clickSubtitle(const QPoint& point);
  void applyResolution(const std::wstring& text);
  void pictureShown(qint64 pts);
  void emitCmd(GuiCmd cmd, void* data = nullptr) { emit notifyContainerOperation(cmd, data); }

  int m_feature = 0;
  int m_previousFeature = 0;
  qint64 m_rangeEnd = -1;
  qint64 m_rangeBegin = 0;
  qint64 m_lastPosition = 0;
  bool m_resumeFlag = false;
  bool m_musicFlag = false;
  qint64 m_savedPosition = 0;
  bool m_savedValid = false;
  QTimer* m_clearTimer = nullptr;
  quint64 m_playRequestsAtClear = 0;
  QTimer* m_subtitleTimer = nullptr;
  CTransferLive* m_transfer = nullptr;
  CLiveWindow* m_live = nullptr;
  QEffectPanelContainerWrapper m_effects;
  QPlayWndFeaturePanel* m_bar = nullptr;
  QTimeShowWindow* m_timeTip = nullptr;
  QPointer<QPreviewEffectContainer> m_overlay;
  int m_cursorX = 0;
  int m_cursorY = 0;
  QCropLayerWrapper* m_crop = nullptr;
};
