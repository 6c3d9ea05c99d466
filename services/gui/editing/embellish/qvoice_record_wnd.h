#pragma once
// Voice recording over the playing preview. QVoiceRecordWnd owns the record
// button's state and speaks "multimedia.start_voice_record",
// "multimedia.stop_voice_record" and "multimedia.delete_voice"; it tells the
// strip panel every change with notifyParentRecordOperation. QRecordMaskPanel
// covers the main window while a recording runs, with a stop button over the
// container's record button. UI thread only; the engine requests block.

#include <QPushButton>
#include <QWidget>

class QCustomizePushButton;
class QTimer;

enum RecordOperation : int {
  RecordStateChanged = 0,  // data non-null exactly while recording
  RecordMayEnable = 1,     // data: bool* the receiver sets when recording is not allowed
  RecordStopStarts = 2,
};

class QVoiceRecordWnd : public QWidget {
  Q_OBJECT
 public:
  explicit QVoiceRecordWnd(QWidget* parent);

  void setRecordDisabled(bool disabled);
  void setCurrentPosition(qint64 position) { m_currentPosition = position; }
  bool isRecording() const { return m_recording; }
  bool isStopPending() const { return m_stopPending; }
  int voiceId() const { return m_voiceId; }
  qint64 recordStart() const { return m_recordStart; }
  QCustomizePushButton* recordButton() const { return m_button; }
  QTimer* statusTimer() const { return m_statusTimer; }

  // "multimedia.delete_voice"; false only when the engine answered "error"
  // (it answers nothing on success).
  static bool deleteVoice(int id);
  // Stops a running capture without asking anything (the screen or the
  // program is closing): the engine keeps the segment; recording ends here
  // whatever it answers.
  void stopForClose();

  // How long the button waits after a stop (tests shorten it); 0 or less
  // restores 1750 ms.
  static void setStatusDelayMs(int ms);

 signals:
  void notifyParentRecordOperation(RecordOperation operation, void* data);

 public slots:
  void responseBtnRecord();
  void checkBtnStatu();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCustomizePushButton* m_button;
  QTimer* m_statusTimer = nullptr;
  bool m_stopPending = false;
  qint64 m_currentPosition = 0;
  qint64 m_recordStart = 0;
  int m_voiceId = 0;
  bool m_recording = false;
};

class QRecordPushButton : public QPushButton {
  Q_OBJECT
 public:
  QRecordPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

 signals:
  void mouseEvent(int kind);  // 1 entered, 2 left

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

class QRecordMaskPanel : public QWidget {
  Q_OBJECT
 public:
  explicit QRecordMaskPanel(QWidget* parent);

  bool hintShown() const { return m_hint; }
  QRecordPushButton* stopButton() const { return m_stopButton; }
  QPoint pointer() const { return QPoint(m_x, m_y); }
  // The busy text's box for the pointer now (empty while no hint shows).
  QRect hintRect() const;

  // The repaint interval (tests shorten it); 0 or less restores 500 ms.
  static void setRepaintMs(int ms);

 public slots:
  void checkMousePosition();
  void response_end();
  void response_mouseEvent(int kind);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* embellishContainer() const;

  QRecordPushButton* m_stopButton;
  QTimer* m_repaintTimer;
  int m_x = 0;
  int m_y = 0;
  bool m_hint = false;
};
