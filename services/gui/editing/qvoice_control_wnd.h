#pragma once
// The volume dialog: three sliders for the background music, the recorded
// voice and the clips' own sound, and a box that mutes the clips' sound.
// The play window decides which sliders are enabled and sends every change
// to the engine as "multimedia.set_volume". QCustomizeSlider is the painted
// slider it is built from. UI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include "services/gui/widgets/qbase_dialog.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"

class QCustomizeSlider : public QWidget {
  Q_OBJECT
 public:
  // id: the audio type the slider stands for.
  QCustomizeSlider(QWidget* parent, int id);

  void setValue(int value);
  int value() const { return m_value; }
  void setMaximum(int maximum) { m_maximum = maximum; }
  int maximum() const { return m_maximum; }
  void setSliderDisabled(bool disabled);
  int id() const { return m_id; }
  QCustomizePushButton* handle() { return &m_handle; }
  QCustomizeLabel* percentLabel() { return &m_percent; }
  // The value a release at x (slider coordinates) sets; -1 outside the track.
  int valueAtRelease(int x) const;
  // The value a drag of the handle to x sets.
  int valueAtDrag(int x) const;

 signals:
  void notifySliderValueChanged(int id, float volume);

 public slots:
  void responseBtnOperation(CustomizeButtonOperation operation, QCustomizePushButton* button);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent*) override {}

 private:
  int m_id;
  int m_value = 0;
  int m_maximum = 300;
  QCustomizeLabel m_percent;
  QPixmap m_picture;
  QCustomizePushButton m_handle;
};

class QVoiceControlWnd : public QBaseDialog {
  Q_OBJECT
 public:
  QVoiceControlWnd(QWidget* parent, bool voiceEnabled, bool musicEnabled, bool clipSoundEnabled);

  QCustomizeSlider* voiceSlider() { return &m_voice; }
  QCustomizeSlider* musicSlider() { return &m_music; }
  QCustomizeSlider* clipSoundSlider() { return &m_clipSound; }
  QCheckBox* muteBox() { return &m_mute; }
  QLabel* titleLabel() { return &m_title; }

 signals:
  void notifyParentSliderValueChanged(int audioType, float volume);

 public slots:
  void responseSlideValueChanged(int id, float volume);
  void responseCheckBox(int state);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void readVolumes();

  QCustomizeSlider m_voice;
  QCustomizeSlider m_music;
  QCustomizeSlider m_clipSound;
  QCustomizeLabel m_voiceName;
  QCustomizeLabel m_voicePercent;
  QCustomizeLabel m_musicName;
  QCustomizeLabel m_musicPercent;
  QCustomizeLabel m_clipSoundName;
  QCustomizeLabel m_clipSoundPercent;
  QCheckBox m_mute;
  QLabel m_title;
  int m_rememberedClipSound = 0;
};
