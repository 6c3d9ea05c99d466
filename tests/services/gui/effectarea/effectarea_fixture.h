#pragma once
// What the effect-area tests share: the material-centre fixture (a data
// centre on the test's folder, the engine's requests answered by a
// stand-in host), records made by the test, and a recorder of the reports
// that leave a panel or the container.

#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "services/gui/effectarea/tile_report.h"
#include "tests/services/gui/material/material_fixture.h"

struct EffectInfo;
class QResourceWndBase;

// The JSON value of a wide text (null when it does not parse).
Json::Value json_of(const std::wstring& text);

// A copy of one report.
struct Seen_Report {
  int event;
  bool selects;
  int kind;
  int operation;
  QResourceWndBase* tile;
};

class EffectArea_Test : public Material_Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Payloads of the engine requests of one name, in order.
  std::vector<std::wstring> requests(const std::string& name) const;
  // Left or right release (or press) on a widget.
  static void release(QWidget* w, Qt::MouseButton button = Qt::LeftButton);
  static void press(QWidget* w, Qt::MouseButton button = Qt::LeftButton);
  // Copies reports of event 0 (with a TileReport) and others.
  void record(int event, void* data);

  template <class T>
  T* keep(std::unique_ptr<T> record) {
    T* raw = record.get();
    records_.push_back(std::move(record));
    return raw;
  }

  std::unique_ptr<QWidget> window_;
  std::vector<Seen_Report> reports_;
  std::vector<QString> warnings_;
  std::vector<std::unique_ptr<EffectInfo>> records_;
};
