/*
 * Builds the partner entry address and recognises the callback page, both from the configured
 * passport base, which is read afresh for each call.
 */
#include "services/gui/dialogs/partner_login.h"

#include "common/config/settings_catalogue.h"

namespace {

constexpr char kEntryPath[] = "/partner_thirdLoginEntry?tlclient=vsebo&tlsite=";
constexpr char kCallbackPath[] = "/partner_thirdLoginCallback";

// Trailing slashes go because both path constants begin with one: "host//" becomes "host".
QString passportBase() {
  QString base =
      QString::fromStdString(bo::config::setting(bo::config::settings::site1_passport_base));
  while (base.endsWith('/')) base.chop(1);
  return base;
}

const char* siteWord(int siteCode) {
  switch (siteCode) {
    case 1: return "alipay";
    case 2: return "sina";
    case 3: return "qzone";
    default: return "";
  }
}

}  // namespace

QString partnerLoginEntryUrl(int siteCode) {
  return passportBase() + kEntryPath + siteWord(siteCode);
}

bool isPartnerLoginCallback(const QUrl& url) {
  const QUrl base(passportBase());
  if (!url.isValid() || url.scheme() != "https" || base.scheme() != "https") return false;
  if (url.host().isEmpty() || url.host() != base.host()) return false;
  // 443 stands in for a port left out, so an address with ":443" matches a base without it.
  if (url.port(443) != base.port(443)) return false;
  if (!url.userInfo().isEmpty()) return false;
  return url.path(QUrl::FullyEncoded) == kCallbackPath;
}
