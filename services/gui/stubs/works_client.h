#pragma once
// Stand-in for the local works page until it is built.

#include "services/gui/main/mainframe/feature_type.h"
#include "services/gui/widgets/qbase_client.h"

class WorksClient : public QBaseClient {
  Q_OBJECT
 public:
  explicit WorksClient(QWidget* parent = nullptr) : QBaseClient(parent) {}

 public slots:
  void works_save_completed(FeatureType, int) {}
};
