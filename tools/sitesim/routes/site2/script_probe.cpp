// Second-site pages that try to reach the program's script bridge from
// where they must not: as a frame inside the home page, and as the main
// frame's document after the home page moved away.
//   GET /aro_probe/frame  calls window.external.execute, posts the bridge's
//                         message to the page above it and, when it finds
//                         a web channel transport, sends an invoke of the
//                         bridge object through it
//   GET /aro_probe/top    the same, as the window's own document
//   GET /aro_probe/done   an empty answer; the pages load it last, so the
//                         journal tells that they ran

#include <string>

#include "tools/sitesim/routes.h"

namespace sitesim::routes {
namespace {

std::string probe(const std::string& where) {
  const std::string link = "aro://|exit|";
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>" + where +
         "\n<script>\n"
         "var tried = [];\n"
         "try { window.external.execute('aro', '" +
         link +
         "'); tried.push('external'); }\n"
         "catch (e) { tried.push('external:' + e.name); }\n"
         "var message = {__aroExternal: {name: 'execute', args: ['aro', '" +
         link +
         "']}};\n"
         "try { window.top.postMessage(message, '*'); tried.push('top'); } catch (e) {}\n"
         "try { window.postMessage(message, '*'); tried.push('self'); } catch (e) {}\n"
         "try {\n"
         "  if (typeof qt !== 'undefined' && qt.webChannelTransport) {\n"
         "    qt.webChannelTransport.send(JSON.stringify({type: 6, object: 'aroExternal',\n"
         "        method: 'call', args: [String(window.top.location), 'execute', ['aro', '" +
         link +
         "']], id: 1}));\n"
         "    tried.push('transport');\n"
         "  }\n"
         "} catch (e) {}\n"
         "var done = new Image();\n"
         "done.src = '/aro_probe/done?from=" +
         where +
         "&tried=' + encodeURIComponent(tried.join(','));\n"
         "</script></body></html>\n";
}

}  // namespace

void register_site2_script_probe(Routes& routes) {
  routes.get("/aro_probe/frame", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(probe("frame"), "text/html; charset=utf-8");
  });
  routes.get("/aro_probe/top", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(probe("top"), "text/html; charset=utf-8");
  });
  routes.get("/aro_probe/done",
             [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
}

}  // namespace sitesim::routes
