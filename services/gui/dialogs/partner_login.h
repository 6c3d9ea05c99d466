#pragma once
// The first site's partner-login addresses, on its passport host
// ("site1_passport_base", https): the entry page of a partner service and
// the callback page whose text is the login's result.

#include <QString>
#include <QUrl>

// Site codes of the partner services: 1 Alipay, 2 Sina Weibo, 3 QQ.
// "/partner_thirdLoginEntry?tlclient=vsebo&tlsite=" + the site's word
// ("alipay", "sina", "qzone"; nothing for another code).
QString partnerLoginEntryUrl(int siteCode);

// True for the callback page: https on exactly the passport base's host
// and port, the path exactly "/partner_thirdLoginCallback" (any query).
bool isPartnerLoginCallback(const QUrl& url);
