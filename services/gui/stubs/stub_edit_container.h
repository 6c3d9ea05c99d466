#pragma once
// Shared shape of the stand-in edit containers of the embellish, cut and
// cut-and-join screens until their real containers are built: each takes
// the engine's add notices (copying their pictures, so every thumbnail
// still goes back to the engine), counts the material it holds and hides
// the start page when material arrived.

#include <QStringList>

#include "services/gui/editing/qcontainer.h"

class QStubEditContainer : public QEditVideoContainer {
  Q_OBJECT
 public:
  QStubEditContainer(QWidget* parent, int feature);

  int featureType() const override { return m_feature; }
  bool holdsMaterial() const override { return m_totalLength > 0; }
  bool panelHoldsMaterial() const override { return m_totalLength > 0; }
  void resetContent() override;
  void clearMaterial() override { resetContent(); }
  bool addChosenFile(const QString& path) override { return addFile(path); }
  void handleHostMessage(void* p1, void* reply, const char* name, const wchar_t* payload) override;
  void noticeText(const NoticeText& notice) override;

  // The clips the engine reported (ids in notice order).
  const QList<int>& clipIds() const { return m_clipIds; }
  int noticesTaken() const { return m_notices; }

 private:
  int m_feature;
  QList<int> m_clipIds;
  int m_notices = 0;
};
