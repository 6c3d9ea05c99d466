// Effect packs: GET "/onlineconfig/aroeffect?" (no parameters) answers the
// strategy list, and GET "/onlineconfig/effects.zip" the pack, always with
// Content-Length.
//
// Without a pack of the test's own, the starter pack the build made is
// offered (starter_effect_pack.h), with its version range; its material
// files are the material pages of material.cpp. It is read while the
// simulator starts, so no answer waits for it.
//
// Values a test sets: "effect.pack" (the pack's bytes instead of the
// starter pack), "effect.starter" = "0" (no starter pack: with no pack of
// the test's own the pack answers 404), "effect.reply" (answered as it is
// instead of the strategy list), "effect.min" / "effect.max" (the version
// range), "effect.md5" (instead of the pack's upper-case MD5).
//
// A slow answer is the per-path fault with a delay: set_fault(product,
// "/onlineconfig/aroeffect", {delay_ms, 0, none, 1}) makes the next
// strategy answer wait that long (cut short when the simulator stops).

#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/product/product_checks.h"
#include "tools/sitesim/starter_effect_pack.h"

namespace sitesim::routes {
namespace {

using Pack = std::shared_ptr<const Starter_Effect_Pack>;

// The starter pack when it is offered now (null when there is none or the
// test switched it off).
Pack starter(Site_Sim& sim, const Pack& pack) {
  return sim.value("effect.starter") == "0" ? nullptr : pack;
}

}  // namespace

void register_product_effect(Routes& routes) {
  Site_Sim& sim = routes.sim();
  const Pack pack = load_starter_effect_pack();
  routes.get("/onlineconfig/aroeffect", [&sim, pack](const httplib::Request& req,
                                                     httplib::Response& res) {
    if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
    const auto q = req.target.find('?');
    if (q != std::string::npos && q + 1 < req.target.size())
      return product::refuse(res, 400, "no parameters expected");
    const std::string reply = sim.value("effect.reply");
    if (!reply.empty()) {
      res.set_content(reply, "application/json");
      return;
    }
    std::string own = sim.value("effect.pack");
    const std::string* bytes = &own;
    std::string min = "2.0.0.0", max = "2.0.9.9999", version = "3";
    if (own.empty()) {
      if (const Pack offered = starter(sim, pack)) {
        bytes = &offered->archive;
        min = offered->min_version;
        max = offered->max_version;
        version = offered->version;
      }
    }
    const std::string md5 = sim.value("effect.md5", product::md5_upper(*bytes));
    res.set_content("{\"strategies\":[{\"arominver\":\"" + sim.value("effect.min", min) +
                        "\",\"aromaxver\":\"" + sim.value("effect.max", max) +
                        "\",\"effectver\":\"" + version + "\",\"url\":\"" + product::own_base(req) +
                        "/onlineconfig/effects.zip\",\"filemd5\":\"" + md5 + "\"}]}",
                    "application/json");
  });
  routes.get("/onlineconfig/effects.zip",
             [&sim, pack](const httplib::Request& req, httplib::Response& res) {
               if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
               std::string own = sim.value("effect.pack");
               if (own.empty()) {
                 if (const Pack offered = starter(sim, pack)) own = offered->archive;
               }
               if (own.empty()) return product::refuse(res, 404, "no pack");
               res.set_content(own, "application/zip");
             });
}

}  // namespace sitesim::routes
