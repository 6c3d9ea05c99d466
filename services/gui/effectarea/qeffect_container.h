#pragma once
// The effect container: the main tab bar of the ten effect types and one
// owner per type. Eight owners are panel wrappers (a category tab bar over a
// scroll area with one effect panel per category); music and output size
// have owners of their own. The container shows the tabs the editing
// feature allows, builds a type's panels when its tab first opens, refreshes
// categories and logos on the data centre's loaded events, restores
// selections after a feature change and passes tile reports on. UI thread
// only.

#include <map>
#include <string>
#include <vector>

#include <QWidget>

#include "services/gui/effectarea/boundary_transitions.h"
#include "services/gui/effectarea/effect_tabs.h"
#include "services/gui/effectarea/qresource_panel.h"

class QCustomizeScrollArea;
class QLabel;
class QTimer;

class QEffectPanelWrapper : public QPanelOwnerWnd {
  Q_OBJECT
 public:
  QEffectPanelWrapper(QWidget* parent, EffectType type);

  void addCategoryPanel(const std::vector<EffectInfo*>* effects,
                        const std::wstring& categoryId) override;
  void refreshPanel() override;
  void loadResources(EffectType type) override;
  void reloadCategory(EffectType type, const std::wstring& categoryId) override;
  void updateResource(const std::wstring& categoryId, const std::wstring& uuid) override;
  void resetSelection() override;
  void selectIndex(int index) override;
  void selectResource(const std::wstring& uuid) override;

  const std::vector<QResourcePanel*>& panels() const { return m_panels; }
  QResourcePanel* panelOf(const std::wstring& categoryId) const;
  int currentIndex() const { return m_current; }
  QSubTab* subTab() const { return m_tab; }
  QCustomizeScrollArea* scrollArea() const { return m_scroll; }

 public slots:
  void responseTabClick(QCustomizePushButton* button);
  void responseChildClicked(ResourceWndEvent event, void* data);

 protected:
  // Makes the type's panel for one category.
  virtual QResourcePanel* makePanel(const std::wstring&) { return nullptr; }
  // Room a wrapper keeps between the category tabs and the panels.
  virtual int headerHeight() const { return 0; }
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void putIntoScrollArea(QResourcePanel* panel);
  void updateScrollPolicy();

  int m_current = 0;
  QSubTab* m_tab;
  std::vector<QResourcePanel*> m_panels;
  QCustomizeScrollArea* m_scroll;
  QLabel* m_shade;
};

// A wrapper whose panels are of one class.
template <class Panel>
class QTypedPanelWrapper : public QEffectPanelWrapper {
 public:
  QTypedPanelWrapper(QWidget* parent, EffectType type) : QEffectPanelWrapper(parent, type) {}

 protected:
  QResourcePanel* makePanel(const std::wstring& categoryId) override {
    return new Panel(this, categoryId);
  }
};

// An owner with nothing to show.
class QPlainOwner : public QPanelOwnerWnd {
  Q_OBJECT
 public:
  QPlainOwner(QWidget* parent, EffectType type) : QPanelOwnerWnd(parent, type) {}
  void resetSelection() override {}
};

class QSizePanel;

class QEffectContainer : public QWidget {
  Q_OBJECT
 public:
  explicit QEffectContainer(QWidget* parent);
  ~QEffectContainer() override;

  void setFeature(int feature);
  void resetPanels();
  void setLayoutMode(int mode);

  int currentType() const { return m_currentType; }
  int feature() const { return m_feature; }
  // The size tab's owner (always there).
  QSizePanel* sizeOwner() const;
  // Resets the size owner for the current feature.
  void setSizeFeature();
  // What the boundaries of a feature's strip get; the transitions tab shows
  // the current feature's.
  void setBoundaryTransitions(int feature, const BoundaryTransitions& boundaries);
  QMainEffectTab* mainTab() const { return m_tab; }
  // The panel of an effect type, made at the first call.
  QPanelOwnerWnd* owner(int type) const;
  QWidget* currentOwner() const;
  // Every panel made says again what it has (the effect pack's state
  // changed); while a day's bound holds the pack off, again at its end.
  void sayPackState();

 public slots:
  void responseTabClicked(EffectType type, void* data);
  void responseResourceWndOperation(ResourceWndEvent event, void* data);
  void propertyAnimationFinished() {}
  void responseParent(EffectType type, void* data);

 signals:
  void notifyContainerWrapper(ResourceWndEvent event, void* data);

 protected:
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void switchTo(int type);
  void applyFeature();
  QPanelOwnerWnd* makeOwner(int type) const;
  // Where every panel stands in the current layout mode.
  QRect ownerGeometry() const;
  // Shows the current feature's boundaries on the transitions tab, once made.
  void showBoundaries() const;
  // Starts m_holdEnd for the end of the day's hold the configuration
  // names; stops it when there is none.
  void armHoldEnd();

  int m_currentType = 0;
  int m_feature = 0;
  QLabel* m_side;
  QMainEffectTab* m_tab;
  int m_mode = 0;
  // Null until a panel is current: then the themes' (made when asked for).
  mutable QWidget* m_currentOwner = nullptr;
  // By effect type; null until made (see owner).
  mutable std::vector<QPanelOwnerWnd*> m_owners;
  // By feature: what the boundaries of its strip get.
  std::map<int, BoundaryTransitions> m_boundaries;
  QTimer* m_holdEnd = nullptr;
};

#include "services/gui/effectarea/effect_panels.h"

using QThemePanelWrapper = QTypedPanelWrapper<QThemePanel>;
using QSubtitlePanelWrapper = QTypedPanelWrapper<QSubTitlePanel>;
using QAnimationWrapper = QTypedPanelWrapper<QAnimationPanel>;
using QVoiceWrapper = QTypedPanelWrapper<QVoiceEffectPanel>;
using QDecorationPanelWrapper = QTypedPanelWrapper<QDecorationPanel>;
using QBorderPanelWrapper = QTypedPanelWrapper<QBorderPanel>;
using QFilterPanelWrapper = QTypedPanelWrapper<QFilterPanel>;
