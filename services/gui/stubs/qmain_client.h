#pragma once
// Stand-in for the editing workspace until it is built: an empty page with
// the interface the main frame and the router use.

#include <QStringList>

#include "services/gui/main/mainframe/feature_type.h"
#include "services/gui/widgets/qbase_client.h"

enum mainClientOperation : int {
  MainClientRecordMask = 0,
  MainClientMaterialCentre = 2,
  MainClientWorks = 3,
};

class QMainClient : public QBaseClient {
  Q_OBJECT
 public:
  explicit QMainClient(QWidget* parent = nullptr);

  // Idle: no save-completed window and no modal dialog open.
  bool isIdle() const;
  bool keyPressed(int key);
  void addFiles(const QStringList& files);
  // The feature the operation container has active.
  FeatureType currentFeature() const { return m_feature; }
  // May ask the user to give up the current project; false when refused.
  bool switchFeature(FeatureType feature);
  void showFeature(FeatureType feature);
  bool isSaveCompletedVisible() const { return false; }
  void hideSaveCompletedWindow() {}
  // True when a feature holds material (a play range that ends after 0).
  bool holdsMaterial() const { return false; }

  void handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3) override;

 signals:
  void notifyFrameWndOperation(mainClientOperation operation, void* data);
  void notifyFrameWndSwitchClient(FeatureType feature, void* data);
  void notify_works_save_completed(FeatureType feature, int result);

 private:
  FeatureType m_feature = FeatureNone;
};
