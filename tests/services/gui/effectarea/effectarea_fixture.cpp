/*
 * Gives the effect-area tests a parent window and captures warnings, and turns engine payloads and
 * panel reports into values that can be compared. Resource panel warnings go to warnings_ from
 * SetUp until TearDown clears the runner. Reports are copied field by field, so a test can read
 * them after the sender's data is gone.
 */
#include "tests/services/gui/effectarea/effectarea_fixture.h"

#include <QMouseEvent>
#include <QTest>
#include <json/reader.h>

#include "common/text/text_convert.h"

#include "services/gui/datacenter/effect_types.h"
#include "services/gui/effectarea/qresource_panel.h"
#include "services/gui/effectarea/qresource_wnd.h"

void EffectArea_Test::SetUp() {
  Material_Test::SetUp();
  QResourcePanel::setWarningRunner(
      [this](QWidget*, const QString& text) { warnings_.push_back(text); });
  window_ = std::make_unique<QWidget>();
  window_->resize(600, 400);
}

void EffectArea_Test::TearDown() {
  // Panels parented to the window die with it, while the runner and the data centre are still in
  // place.
  window_.reset();
  pump(1);
  QResourcePanel::setWarningRunner(nullptr);
  Material_Test::TearDown();
}

std::vector<std::wstring> EffectArea_Test::requests(const std::string& name) const {
  std::vector<std::wstring> out;
  for (const auto& call : host_->calls_to(name)) out.push_back(call.payload);
  return out;
}

void EffectArea_Test::release(QWidget* w, Qt::MouseButton button) {
  QTest::mouseRelease(w, button, Qt::NoModifier, QPoint(5, 5));
}

void EffectArea_Test::press(QWidget* w, Qt::MouseButton button) {
  QTest::mousePress(w, button, Qt::NoModifier, QPoint(5, 5));
}

void EffectArea_Test::record(int event, void* data) {
  Seen_Report seen{event, false, -1, -1, nullptr};
  // Only these two events are read as carrying a TileReport; others keep the placeholder values,
  // since casting their data would misread it.
  if (data && (event == ResourceApplied || event == ResourceRestart)) {
    const auto* report = static_cast<const TileReport*>(data);
    seen.selects = report->selects;
    seen.kind = report->kind;
    seen.operation = report->operation;
    seen.tile = report->tile;
  }
  reports_.push_back(seen);
}

Json::Value json_of(const std::wstring& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  const std::string utf8 = bo::common::to_utf8_string(text);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &value, &errors)) return Json::Value();
  return value;
}
