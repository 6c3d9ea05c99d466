/*
 * Builds the two scripts that carry a page's window.external calls to the bridge object. The shim
 * turns each call into a message posted to the window, and the bridge script picks that message up
 * and passes it over the web channel. The two share nothing but the message's shape, so
 * __aroExternal, name and args must change in both together.
 */
#include "services/gui/web/browser_scripts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// %1: the names as a JSON array.
constexpr char kShim[] = R"JS(
(function () {
  'use strict';
  var names = %1;
  var post = window.postMessage.bind(window);
  var external = window.external;
  if (!external || (typeof external !== 'object' && typeof external !== 'function')) {
    external = {};
    try {
      Object.defineProperty(window, 'external', {value: external, configurable: true});
    } catch (e) {}
  }
  names.forEach(function (name) {
    var call = function () {
      try {
        post({__aroExternal: {name: name, args: Array.prototype.slice.call(arguments)}}, '*');
      } catch (e) {
        console.error('window.external.' + name + ': ' + e);
      }
    };
    try { external[name] = call; } catch (e) {}
  });
})();
)JS";

// Calls made before the channel connects wait in pending and go out in their order once bridge is
// set. A result other than S_OK is only logged, because the page's call has returned long before.
constexpr char kBridge[] = R"JS(
(function () {
  'use strict';
  var bridge = null;
  var pending = [];
  function forward(call) {
    bridge.call(String(window.location.href), call.name, call.args, function (result) {
      if (result !== 'S_OK') console.error('window.external.' + call.name + ': ' + result);
    });
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.%1;
    var calls = pending;
    pending = [];
    calls.forEach(forward);
  });
  window.addEventListener('message', function (event) {
    if (event.source !== window) return;
    var data = event.data;
    if (!data || typeof data !== 'object' || !data.__aroExternal) return;
    var call = data.__aroExternal;
    if (typeof call.name !== 'string' || !Array.isArray(call.args)) return;
    if (bridge) forward(call); else pending.push(call);
  });
})();
)JS";

}  // namespace

QString externalShimScript(const QStringList& names) {
  const QByteArray list =
      QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact);
  // As JSON the names are a valid script literal, quotes escaped: one name gives ["execute"].
  return QString::fromLatin1(kShim).arg(QString::fromUtf8(list));
}

QString externalBridgeScript() {
  // The web channel's client, shipped inside the Qt WebChannel library.
  QFile client(":/qtwebchannel/qwebchannel.js");
  QString text;
  if (client.open(QIODevice::ReadOnly)) text = QString::fromUtf8(client.readAll());
  // The client goes first because the bridge script uses QWebChannel at once.
  return text + QString::fromLatin1(kBridge).arg(QString::fromLatin1(kBridgeObjectName));
}
