/*
 * Turns the engine's add notices into a running list of clip ids and a total length, which is what
 * the container reports as held material. Further notices add to these until resetContent clears
 * them.
 */
#include "services/gui/stubs/stub_edit_container.h"

#include <cstring>

#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/qmain_client.h"

QStubEditContainer::QStubEditContainer(QWidget* parent, int feature)
    : QEditVideoContainer(parent), m_feature(feature) {}

void QStubEditContainer::resetContent() {
  m_totalLength = 0;
  m_clipIds.clear();
  m_videoFileName.clear();
}

void QStubEditContainer::handleHostMessage(void*, void*, const char* name, const wchar_t* payload) {
  if (!name || !payload) return;
  if (std::strcmp(name, "gui.operationcontainer.add_clip_state") == 0)
    postNotificationText(payload, this);
}

void QStubEditContainer::noticeText(const NoticeText& notice) {
  ++m_notices;
  int failures = 0;
  const QList<ClipInfo> clips = parserAddClips(failures, notice.text, true);
  for (const ClipInfo& clip : clips) {
    m_clipIds << clip.id;
    m_totalLength += clip.length;
    // Keeps the name of the first clip that has one.
    if (m_videoFileName.isEmpty()) m_videoFileName = QString::fromStdWString(clip.fileName);
  }
  // A notice without clips leaves the start page showing.
  if (clips.isEmpty()) return;
  // The client may be several levels up, so the nearest one is searched for.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* client = dynamic_cast<QMainClient*>(w)) {
      client->responsenitialisehide(true);
      break;
    }
  }
}
