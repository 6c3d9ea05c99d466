// The online configuration: GET "/mev/config.php?" + the five
// client-information pairs (location, asn, peerid, os, pf, in that order,
// nothing after them) from the product's client ("EBO/3.0"). The answer is
// the text a test stored as "online_config.text" (empty when none), with a
// Date header: "online_config.date" when set ("none" sends no Date), else
// the current time.

#include <time.h>

#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/product/product_checks.h"

namespace sitesim::routes {

void register_product_online_config(Routes& routes) {
  routes.get("/mev/config.php",
             [&sim = routes.sim()](const httplib::Request& req, httplib::Response& res) {
               if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
               const auto q = req.target.find('?');
               product::Pairs rest;
               const std::string problem = product::check_client_info(
                   q == std::string::npos ? "" : req.target.substr(q + 1), &rest);
               if (!problem.empty()) return product::refuse(res, 400, problem);
               if (!rest.empty())
                 return product::refuse(res, 400, "unexpected parameter " + rest[0].first);
               const std::string date = sim.value("online_config.date");
               if (date != "none")
                 res.set_header("Date", date.empty() ? product::http_date(time(nullptr)) : date);
               res.set_content(sim.value("online_config.text"), "text/plain");
             });
}

}  // namespace sitesim::routes
