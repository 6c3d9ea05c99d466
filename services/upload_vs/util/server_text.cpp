/*
 * Accepts or rejects a whole text by its length and by each character, using fixed ASCII ranges
 * that no locale can change.
 */
#include "services/upload_vs/util/server_text.h"

namespace bo::svc::upload {
namespace {

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool plain_id(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (!alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool server_host(const std::string& text) {
  if (text.empty() || text.size() > 253) return false;
  for (char c : text) {
    if (!alnum(c) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

bool visible_token(const std::string& text) {
  if (text.empty() || text.size() > 1024) return false;
  for (char c : text) {
    // Bytes above 127 fail either way: negative where char is signed, above '~' where it is
    // unsigned.
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

}  // namespace bo::svc::upload
