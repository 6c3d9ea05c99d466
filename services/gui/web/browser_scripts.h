#pragma once
// The scripts a browser puts into every document of its main frame, which
// make window.external.<name>(...) reach the browser's script bridge.
//
// The page's own world gets a shim that defines one function per
// registered name on window.external; a call posts its name and arguments
// to the window itself and returns nothing. A second script, in an
// isolated world the page cannot reach, holds the only end of the web
// channel: it takes those posts (from this window only, never from a frame
// or another window) and forwards them, with the document's address, to
// the bridge object. Frames get neither script.

#include <QString>
#include <QStringList>

// Name of the bridge object on the web channel.
inline constexpr char kBridgeObjectName[] = "aroExternal";

// The shim of the page's world, defining names.
QString externalShimScript(const QStringList& names);

// The isolated world's script (the web channel's client included).
QString externalBridgeScript();
