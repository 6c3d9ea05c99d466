// The product's home page, shown in the program's main frame.
//   GET /Aro/index20   HTML whose buttons call window.external.execute with
//                      the program's link commands (gopage, editvideo, exit)
//
// The simulator value "home_page_variant" picks another page:
//   "iframe"    the page holds a frame of the second site that tries to
//               reach the script bridge; once the frame has loaded, the
//               page itself calls execute("aro", "aro://|sentinel|")
//   "navigate"  the page's script moves the window to a second-site page
//               that calls the bridge (tools/sitesim/routes/site2/script_probe.cpp)
//   "redirect"  a 302 to that second-site page
// Every variant has a link (id "away") to that page. Faults (500, delay, a
// dropped connection) come from the simulator's fault table.

#include <string>

#include "tools/sitesim/routes.h"

namespace sitesim::routes {
namespace {

constexpr char VARIANT_KEY[] = "home_page_variant";

std::string button(const std::string& id, const std::string& first, const std::string& link) {
  return "<button id=\"" + id + "\" onclick=\"window.external.execute('" + first + "', '" + link +
         "')\">" + id + "</button>\n";
}

std::string page(Site_Sim& sim, const std::string& variant) {
  const std::string probe = sim.base_https(Peer::site2) + "/aro_probe";
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Aro</title></head><body>\n"
      "<h1>Aro</h1>\n";
  html += button("gopage", "aro", "aro://|interface|gopage|https://www.aro.example/news|");
  html += button("editvideo", "aro", "aro://|editvideo|explorer|files|systemmenu|/tmp/clip.mp4|");
  html += button("exit", "aro", "aro://|exit|");
  html += button("capital", "Aro", "aro://|exit|");
  html += "<a id=\"away\" href=\"" + probe + "/top\">away</a>\n";
  if (variant == "iframe") {
    html += "<iframe id=\"probe\" src=\"" + probe +
            "/frame\" onload=\"window.external.execute('aro', 'aro://|sentinel|')\"></iframe>\n";
  } else if (variant == "navigate") {
    html += "<script>window.location.href = '" + probe + "/top';</script>\n";
  }
  return html + "</body></html>\n";
}

}  // namespace

void register_product_home_page(Routes& routes) {
  Site_Sim& sim = routes.sim();
  routes.get("/Aro/index20", [&sim](const httplib::Request&, httplib::Response& res) {
    const std::string variant = sim.value(VARIANT_KEY);
    if (variant == "redirect")
      return res.set_redirect(sim.base_https(Peer::site2) + "/aro_probe/top");
    res.set_content(page(sim, variant), "text/html; charset=utf-8");
  });
}

}  // namespace sitesim::routes
