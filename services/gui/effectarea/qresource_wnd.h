#pragma once
// Effect tiles: the small squares of an effect panel that show one
// material's logo, name, corner mark and hover or selection frame, and report
// every mouse step to their panel through notifyEffectPanelOperation. The
// border and colour filter tiles also apply their material to the engine on a
// left release; a transition goes to the strip's marked gap through the
// effect area (notifyTransitionChosen). UI thread only.
//
// The report passed with the signal is a TileReport on the tile's stack:
// receivers connect directly and copy what they keep.

#include <string>

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "services/gui/effectarea/tile_report.h"

struct EffectInfo;
class PictureLoad;
class QMouseEvent;
class QTimer;

class QResourceWndBase : public QWidget {
  Q_OBJECT
 public:
  QResourceWndBase(QWidget* parent, const QString& logoPath, int kind, EffectInfo* record);
  ~QResourceWndBase() override;

  virtual int effectLimit() const { return -1; }
  virtual QString effectUuid() const { return QString(); }
  // The words under the picture: the material's name.
  virtual QString caption() const;

  int kind() const { return m_kind; }
  EffectInfo* effectRecord() const { return m_record; }
  // The record's uuid; empty without a record.
  std::wstring effectUuidText() const;
  // Reloads the logo from the record's logo file (after a logo download).
  // The logo is decoded off the UI thread: it shows (and logoLoaded() is
  // emitted) once it is in.
  void reloadLogo();

  bool isSelectedMark() const { return m_selected; }
  void setSelectedMark(bool on) { m_selected = on; }
  bool isHoveredMark() const { return m_hovered; }
  const QPixmap& logo() const { return m_logo; }

  // Public so the panel can click a tile by uuid.
  void mouseReleaseEvent(QMouseEvent* event) override;

  static void setPointingHandCursor(QWidget* widget);

 signals:
  void notifyEffectPanelOperation(QResourceWndBase* tile, void* report);
  void logoLoaded();

 public slots:
  void processDelayOperation();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  // Builds a report of this tile and emits it.
  void report(int operation, bool selects);
  void baseRelease(QMouseEvent* event);

 private:
  void loadLogo(const QString& path);

  QPixmap m_logo;
  PictureLoad* m_logoLoad = nullptr;  // a child; null when none runs
  int m_kind;
  QTimer* m_delayTimer = nullptr;
  EffectInfo* m_record;  // the data centre's; not owned
  bool m_selected = false;
  bool m_hovered = false;
};

class QEffectResourceWnd : public QResourceWndBase {
  Q_OBJECT
 public:
  QEffectResourceWnd(QWidget* parent, const QString& logoPath, int effectCode, int kind,
                     EffectInfo* record);
  QEffectResourceWnd(QWidget* parent, const OverlayInfo& overlay, int kind, EffectInfo* record);

  int effectLimit() const override { return m_overlay.limit; }
  QString effectUuid() const override { return m_overlay.uuid; }
  const OverlayInfo& overlay() const { return m_overlay; }
  const QPixmap& cornerMark() const { return m_corner; }
  // A subtitle has no name of its own: its text stands for it.
  QString caption() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setCornerMark(int limit);

  QPixmap m_corner;
  OverlayInfo m_overlay;
};

class QThemeWnd : public QEffectResourceWnd {
  Q_OBJECT
 public:
  QThemeWnd(QWidget* parent, const QString& logoPath, int effectCode, EffectInfo* record)
      : QEffectResourceWnd(parent, logoPath, effectCode, TileTheme, record) {}
};

class QEffectFilterWnd : public QEffectResourceWnd {
  Q_OBJECT
 public:
  QEffectFilterWnd(QWidget* parent, const QString& logoPath, int effectCode, EffectInfo* record)
      : QEffectResourceWnd(parent, logoPath, effectCode, TileColourFilter, record) {}
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class QEffectBorder : public QEffectResourceWnd {
  Q_OBJECT
 public:
  QEffectBorder(QWidget* parent, const QString& logoPath, int effectCode, EffectInfo* record)
      : QEffectResourceWnd(parent, logoPath, effectCode, TileBorder, record) {}
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A transition tile frames itself only when the marked boundary has its
// transition (the transitions tab decides): a click moves no frame.
class QEffectTransitonsWnd : public QEffectResourceWnd {
  Q_OBJECT
 public:
  QEffectTransitonsWnd(QWidget* parent, const QString& logoPath, int effectCode, EffectInfo* record)
      : QEffectResourceWnd(parent, logoPath, effectCode, TileTransition, record) {}
  void mouseReleaseEvent(QMouseEvent* event) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// Subtitle, animation, decoration and sound tiles: they are dragged onto the
// preview and never become the panel's selection.
class QEffectSubtitleWnd : public QEffectResourceWnd {
  Q_OBJECT
 public:
  QEffectSubtitleWnd(QWidget* parent, const OverlayInfo& overlay, int kind, EffectInfo* record)
      : QEffectResourceWnd(parent, overlay, kind, record) {}
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The picture of the login corner mark.
constexpr const char* kCornerMarkLogin = "res/frame/effectpanel/cornermark_login.gif";
