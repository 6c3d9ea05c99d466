#pragma once
// One request to the multimedia engine: the screen builds it on its stack
// with the command's full name ("multimedia.play_start"), puts values into
// the payload, adds named lists of objects, sends it once and reads the
// engine's answer. Both sends block the calling thread until the engine has
// answered. Only the files that build requests include this header.

#include <list>
#include <string>
#include <utility>

#include <boost/property_tree/ptree.hpp>

class GuiMultimediaCommand {
 public:
  explicit GuiMultimediaCommand(std::string name);

  // Values put here become quoted strings of the JSON text.
  boost::property_tree::wptree payload;

  // Starts a list under key; appended objects are written as a JSON array.
  void addItem(const std::wstring& key);
  // Appends a copy of element to the last list; nothing without lists.
  void appendToLastItem(const boost::property_tree::wptree& element);
  void setLastItemValue(const boost::property_tree::wptree& element) { appendToLastItem(element); }

  // The engine's answer text (empty when nobody answered), under the wait
  // cursor, logged.
  std::wstring send();
  // True exactly when the engine answered "confirm".
  bool sendAndConfirm();

  const std::string& name() const { return m_name; }
  // The JSON text that a send writes (the lists joined into the payload).
  std::wstring payloadText();

 private:
  std::string m_name;
  std::list<std::pair<std::wstring, boost::property_tree::wptree>> m_items;
};
