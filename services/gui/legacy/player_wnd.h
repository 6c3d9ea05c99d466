#pragma once
// The small legacy player: PlayerWnd stacks the black video area
// (PlayerScreen) above the control bar (PlayerCtrlBar) with its seek
// slider, play, stop, time text, volume and full-screen controls. The bar
// owns the player-core wrapper; the core's callbacks arrive on the core's
// threads and reach the widgets only as queued calls on the UI thread.
// Nothing opens the window in this system, and without the core nothing
// plays.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "services/gui/legacy/klm_play_dll_wrap.h"
#include "services/gui/widgets/kslider.h"

class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

class PlayerScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PlayerScreen(QWidget* parent = nullptr);

  // The text of a playback error code (the key itself when the table has
  // none).
  static QString errorText(int32_t code);
  // The table key of a code.
  static QString errorKey(int32_t code);
  void showLoading();
  void hideLoading();
  QLabel* loadingLabel() const { return m_loading; }

 signals:
  void signal_mouse_move();
  void signal_mouse_near_right();
  void signal_mouse_inside(bool inside);
  void signal_mouse_dclick();
  void signal_dropfile(const QStringList& list_files);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* m_loading;
  QWidget* m_overlay;
};

class KPlayTimeSlider : public KSlider {
  Q_OBJECT
 public:
  explicit KPlayTimeSlider(QWidget* parent);
  void setBuffered(int64_t done, int64_t total);
  int64_t bufferedDone() const { return m_counts->done; }
  int64_t bufferedTotal() const { return m_counts->total; }
  // Width of the buffered span within a groove of the given width.
  static int bufferedWidth(int grooveWidth, int64_t done, int64_t total);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<bo::svc::lmplayer::ILMCore::EventCounts> m_counts;
};

class PlayerCtrlBar : public QWidget, public bo::svc::lmplayer::ILMCore::CallBack {
  Q_OBJECT
 public:
  explicit PlayerCtrlBar(QWidget* parent = nullptr);
  ~PlayerCtrlBar() override;

  void setScreen(PlayerScreen* screen) { m_screen = screen; }
  KLMPlayDllWrap* wrapper() const { return m_wrapper; }
  KPlayTimeSlider* timeSlider() const { return m_timeSlider; }
  QPushButton* playButton() const { return m_playButton; }
  QPushButton* stopButton() const { return m_stopButton; }
  QPushButton* volumeButton() const { return m_volumeButton; }
  QSlider* volumeSlider() const { return m_volumeSlider; }
  QPushButton* fullScreenButton() const { return m_fullScreenButton; }
  QLabel* timeLabel() const { return m_timeLabel; }
  double pendingSeek() const { return m_pendingSeek; }
  int position() const { return m_position; }
  double duration() const { return m_duration; }

  // The time text for a position and a duration (seconds).
  static QString timeText(int position, double duration);
  // The "level" of the volume button for a volume.
  static int volumeLevel(int volume);

  // The core's callbacks; the named ones are queued to the UI thread.
  void onOperation1() override {}
  void onOperation2() override {}
  void onOpened(const void* mediaInfo) override;
  void onOperation4() override {}
  void onOperation5(intptr_t, intptr_t) override {}
  void onStateChanged(intptr_t state) override;
  void onOperation7() override {}
  void onOperation8() override {}
  void onOperation9() override {}
  void onOperation10(intptr_t, intptr_t) override {}
  void onOperation11(intptr_t) override {}
  void onOperation12(intptr_t) override {}
  void onOperation13(intptr_t) override {}
  void onOperation14() override {}
  void onOperation15() override {}
  void onPosition(double seconds) override;
  void onOperation17(intptr_t) override {}
  void onOperation18(intptr_t) override {}
  void onOperation19(intptr_t, intptr_t) override {}
  void onOperation20(intptr_t, intptr_t) override {}
  void onOperation21() override {}
  void onVolume(intptr_t level) override;
  void onOperation23() override {}
  void onOperation24(intptr_t) override {}
  void onOperation25(intptr_t) override {}
  void onOperation26(intptr_t) override {}
  void onOperation27(intptr_t) override {}
  int onEvent(intptr_t type, const void* record) override;

  // The same, on the UI thread.
  void openedOnUi(double duration);
  void stateChangedOnUi(int state);
  void positionOnUi(double seconds);
  void volumeOnUi(int level);

 signals:
  void signal_series_info_loaded(int itype, void* info);

 public slots:
  void on_play_request(const std::vector<std::string>& request);
  void on_full_screen_btn_clicked() {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void setPlaying(bool playing);
  void setVolumeDisplay(int volume);
  void resetDisplay();
  void updateTimeText();
  template <typename Work>
  void onUi(Work work);

  QVBoxLayout* m_layout;
  QPushButton* m_playButton;
  QPushButton* m_stopButton;
  QLabel* m_timeLabel;
  QPushButton* m_volumeButton;
  QSlider* m_volumeSlider;
  QPushButton* m_qualityButton;
  QPushButton* m_fullScreenButton;
  KLMPlayDllWrap* m_wrapper;
  PlayerScreen* m_screen = nullptr;
  KPlayTimeSlider* m_timeSlider;
  double m_pendingSeek = -1.0;
  int m_position = 0;
  double m_duration = 0.0;
  // Cleared at destruction: callbacks still queued then do nothing.
  std::shared_ptr<std::atomic<bool>> m_alive;
};

class PlayerWnd : public QWidget {
  Q_OBJECT
 public:
  explicit PlayerWnd(QWidget* parent = nullptr);
  ~PlayerWnd() override;
  PlayerScreen* screen() const { return m_screen; }
  PlayerCtrlBar* ctrlBar() const { return m_ctrlBar; }

 private:
  PlayerScreen* m_screen;
  PlayerCtrlBar* m_ctrlBar;
};
