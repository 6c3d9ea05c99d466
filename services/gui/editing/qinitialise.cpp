#include "services/gui/editing/qinitialise.h"

#include <algorithm>

#include <QResizeEvent>
#include <QPainter>
#include <QRegion>
#include <QStyleOption>

#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/qmain_client.h"
#include "services/gui/editing/video_container_base.h"
#include "services/gui/core/host_link.h"
#include "services/gui/widgets/skin_paths.h"

Qinitialise::Qinitialise(QWidget* parent)
    : QWidget(parent),
      m_photoAddButton(this),
      m_embellishAddButton(this),
      m_cutJoinAddButton(this),
      m_pictureLabel(this) {
  m_photoAddButton.setObjectName("mv_add_Qinitialise");
  m_photoAddButton.resize(166, 50);
  m_embellishAddButton.setObjectName("embelishvide_add_Qinitialise");
  m_embellishAddButton.resize(166, 50);
  m_cutJoinAddButton.setObjectName("clipconnect_add_Qinitialise");
  m_cutJoinAddButton.resize(215, 50);
  m_pictureLabel.resize(379, 368);
  for (QPushButton* b : {&m_photoAddButton, &m_embellishAddButton, &m_cutJoinAddButton}) {
    b->hide();
    connect(b, &QPushButton::released, this, &Qinitialise::response_Addrelease);
  }
}

void Qinitialise::showForFeature(int feature) {
  m_feature = feature;
  struct Layout {
    int width;
    QPixmap* picture;
    const char* file;
    QPushButton* button;
  };
  Layout layout{0, nullptr, nullptr, nullptr};
  switch (feature) {
    case 1: layout = {379, &m_photoPicture, "skin/initialise/mv.png", &m_photoAddButton}; break;
    case 2:
      layout = {491, &m_embellishPicture, "skin/initialise/embelishvide.png",
                &m_embellishAddButton};
      break;
    case 5:
      layout = {458, &m_cutJoinPicture, "skin/initialise/clipconnect.png", &m_cutJoinAddButton};
      break;
    default: break;
  }
  if (layout.button) {
    if (layout.picture->isNull()) layout.picture->load(skinFile(layout.file));
    m_pictureLabel.resize(layout.width, 368);
    m_pictureLabel.setPixmap(*layout.picture);
    for (QPushButton* b : {&m_photoAddButton, &m_embellishAddButton, &m_cutJoinAddButton})
      b->setVisible(b == layout.button);
  }
  m_pictureLabel.show();
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

void Qinitialise::setRoomBottom(int bottom) {
  if (bottom == m_roomBottom) return;
  m_roomBottom = bottom;
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

void Qinitialise::resizeEvent(QResizeEvent*) {
  m_pictureLabel.move((width() - m_pictureLabel.width()) / 2, 0);
  const int below = m_pictureLabel.y() + m_pictureLabel.height();
  QRegion shown(m_pictureLabel.isHidden() ? QRect() : m_pictureLabel.geometry());
  for (QPushButton* b : {&m_photoAddButton, &m_embellishAddButton, &m_cutJoinAddButton}) {
    // Under the picture where the preview has room for it; otherwise over the
    // picture's lower edge.
    const int top = m_roomBottom > 0 ? std::min(below, m_roomBottom - b->height()) : below;
    b->move((width() - b->width()) / 2, top);
    if (!b->isHidden()) shown += b->geometry();
  }
  // The page covers the whole workspace but takes the pointer only on its
  // picture and its button: around them the workspace stays in reach, so
  // the toolbar's add button (and the rest of the toolbar) works on an
  // empty project too.
  setMask(shown);
}

void Qinitialise::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void Qinitialise::sendAddClips(const QStringList& files) { videoContainerBase::addClips(files, 0); }

void Qinitialise::sendAddClip(const QString& file) { videoContainerBase::addClip(file, 0); }

void Qinitialise::response_Addrelease() {
  if (m_feature != 1 && m_feature != 2 && m_feature != 5) return;
  const QString folder = QString::fromStdWString(host_link::get_config(L"path_user_file_select"));
  FileDialogRequest request{this, kAddVideoTitle, folder, kAllMediaFilter, true};
  if (m_feature == 1) {
    request.caption = kSelectImageTitle;
    request.filter = kImageFilter;
  } else if (m_feature == 2) {
    request.filter = kVideoFilter;
    request.multiple = false;
  }
  const FileChoice choice = chooseFiles(request);
  if (!choice.accepted || choice.files.isEmpty()) return;
  // Stored first, so the next dialog starts here even when the engine
  // refuses every file.
  host_link::remember_config(L"path_user_file_select", choice.folder.toStdWString());
  auto* client = dynamic_cast<QMainClient*>(parentWidget());
  if (m_feature == 1 && client) {
    // Through the photo container, so its kind check, its 100-picture cap
    // and its failure prompts apply to these files too.
    client->addPhotoFiles(choice.files);
  } else {
    if (client) client->beginLoading();
    if (m_feature == 2)
      sendAddClip(choice.files.first());
    else
      sendAddClips(choice.files);
  }
  hide();
}
