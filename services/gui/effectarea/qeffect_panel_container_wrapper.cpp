/*
 * Passes signals and calls between the play window and the effect container. Reports come up into
 * responseEffectPanelContainer, which picks out transition choices and then relays the report;
 * commands go down from responseParentcmd through notifyeffectContainer. The remaining methods
 * hand their call to m_container, which holds the state they ask for.
 */
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"

#include "services/gui/effectarea/qeffect_container.h"
#include "services/gui/effectarea/qmusic_panel.h"
#include "services/gui/effectarea/qresource_wnd.h"

QEffectPanelContainerWrapper::QEffectPanelContainerWrapper(QWidget* parent)
    : QWidget(parent), m_container(new QEffectContainer(this)) {
  // Direct, because data may point at an object that lives only while the signal is being emitted,
  // as the reports of QMusicPanel do; a queued call would read it too late.
  connect(m_container, &QEffectContainer::notifyContainerWrapper, this,
          &QEffectPanelContainerWrapper::responseEffectPanelContainer, Qt::DirectConnection);
  connect(this, &QEffectPanelContainerWrapper::notifyeffectContainer, m_container,
          &QEffectContainer::responseParent, Qt::DirectConnection);
  m_container->setObjectName(QStringLiteral("effectContainer"));
  m_container->setLayoutMode(2);
  m_container->mainTab()->setLayoutMode(2);
}

void QEffectPanelContainerWrapper::responseEffectPanelContainer(ResourceWndEvent event,
                                                                void* data) {
  if (!data) return;
  if (event == ResourceApplied) {
    const auto* report = static_cast<const TileReport*>(data);
    if (report->kind == TileTransition && report->operation == TileLeftRelease) {
      EffectInfo* record = report->tile ? report->tile->effectRecord() : nullptr;
      // The type check must come before the cast. A tile with no record, or with a record of
      // another type, ends up as -1.
      const auto* transition = record && record->effect_type == EffectTransitions
                                   ? static_cast<const TransitionInfo*>(record)
                                   : nullptr;
      emit notifyTransitionChosen(transition ? transition->fade_id : -1);
    }
  }
  emit notifyPlayWndOperation(event, data);
}

void QEffectPanelContainerWrapper::responseParentcmd(EffectType type, void* data) {
  emit notifyeffectContainer(type, data);
}

void QEffectPanelContainerWrapper::raiseContainer() {
  m_container->raise();
  m_container->mainTab()->selectIndex(EffectTransitions);
}

// Only feature 1 gives 1; feature 5, for instance, gives 0.
int QEffectPanelContainerWrapper::featureMode() const {
  return m_container->feature() == 1 ? 1 : 0;
}

int QEffectPanelContainerWrapper::currentEffectType() const { return m_container->currentType(); }

void QEffectPanelContainerWrapper::setFeature(int feature) { m_container->setFeature(feature); }

void QEffectPanelContainerWrapper::resetPanels() { m_container->resetPanels(); }

void QEffectPanelContainerWrapper::clearState() { m_container->resetPanels(); }

QObject* QEffectPanelContainerWrapper::selectReceiver() const {
  return m_container->owner(EffectTheme);
}

// At 200 by 100 the container covers x 1 to 199 and y 1 to 98: one pixel stays free at the left,
// top and bottom, none at the right.
void QEffectPanelContainerWrapper::resizeEvent(QResizeEvent*) {
  m_container->setGeometry(1, 1, width() - 1, height() - 2);
}

// The cast is unchecked: it holds as long as the container makes a QMusicPanel for EffectMusic.
QMusicPanel* QEffectPanelContainerWrapper::musicPanel() const {
  return static_cast<QMusicPanel*>(m_container->owner(EffectMusic));
}

QSizePanel* QEffectPanelContainerWrapper::sizePanel() const { return m_container->sizeOwner(); }

void QEffectPanelContainerWrapper::setSizeFeature() { m_container->setSizeFeature(); }

void QEffectPanelContainerWrapper::showTransitions(int feature,
                                                   const BoundaryTransitions& boundaries) {
  m_container->setBoundaryTransitions(feature, boundaries);
}
