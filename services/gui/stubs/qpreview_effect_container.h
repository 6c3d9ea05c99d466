#pragma once
// Stand-in for the subtitle overlay laid over the play window until the
// embellish screen is built: the values and calls the play window uses; it
// draws nothing and never finds a subtitle under a point.

#include <string>

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QWidget>

enum SubtitleOperation : int {
  SubtitleCommitted = 0,
};

class QPreviewEffectContainer : public QWidget {
  Q_OBJECT
 public:
  explicit QPreviewEffectContainer(QWidget* parent = nullptr) : QWidget(parent) { hide(); }

  void closeEdit() { ++m_closes; }
  int closeCount() const { return m_closes; }
  void setEffectType(int operation) { m_effectType = operation; }
  void setPlacementValue(const QByteArray& value) { m_placement = value; }
  void resetPlacement() { m_placement.clear(); }
  void loadPlacement(const QByteArray& data) { m_placement = data; }
  qint64 currentTime() const { return m_currentTime; }
  void setCurrentTime(qint64 t) { m_currentTime = t; }
  int editedOverlayId() const { return m_editedOverlay; }
  void setEditedOverlayId(int id) { m_editedOverlay = id; }
  void setAllowedArea(const QRect& area) { m_area = area; }
  QRect allowedArea() const { return m_area; }
  void setRelativePosition(double x, double y) {
    m_relX = x;
    m_relY = y;
  }
  double relativeX() const { return m_relX; }
  double relativeY() const { return m_relY; }
  QRect subtitlePictureRect() const { return QRect(0, 0, 0, 0); }
  bool hitTest(qint64, const QPoint&) const { return false; }
  QPoint editingPlace(qint64, const QPoint&) const { return QPoint(); }
  // The overlays' start times as an "overlays_from" answer.
  std::wstring currentEffectText() const { return m_effectText; }
  void setCurrentEffectText(const std::wstring& text) { m_effectText = text; }
  void apply() { ++m_applies; }
  int applyCount() const { return m_applies; }

 signals:
  void notifyPlayWndOperation(SubtitleOperation operation, void* data);

 private:
  int m_closes = 0;
  int m_effectType = 0;
  QByteArray m_placement;
  qint64 m_currentTime = 0;
  int m_editedOverlay = 0;
  QRect m_area;
  double m_relX = 0;
  double m_relY = 0;
  std::wstring m_effectText;
  int m_applies = 0;
};
