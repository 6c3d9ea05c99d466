#pragma once
// The per-type effect panels: each turns one category's effect records into
// tiles of its own class and kind. The theme, border and filter panels put a
// none tile first; the transitions panel puts its no-transition tile first and
// keeps the engine told which transitions are available. UI thread only.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/gui/effectarea/qresource_panel.h"

class QThemePanel : public QResourcePanel {
  Q_OBJECT
 public:
  QThemePanel(QWidget* parent, const std::wstring& categoryId)
      : QResourcePanel(parent, categoryId, -1) {}
  void setResources(const std::vector<EffectInfo*>* effects) override;
};

class QBorderPanel : public QResourcePanel {
  Q_OBJECT
 public:
  QBorderPanel(QWidget* parent, const std::wstring& categoryId)
      : QResourcePanel(parent, categoryId, -1) {}
  void setResources(const std::vector<EffectInfo*>* effects) override;
};

class QFilterPanel : public QResourcePanel {
  Q_OBJECT
 public:
  QFilterPanel(QWidget* parent, const std::wstring& categoryId)
      : QResourcePanel(parent, categoryId, -1) {}
  void setResources(const std::vector<EffectInfo*>* effects) override;
};

class QTransitionsPanel : public QResourcePanel {
  Q_OBJECT
 public:
  QTransitionsPanel(QWidget* parent, const std::wstring& categoryId);
  ~QTransitionsPanel() override;
  void setResources(const std::vector<EffectInfo*>* effects) override;
  void addTile(QResourceWndBase* tile) override;
  bool removeTile(QResourceWndBase* tile) override;

  const std::set<int>& availableFades() const { return m_available; }
  // The record of the no-transition tile of the current fill.
  TransitionInfo* noTransitionRecord() const { return m_none.get(); }

 private:
  void sendAvailable();

  std::set<int> m_available;
  std::unique_ptr<TransitionInfo> m_none;
  // Records of earlier fills, kept until their tiles are gone.
  std::vector<std::unique_ptr<TransitionInfo>> m_oldNone;
};

// Subtitle, animation, sound and decoration panels: overlay tiles built from
// an OverlayInfo per record.
class QOverlayPanel : public QResourcePanel {
  Q_OBJECT
 public:
  QOverlayPanel(QWidget* parent, const std::wstring& categoryId, int type, int kind, int code)
      : QResourcePanel(parent, categoryId, -1), m_type(type), m_kind(kind), m_code(code) {}
  void setResources(const std::vector<EffectInfo*>* effects) override;
  // The overlay record a tile of this panel carries for an effect record.
  OverlayInfo overlayOf(const EffectInfo* record) const;

 private:
  int m_type;
  int m_kind;
  int m_code;
};

class QSubTitlePanel : public QOverlayPanel {
  Q_OBJECT
 public:
  QSubTitlePanel(QWidget* parent, const std::wstring& categoryId)
      : QOverlayPanel(parent, categoryId, EffectSubtitle, TileSubtitle, OverlayCodeSubtitle) {}
  bool isSubtitlePanel() const override { return true; }
};

class QAnimationPanel : public QOverlayPanel {
  Q_OBJECT
 public:
  QAnimationPanel(QWidget* parent, const std::wstring& categoryId)
      : QOverlayPanel(parent, categoryId, EffectAnimation, TileAnimation, OverlayCodeAnimation) {}
};

class QVoiceEffectPanel : public QOverlayPanel {
  Q_OBJECT
 public:
  QVoiceEffectPanel(QWidget* parent, const std::wstring& categoryId)
      : QOverlayPanel(parent, categoryId, EffectSound, TileSoundEffect, OverlayCodeSoundEffect) {}
};

class QDecorationPanel : public QOverlayPanel {
  Q_OBJECT
 public:
  QDecorationPanel(QWidget* parent, const std::wstring& categoryId)
      : QOverlayPanel(parent, categoryId, EffectDecoration, TileDecoration, OverlayCodeDecoration) {
  }
};
