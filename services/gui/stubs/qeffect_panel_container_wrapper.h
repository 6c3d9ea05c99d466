#pragma once
// Stand-in for the effect panels beside the play window until the embellish
// screen is built: the feature mode and current effect type the photo strip
// reads, raiseContainer, the music panel and the receiver of select events.

#include <string>

#include <QEvent>
#include <QWidget>

#include "services/gui/main/mainframe/gui_events.h"
#include "services/gui/stubs/qmusic_panel.h"

// Takes the select events posted to the effect panels: keeps the last text
// and counts them (the real panels apply the named effect).
class QEffectSelectReceiver : public QObject {
  Q_OBJECT
 public:
  explicit QEffectSelectReceiver(QObject* parent) : QObject(parent) {}

  int received() const { return m_received; }
  const std::wstring& lastText() const { return m_lastText; }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != gui_events::SELECT) return QObject::event(event);
    auto* select = static_cast<QSelectEvent*>(event);
    if (select->text) m_lastText = *select->text;
    delete select->text;
    select->text = nullptr;
    ++m_received;
    return true;
  }

 private:
  int m_received = 0;
  std::wstring m_lastText;
};

class QEffectPanelContainerWrapper : public QWidget {
  Q_OBJECT
 public:
  explicit QEffectPanelContainerWrapper(QWidget* parent = nullptr)
      : QWidget(parent), m_music(this), m_receiver(this) {}

  // 1 while the panels serve the photo slide-show.
  int featureMode() const { return m_featureMode; }
  void setFeatureMode(int mode) { m_featureMode = mode; }
  // The effect type of the page shown (8 = transitions).
  int currentEffectType() const { return m_effectType; }
  void setCurrentEffectType(int type) { m_effectType = type; }

  // Raises the panels and switches them to the transitions page.
  void raiseContainer() {
    raise();
    m_effectType = 8;
    ++m_raises;
  }
  int raiseCount() const { return m_raises; }

  QMusicPanel* musicPanel() { return &m_music; }
  // Where select events (post_select_event) for the effects go.
  QEffectSelectReceiver* selectReceiver() { return &m_receiver; }

 private:
  int m_featureMode = 0;
  int m_effectType = 0;
  int m_raises = 0;
  QMusicPanel m_music;
  QEffectSelectReceiver m_receiver;
};
