#pragma once
// Addresses the binding dialogs open or link to, on the sites' own hosts.

#include <QString>

// kind 1: the first site's password recovery; 3: the second site's.
QString bindRecoveryUrl(int kind);
// The first site's account-security page on its user-centre host.
QString accountSecurityUrl();
