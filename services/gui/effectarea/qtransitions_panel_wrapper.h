#pragma once
// The transitions tab: the transition panels of every category and, above
// them, what each boundary of the strip gets. Clips and pictures get a
// transition when they are added (the engine's pick) or when a tile is
// chosen for a marked boundary; the line names each boundary's transition,
// and while a boundary is marked its tile is the one framed. No tile is
// framed otherwise: the panel never claims a transition a boundary does not
// have. UI thread only.

#include <QString>

#include "services/gui/effectarea/boundary_transitions.h"
#include "services/gui/effectarea/qeffect_container.h"

class QLabel;

class QTransitionsPanelWrapper : public QEffectPanelWrapper {
  Q_OBJECT
 public:
  QTransitionsPanelWrapper(QWidget* parent, EffectType type);

  void showBoundaries(const BoundaryTransitions& boundaries);
  // The name of a transition as its tile shows it ("无转场" for -1).
  QString transitionName(int fadeId) const;
  QLabel* boundaryLine() const { return m_line; }
  // The line's whole text; the line shows as much as two of its lines hold.
  const QString& boundaryText() const { return m_text; }

  void loadResources(EffectType type) override;
  void reloadCategory(EffectType type, const std::wstring& categoryId) override;
  void resetSelection() override;

 protected:
  QResourcePanel* makePanel(const std::wstring& categoryId) override;
  int headerHeight() const override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The line's text and the framed tile, from the boundaries.
  void refresh();

  BoundaryTransitions m_boundaries;
  QString m_text;
  QLabel* m_line;
};
