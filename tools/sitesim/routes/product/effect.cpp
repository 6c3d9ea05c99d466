// Effect packs: GET "/onlineconfig/aroeffect?" (no parameters) answers the
// strategy list, and GET "/onlineconfig/effects.zip" the pack, always with
// Content-Length.
//
// Values a test sets: "effect.pack" (the pack's bytes; no pack: 404),
// "effect.reply" (answered as it is instead of the strategy list),
// "effect.min" / "effect.max" (the version range, default 2.0.0.0 and
// 2.0.9.9999), "effect.md5" (instead of the pack's upper-case MD5).

#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/product/product_checks.h"

namespace sitesim::routes {

void register_product_effect(Routes& routes) {
  Site_Sim& sim = routes.sim();
  routes.get(
      "/onlineconfig/aroeffect", [&sim](const httplib::Request& req, httplib::Response& res) {
        if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
        const auto q = req.target.find('?');
        if (q != std::string::npos && q + 1 < req.target.size())
          return product::refuse(res, 400, "no parameters expected");
        const std::string reply = sim.value("effect.reply");
        if (!reply.empty()) {
          res.set_content(reply, "application/json");
          return;
        }
        const std::string pack = sim.value("effect.pack");
        const std::string md5 = sim.value("effect.md5", product::md5_upper(pack));
        res.set_content("{\"strategies\":[{\"arominver\":\"" + sim.value("effect.min", "2.0.0.0") +
                            "\",\"aromaxver\":\"" + sim.value("effect.max", "2.0.9.9999") +
                            "\",\"effectver\":\"3\",\"url\":\"" + product::own_base(req) +
                            "/onlineconfig/effects.zip\",\"filemd5\":\"" + md5 + "\"}]}",
                        "application/json");
      });
  routes.get("/onlineconfig/effects.zip",
             [&sim](const httplib::Request& req, httplib::Response& res) {
               if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
               const std::string pack = sim.value("effect.pack");
               if (pack.empty()) return product::refuse(res, 404, "no pack");
               res.set_content(pack, "application/zip");
             });
}

}  // namespace sitesim::routes
