#pragma once
// Stand-in for the material centre until it is built.

#include <string>

#include "services/gui/main/mainframe/feature_type.h"
#include "services/gui/widgets/qbase_client.h"

class MaterialClient : public QBaseClient {
  Q_OBJECT
 public:
  explicit MaterialClient(QWidget* parent = nullptr) : QBaseClient(parent) {}

  // The client it was opened from, for its back button.
  void set_back_feature(int client) { m_backFeature = client; }
  int back_feature() const { return m_backFeature; }
  void select_category(int, const std::wstring&) {}

  void handleHostMessage(int code, void* w1, void* reply, void* w2, void* w3) override;

 signals:
  void notify_open_login_wnd();
  void notify_back_edit_feature(FeatureType feature, void* data);

 private:
  int m_backFeature = 0;
};
