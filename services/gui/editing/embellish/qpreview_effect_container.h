#pragma once
// The overlay edit box laid over the live preview: the user places a
// subtitle, animation, decoration or sound-effect picture on the video,
// moves and resizes it, types a subtitle's text, picks its colour and how
// long it shows, deletes it or finishes, which adds or changes the overlay
// in the engine. Positions and sizes go to the engine as fractions of the
// preview's width. The play window owns one box and drives it; the box
// reports with notifyPlayWndOperation. UI thread only.

#include <string>

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "services/gui/effectarea/tile_report.h"
#include "services/gui/editing/embellish/subtitle_popups.h"
#include "services/gui/widgets/qcustomize_push_button.h"

struct BoundedPicture;
struct EffectInfo;
class BubbleWarningWidget;
class PictureLoad;
class QLabel;
class SubtitleTextValidator;

enum SubtitleOperation : int {
  SubtitleCommitted = 0,  // finished: added, changed or nothing to do
  SubtitleDeleted = 1,
};

// The transparent surface the box is dragged by.
class QBackground : public QWidget {
  Q_OBJECT
 public:
  explicit QBackground(QWidget* parent);
  void setPictureRect(const QRect& rect) { m_rect = rect; }
  QRect pictureRect() const { return m_rect; }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QRect m_rect;
};

// The subtitle's one-line editor: no quotes or percent signs, 30 characters.
class QSubtitleTextEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit QSubtitleTextEdit(QWidget* parent);
  void setFontFile(const QString& path);
  void setFontSize(int size);
  int fontId() const { return m_fontId; }

 private:
  int m_fontId = -1;
};

class QPreviewEffectContainer : public QWidget {
  Q_OBJECT
 public:
  explicit QPreviewEffectContainer(QWidget* parent = nullptr);
  ~QPreviewEffectContainer() override;

  // The box's operations.
  void setEffectType(int kind);
  void setTextMode(bool on);
  void loadOverlayInfo(const OverlayInfo& info);
  void fitPlaySize();
  void reloadPicture();
  bool hasOverlayAt(qint64 time, int x, int y);
  QPoint openOverlayAt(qint64 time, int x, int y);
  void closeEdit();
  void deleteOverlay();

  void setEffectRecord(const EffectInfo* record) { m_record = record; }
  const EffectInfo* effectRecord() const { return m_record; }
  void setEffectCode(int code) { m_effectCode = code; }
  int effectCode() const { return m_effectCode; }
  void setUuid(const QString& uuid) { m_uuid = uuid; }
  int editedOverlayId() const { return m_overlayId; }
  void setEditedOverlayId(int id) { m_overlayId = id; }
  qint64 from() const { return m_from; }
  void setFrom(qint64 from) { m_from = from; }
  qint64 durationUs() const;
  void setAllowedArea(const QRect& area) { m_playArea = area; }
  QRect allowedArea() const { return m_playArea; }
  void setRelativePosition(double x, double y) {
    m_relX = x;
    m_relY = y;
  }
  double relativeX() const { return m_relX; }
  double relativeY() const { return m_relY; }
  QRect subtitlePictureRect() const { return m_pictureRect; }
  // The picture as decoded for the box; null until it is in.
  const QImage& picture() const { return m_picture; }
  void setPictureRect(const QRect& rect) { m_pictureRect = rect; }
  const std::wstring& answerText() const { return m_answer; }
  QColor colour() const { return m_colour; }
  double fontSizeFraction() const { return m_fontFraction; }

  // The play window's handle on the box.
  // The preview's position while no overlay of the engine is open: a new
  // overlay starts there.
  qint64 currentTime() const { return m_from; }
  void setCurrentTime(qint64 t);
  bool hitTest(qint64 time, const QPoint& point) {
    return hasOverlayAt(time, point.x(), point.y());
  }
  QPoint editingPlace(qint64 time, const QPoint& point) {
    return openOverlayAt(time, point.x(), point.y());
  }
  // The overlays' start times as the engine's "overlays_from" answer.
  std::wstring currentEffectText() const;
  void apply();

  // Showing waits while the picture is read: the box shows once placed.
  void setVisible(bool visible) override;

  QSubtitleOperationPanel* operationBar() const { return m_bar; }
  QSubtitleColorPanel* colourPopup() const { return m_colourPopup; }
  QSubtitleDurationPanel* durationPopup() const { return m_durationPopup; }
  QSubtitleTextEdit* textEditor() const { return m_editor; }
  QBackground* dragSurface() const { return m_surface; }
  QCustomizePushButton* cornerButton() const { return m_corner; }

 signals:
  void notifyPlayWndOperation(SubtitleOperation operation, void* data);

 public slots:
  void responseOperationPanel(subtitleOperationType operation, void* data);
  void responseSubtitleColorChanged(QColor colour, void* data);
  void responseSize(CustomizeButtonOperation operation, QCustomizePushButton* button);

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int barWidth() const { return m_effectCode == OverlayCodeSubtitle ? 170 : 105; }
  // Sizes the picture's rectangle from the picture's size; false while
  // the picture is read, or when there is none or it may not be placed.
  bool loadPicture(const QString& file, double widthFraction);
  // Reads the picture as the box shows it, off the UI thread
  // (bounded_picture.h): its size from its headers and the picture decoded
  // no larger than the play area. False until it is in (pictureRead then
  // places the box as the step that asked would have); one the decoder
  // refuses (more pixels than the "logo_max_pixels" setting, or past
  // another of its bounds) is not placed, and the box says why.
  bool readPicture(const QString& file);
  void pictureRead(const QString& file, const BoundedPicture& picture);
  void refusePicture(const QString& text);
  // Sizes the box for an overlay of the engine opened for editing.
  void placeOpenedOverlay();
  void placePopups();
  void hideAll();
  void followFontSize();
  void keepInsidePlayArea();
  // The editor refused what was typed: says so when the font lacks it.
  void textRefused();
  void showStart();

  QBackground* m_surface;
  QSubtitleOperationPanel* m_bar;
  QSubtitleColorPanel* m_colourPopup;
  QSubtitleDurationPanel* m_durationPopup;
  QSubtitleTextEdit* m_editor;
  QCustomizePushButton* m_corner;
  BubbleWarningWidget* m_refusal;
  QLabel* m_start;
  SubtitleTextValidator* m_validator = nullptr;
  QImage m_picture;
  PictureLoad* m_pictureLoad = nullptr;  // a child; null before the first
  // The file m_picture was read from, its size by its header, the file
  // being read, and the file last refused with what the box said (so that a
  // drag, which asks at every move, reads and logs it once).
  QString m_pictureFile;
  QSize m_pictureSize;
  QString m_pendingFile;
  QString m_refusedFile;
  QString m_refusedText;
  // The box edits an overlay of the engine (openOverlayAt), not a dragged
  // effect: it is sized so once its picture is in.
  bool m_placingOpened = false;
  // Asked to show while its picture was read.
  bool m_showOnceRead = false;
  QPoint m_cornerPress;
  double m_relX = 0;
  double m_relY = 0;
  std::wstring m_answer;
  int m_editKind = 5;
  double m_fontFraction = 0;
  qint64 m_from = 0;
  OverlayInfo m_info;
  const EffectInfo* m_record = nullptr;
  int m_effectCode = 0;
  QString m_uuid;
  int m_overlayId = 0;
  QRect m_playArea{QPoint(0, 0), QPoint(-1, -1)};
  QRect m_pictureRect{QPoint(0, 0), QPoint(-1, -1)};
  QColor m_colour;
  bool m_loaded = false;
};
