#pragma once
// Stand-in for the effect panels beside the play window until the embellish
// screen is built: the feature mode and current effect type the photo strip
// reads, raiseContainer, the music panel, the receiver of select events,
// the size panel, and the signals and resets the play window uses. It counts
// what it is asked, so the callers' behaviour can be followed.

#include <string>
#include <vector>

#include <QEvent>
#include <QRect>
#include <QWidget>

#include "services/gui/main/mainframe/gui_events.h"
#include "services/gui/stubs/effect_panel_event.h"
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

// One row of the engine's size table.
struct SizeEntry {
  int module = 0;
  int ratio = 0;
  bool crop = false;
  int max_w = 0;
  int max_h = 0;
  int min_w = 0;
  int min_h = 0;
};

// The size panel of the effect panels: what the resolution table sets.
class QSizePanel {
 public:
  bool inCropMode() const { return m_cropMode; }
  void setCropMode(bool on) { m_cropMode = on; }
  void setDefaultSize(int w, int h) {
    m_width = w;
    m_height = h;
  }
  void setSizeTable(const std::vector<SizeEntry>& table) { m_table = table; }
  void setSourceRatio(bool on) { m_sourceRatio = on; }
  int defaultWidth() const { return m_width; }
  int defaultHeight() const { return m_height; }
  const std::vector<SizeEntry>& table() const { return m_table; }
  bool sourceRatio() const { return m_sourceRatio; }

 private:
  bool m_cropMode = false;
  int m_width = 0;
  int m_height = 0;
  std::vector<SizeEntry> m_table;
  bool m_sourceRatio = false;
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

  // Every panel back to its initial state.
  void resetPanels() { ++m_resets; }
  int resetCount() const { return m_resets; }
  // Forgets the state of the last work (GuiCmd 22).
  void clearState() { ++m_clears; }
  int clearCount() const { return m_clears; }
  // The feature the panels serve.
  void setFeature(int feature) {
    m_feature = feature;
    m_featureMode = feature == 1 ? 1 : 0;
  }
  int feature() const { return m_feature; }
  // The size panel; null while there is none.
  QSizePanel* sizePanel() { return m_hasSizePanel ? &m_size : nullptr; }
  void setHasSizePanel(bool on) { m_hasSizePanel = on; }

 signals:
  void notifyPlayWndOperation(ResourceWndEvent event, void* record);
  void notifyeffectContainer(int code, void* data);

 private:
  int m_featureMode = 0;
  int m_effectType = 0;
  int m_raises = 0;
  int m_resets = 0;
  int m_clears = 0;
  int m_feature = 0;
  bool m_hasSizePanel = false;
  QSizePanel m_size;
  QMusicPanel m_music;
  QEffectSelectReceiver m_receiver;
};
