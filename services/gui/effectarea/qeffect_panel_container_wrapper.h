#pragma once
// The effect area as the play window holds it: creates the effect container
// ("effectContainer") in its one-column form and passes the container's
// reports on as notifyPlayWndOperation. The editing screens also reach the
// area through it: the transition tab, the theme owner for select events,
// the music owner and the size owner.

#include <QWidget>

#include "services/gui/datacenter/effect_types.h"
#include "services/gui/effectarea/boundary_transitions.h"
#include "services/gui/effectarea/tile_report.h"

class QEffectContainer;
class QMusicPanel;
class QSizePanel;

class QEffectPanelContainerWrapper : public QWidget {
  Q_OBJECT
 public:
  explicit QEffectPanelContainerWrapper(QWidget* parent = nullptr);

  QEffectContainer* container() const { return m_container; }

  // Raises the container and clicks its transition tab.
  void raiseContainer();
  // 1 while the area serves the photo slide-show.
  int featureMode() const;
  // The effect type of the tab shown (8 = transitions).
  int currentEffectType() const;
  void setFeature(int feature);
  void resetPanels();
  // Forgets the state of the last work (GuiCmd 22): every owner back to its
  // first selection.
  void clearState();
  // Where select events (post_select_event) for themes go: the theme owner.
  QObject* selectReceiver() const;
  QMusicPanel* musicPanel() const;
  QSizePanel* sizePanel() const;
  // Resets the size owner for the current feature.
  void setSizeFeature();
  // What the boundaries of a feature's strip get (1 photo slide-show, 5
  // cut-and-join); the transitions tab shows the current feature's.
  void showTransitions(int feature, const BoundaryTransitions& boundaries);

 signals:
  void notifyPlayWndOperation(ResourceWndEvent event, void* data);
  // A transition tile was chosen (left release): its fade id, -1 for the
  // no-transition tile. Emitted before the report goes to the play window;
  // the editors apply it to their strip's marked gap.
  void notifyTransitionChosen(int fadeId);
  void notifyeffectContainer(EffectType type, void* data);

 public slots:
  void responseParentcmd(EffectType type, void* data);
  void responseEffectPanelContainer(ResourceWndEvent event, void* data);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QEffectContainer* m_container;
};
