#pragma once
// The start page of the editing workspace: a full-size overlay the editing
// client shows while the current feature holds no material. It shows a
// large picture for the feature and one add button, whose file dialog sends
// the chosen files straight to the engine; the clips then arrive in the
// feature's container and the page is hidden. Laid out for features 1, 2
// and 5; another feature leaves it as it was. UI thread only.

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>

class Qinitialise : public QWidget {
  Q_OBJECT
 public:
  explicit Qinitialise(QWidget* parent);

  void showForFeature(int feature);
  int feature() const { return m_feature; }
  // Where the preview ends, in the page's own coordinates: the button stays
  // above it, over the play bar's time row never (0: no bound).
  void setRoomBottom(int bottom);

  // "multimedia.add_clips" with sort ids 1, 2, ... (answer discarded).
  static void sendAddClips(const QStringList& files);
  // "multimedia.add_clips" with the one file and sort id 0.
  static void sendAddClip(const QString& file);

  QPushButton* photoAddButton() { return &m_photoAddButton; }
  QPushButton* embellishAddButton() { return &m_embellishAddButton; }
  QPushButton* cutJoinAddButton() { return &m_cutJoinAddButton; }
  QLabel* pictureLabel() { return &m_pictureLabel; }

 public slots:
  void response_Addrelease();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPushButton m_photoAddButton;
  QPushButton m_embellishAddButton;
  QPushButton m_cutJoinAddButton;
  // Each feature's picture, read when the page is first laid out for it:
  // the start shows one of the three.
  QPixmap m_photoPicture;
  QPixmap m_embellishPicture;
  QPixmap m_cutJoinPicture;
  QLabel m_pictureLabel;
  int m_feature = 0;
  int m_roomBottom = 0;
};
