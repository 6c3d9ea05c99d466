#pragma once
// The cells of the photo slide-show strip (QPhotoLoadedWnd: a picture with
// its transition part) and of the join list (QVideoLoadedWnd: a video with
// its name), each drawn with QImageWidget. A cell keeps its own copy of its
// picture. Presses on a cell or its parts are reported to the strip with
// the part's kind (0 cell, 1 picture, 2 transition): left 0, left with Ctrl
// 11, other buttons 8; entering 6, leaving 7, the delete button 4. Clip id
// 0 is the theme's pre-video cell, 2147483647 its post-video cell. UI
// thread only.

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include "services/gui/editing/strip/qimage_wnd.h"

class QImageWidget : public QWidget {
  Q_OBJECT
 public:
  // kind: 1 picture, 2 transition.
  QImageWidget(QWidget* cell, int kind);

  void setPicture(const QImage* picture);
  void setSelectedFlag(bool on);
  bool selectedFlag() const { return m_selected != 0; }
  void setClipId(int id);
  int kind() const { return m_kind; }
  // Marks the picture of a clip whose file changed after the add (change 1:
  // rewritten or replaced, 2: moved or deleted; 0 clears the mark).
  void setSourceChange(int change);
  int sourceChange() const { return m_sourceChange; }

 signals:
  void mouseEnter();
  void mouseLeave();
  void notifyParentOperation(QOperationEvent event, QOperationEventParam param);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPixmap m_preMark;
  QPixmap m_postMark;
  QPixmap m_transitionMark;
  const QImage* m_picture = nullptr;  // the cell's
  int m_selected = 0;
  int m_kind;
  int m_clipId = -1;
  int m_sourceChange = 0;
};

class QPhotoLoadedWnd : public QImageWnd {
  Q_OBJECT
 public:
  QPhotoLoadedWnd(QWidget* strip, int index, qint64 duration);

  virtual void setHover(int hover);
  int clipId() const override { return m_clipId; }
  virtual void setClipId(int id);
  int pictureX() override;

  // Keeps a copy of the picture; a null picture is not set.
  void setPicture(const QImage& picture);
  const QImage* picture() const override { return m_picture.isNull() ? nullptr : &m_picture; }
  bool hasPicture() const { return !m_picture.isNull(); }
  // Turns the picture a quarter clockwise or counter-clockwise.
  void rotatePicture(bool clockwise);
  // The clip's file changed after the add (QImageWidget::setSourceChange):
  // the picture is marked and the cell's tip names the file.
  void markSourceChange(int change, const QString& file);
  int sourceChange() const { return m_pictureWidget.sourceChange(); }

  void setSelectedMark(bool on) override;
  void setTransitionMark(bool on) override;
  int fadeId() const override { return m_fadeId; }
  void setFadeId(int id) { m_fadeId = id; }
  int feature() const { return m_feature; }
  void setFeature(int feature) { m_feature = feature; }
  QImageWidget* pictureWidget() { return &m_pictureWidget; }
  QImageWidget* transitionWidget() { return &m_transitionWidget; }
  QPushButton* deleteButton() { return &m_deleteButton; }
  bool dropLine() const { return drawFlag(DrawMark); }

 public slots:
  void clickDelete();
  void responseParentOperation(QOperationEvent event, QOperationEventParam param);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_picture;
  QPixmap m_border;
  int m_fadeId = -1;
  int m_feature = 0;
  int m_hover = 0;
  int m_clipId = -1;
  QImageWidget m_pictureWidget;
  QImageWidget m_transitionWidget;
  QPushButton m_deleteButton;
};

class QVideoLoadedWnd : public QPhotoLoadedWnd {
  Q_OBJECT
 public:
  QVideoLoadedWnd(QWidget* strip, int index, qint64 duration, const QString& fileName, int clipId);

  bool isVideoCell() const override { return true; }
  QString fileName() const override { return m_fileName; }
  // Asks the engine for pictures at a third and two thirds of the clip.
  void requestThumbnails();

 private:
  QString m_fileName;
};
