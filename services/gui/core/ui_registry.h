#pragma once
// The window plug-in's small process-wide record: how many dialogs are open
// now, and a few objects that screens publish for each other. UI thread only.

class QObject;
class QWidget;

class UiRegistry {
 public:
  static UiRegistry& instance();

  void enterModal() { ++m_openDialogs; }
  // Returns the count before the call; a count that was negative becomes 0.
  int leaveModal();
  bool isModal() const { return m_openDialogs > 0; }
  int openDialogs() const { return m_openDialogs; }

  // The play window's effect-preview panel (its pop-ups take the mouse).
  QWidget* playWindowPanel() const { return m_playWindowPanel; }
  void setPlayWindowPanel(QWidget* panel) { m_playWindowPanel = panel; }
  // Receivers of the effect-material loader's events.
  QObject* effectReceiver() const { return m_effectReceiver; }
  void setEffectReceiver(QObject* receiver) { m_effectReceiver = receiver; }
  QObject* mainReceiver() const { return m_mainReceiver; }
  void setMainReceiver(QObject* receiver) { m_mainReceiver = receiver; }

  void reset();

 private:
  UiRegistry() = default;

  int m_openDialogs = 0;
  QWidget* m_playWindowPanel = nullptr;
  QObject* m_effectReceiver = nullptr;
  QObject* m_mainReceiver = nullptr;
};
