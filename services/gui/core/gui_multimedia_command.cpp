/*
 * Builds one JSON request for the multimedia engine and sends it. Lists wait in m_items in the
 * order they were added until payloadText copies them into payload and writes the text. Both sends
 * start there, but send goes through call_service and logs the answer, while sendAndConfirm calls
 * host_send directly, without the wait cursor, and only compares the answer.
 */
#include "services/gui/core/gui_multimedia_command.h"

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/core/gui_service.h"

namespace {
constexpr uint32_t kReplyBytes = 16384;
}

GuiMultimediaCommand::GuiMultimediaCommand(std::string name) : m_name(std::move(name)) {}

void GuiMultimediaCommand::addItem(const std::wstring& key) {
  m_items.emplace_back(key, boost::property_tree::wptree());
}

void GuiMultimediaCommand::appendToLastItem(const boost::property_tree::wptree& element) {
  if (m_items.empty()) return;
  // A child with an empty key is how a property tree represents an array element.
  m_items.back().second.push_back(std::make_pair(std::wstring(), element));
}

// Calling this before a send also counts as a join: the send would then add each list to payload a
// second time.
std::wstring GuiMultimediaCommand::payloadText() {
  // Each send joins the lists again, as a command is meant to be sent once.
  for (const auto& [key, tree] : m_items) payload.push_back(std::make_pair(key, tree));
  return bo::common::json_to_wstring(payload);
}

std::wstring GuiMultimediaCommand::send() {
  const std::wstring text = payloadText();
  Memory_Buffer reply(nullptr, kReplyBytes, 1);
  gui_service::call_service(&reply, m_name, text);
  std::wstring answer = gui_service::reply_text(reply);
  bo_log(bo::common::LM_DEBUG, "send gui_multimedia command = %s , result = %s \n", m_name.c_str(),
         bo::common::to_utf8_string(answer).c_str());
  return answer;
}

bool GuiMultimediaCommand::sendAndConfirm() {
  const std::wstring text = payloadText();
  Memory_Buffer reply(nullptr, kReplyBytes, 1);
  gui_service::host_send("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
                         reinterpret_cast<std::intptr_t>(m_name.c_str()),
                         reinterpret_cast<std::intptr_t>(text.c_str()));
  return gui_service::reply_text(reply) == L"confirm";
}
