#pragma once
// Helpers of the dialog tests: the modal box a dialog opens next, and the
// JSON payloads the dialogs send.

#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <json/json.h>

#include "common/text/text_convert.h"

namespace dialog_test {

// Runs action on the next modal dialog once it runs; the dialog's exec
// returns when action (or the dialog itself) closes it. A dialog that
// never comes leaves action unrun.
inline void onNextModal(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer();
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    timer->stop();
    timer->deleteLater();
    action(modal);
  });
  timer->start();
  // Given up after a while, so a test that fails does not leave it running.
  QTimer::singleShot(10000, timer, [timer] { timer->deleteLater(); });
}

// A JSON payload read back; null when it is not JSON.
inline Json::Value jsonOf(const std::wstring& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string utf8 = bo::common::to_utf8_string(text);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors)) return Json::Value();
  return root;
}

}  // namespace dialog_test
