#pragma once
// Checks of the ids and names the site gives, before any of them names a
// folder or file, goes into a request line or reaches the window layer.

#include <string>

namespace bo::svc::upload {

// An id that may name a file or folder and go anywhere unchanged (user
// ids, video ids): [A-Za-z0-9_-]{1,64}.
bool plain_id(const std::string& text);

// A host name or dotted address as the site names its upload server:
// letters, digits, '.', '-' and '_', at most 253 of them; nothing that
// could end a request line or add to it (no control character, space, '/',
// ':' or '@').
bool server_host(const std::string& text);

// A token the site gives (an upload token): 1 to 1024 visible ASCII
// characters, so nothing in it can end a line or a field.
bool visible_token(const std::string& text);

}  // namespace bo::svc::upload
