#pragma once
// The material centre's questions to the user service, synchronous through
// the window plug-in's send function (UI thread).

#include <optional>
#include <string>

namespace material {

// "user_pl.is-login": the answer's "login_state"; -1 when the answer is
// not readable.
int queryLoginState();
// Logged in: states 1 and 2. An unreadable answer counts as logged out.
bool isLoggedIn(int state);

// "user_pl.get-nickname": the display name ("user_nick") and the account
// name ("user_name"); empty when the answer is not readable.
std::wstring queryNickname();
std::wstring queryAccountName();

// "user_pl.check_subscribe" / "user_pl.subscribe" for the author's account
// name: the answer's "subscribed" text, nothing when the answer is not
// readable.
std::optional<std::wstring> checkSubscribe(const std::wstring& author);
std::optional<std::wstring> subscribe(const std::wstring& author);

}  // namespace material
