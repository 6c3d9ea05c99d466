// A look-alike of the first site's partner-login callback on the second
// site's host: the program must not take a login result from any host but
// the first site's passport host.
//   GET /partner_thirdLoginCallback   a valid-looking result as text/plain

#include <string>

#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace sitesim::routes {

void register_site2_partner_decoy(Routes& routes) {
  routes.get("/partner_thirdLoginCallback", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(site1::partner_login_result("qzone"), "text/plain; charset=utf-8");
  });
}

}  // namespace sitesim::routes
