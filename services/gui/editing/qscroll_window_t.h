#pragma once
// Base of every edit container: a window holding its strip panel in a
// styled scroll area. The subclass makes the panel (createPanel), lays the
// scroll area out, and answers its panel's reports (responsePanelOperation,
// connected by initScrollArea). The scroll bar along the strip's direction
// is switched on only while the strip is longer than the visible area
// (updateScrollBar). UI thread only.

#include <QList>
#include <QUrl>
#include <QWidget>

#include "services/gui/widgets/qoperation_event.h"

class QCustomizeScrollArea;
class QPanel;
enum panelOperation : int;

class QScrollWindowT : public QWidget {
  Q_OBJECT
 public:
  explicit QScrollWindowT(QWidget* parent);
  ~QScrollWindowT() override;

  // Makes the strip panel (m_panel); the base makes none.
  virtual void createPanel() {}
  // Files dropped on the workspace.
  virtual void dropUrls(const QList<QUrl>& urls) {}
  // A key as a virtual-key code (virtual_key.h); true when taken.
  virtual bool keyOperation(int key) { return false; }

  // Makes the panel when there is none, puts it in a new scroll area (the
  // panel filters the area's events first) and connects its reports.
  void initScrollArea();
  void hideScrollBar();
  void updateScrollBar();
  void setHorizontal(bool horizontal);

  QCustomizeScrollArea* scrollArea() const { return m_scrollArea; }
  QPanel* panel() const { return m_panel; }

  static QString horizontalBarSheet();
  static QString verticalBarSheet();

 public slots:
  virtual void responsePanelOperation(panelOperation operation, QOperationEventParam param) {}

 protected:
  void enterEvent(QEvent* event) override {}
  void leaveEvent(QEvent* event) override {}

  QCustomizeScrollArea* m_scrollArea = nullptr;
  QPanel* m_panel = nullptr;
};
