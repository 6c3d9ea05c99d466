/*
 * Each query sends its target and payload through ask() and reads one field of the parsed reply.
 * Nothing is cached, so every call is a new request, even when the nickname and the account name
 * come from the same target. A reply that does not parse becomes -1, an empty string or nullopt,
 * depending on the return type.
 */
#include "services/gui/material/user_queries.h"

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "services/gui/core/gui_service.h"

namespace material {
namespace {

constexpr uint32_t kReplyBytes = 1024;

// The answer of target as a parsed document; false when it does not parse.
bool ask(const std::string& target, const std::wstring& payload, bo::common::Json_Document& doc) {
  Memory_Buffer reply(nullptr, kReplyBytes, 1);
  gui_service::call_service(&reply, target, payload);
  return doc.parse(gui_service::reply_text(reply));
}

// Shared by the check and the subscribe request, which differ only in their target.
std::wstring author_payload(const std::wstring& author) {
  boost::property_tree::wptree tree;
  bo::common::json_put_wstring(tree, L"user_id", author);
  return bo::common::json_to_wstring(tree);
}

// nullopt means only that the reply did not parse; otherwise the text is whatever get_string
// yields, so a caller has to look at both.
std::optional<std::wstring> subscribed(const std::string& target, const std::wstring& author) {
  bo::common::Json_Document doc;
  if (!ask(target, author_payload(author), doc)) return std::nullopt;
  return doc.get_string(L"subscribed");
}

}  // namespace

int queryLoginState() {
  bo::common::Json_Document doc;
  if (!ask("user_pl.is-login", L"", doc)) return -1;
  return bo::common::json_node_get_int(L"login_state", doc);
}

bool isLoggedIn(int state) { return state == 1 || state == 2; }

std::wstring queryNickname() {
  bo::common::Json_Document doc;
  // A caller cannot tell a failed parse from an empty user_nick.
  return ask("user_pl.get-nickname", L"", doc) ? doc.get_string(L"user_nick") : std::wstring();
}

std::wstring queryAccountName() {
  bo::common::Json_Document doc;
  return ask("user_pl.get-nickname", L"", doc) ? doc.get_string(L"user_name") : std::wstring();
}

std::optional<std::wstring> checkSubscribe(const std::wstring& author) {
  return subscribed("user_pl.check_subscribe", author);
}

std::optional<std::wstring> subscribe(const std::wstring& author) {
  return subscribed("user_pl.subscribe", author);
}

}  // namespace material
