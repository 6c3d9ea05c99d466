/*
 * Builds site addresses from configured bases, cutting trailing slashes so each appended path
 * brings the one slash; a kind other than 1 or 3 yields a null string.
 */
#include "services/gui/dialogs/bind_texts.h"

#include "common/config/settings_catalogue.h"

namespace {

QString base(const bo::config::Setting& setting) {
  QString text = QString::fromStdString(bo::config::setting(setting));
  while (text.endsWith('/')) text.chop(1);
  return text;
}

}  // namespace

QString bindRecoveryUrl(int kind) {
  if (kind == 1) return base(bo::config::settings::site1_passport_base) + "/user_getPwd/";
  if (kind == 3) return base(bo::config::settings::site2_login_base) + "/lost.do?act=selectMethod";
  return QString();
}

QString accountSecurityUrl() {
  return base(bo::config::settings::site1_user_base) + "/u/setting/sec_security.html";
}
