#pragma once
// Writers of the JSON payloads the modules send: values are put into a wide
// property tree at a "."-separated path (missing nodes are created, an
// existing value is replaced) and the tree is written with json_to_wstring.
// Every value is stored as text: numbers in decimal, always with the "C"
// conventions whatever the process locale, booleans as "true" or "false".
// No function throws; a put that fails stores nothing.
//
// Only files that build payloads include this header (property_tree is
// heavy); readers use json_document.h.

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace bo::common {

void json_put_wstring(boost::property_tree::wptree& tree, const std::wstring& path,
                      const std::wstring& value);
// A null value stores nothing.
void json_put_wcstr(boost::property_tree::wptree& tree, const std::wstring& path,
                    const wchar_t* value);
void json_put_value(boost::property_tree::wptree& tree, const std::wstring& path, int value);
// The same as json_put_value with the path first, as the editing screens write it.
void json_put_value_2(const std::wstring& path, boost::property_tree::wptree& tree, int value);
void json_put_value_3(boost::property_tree::wptree& tree, const std::wstring& path,
                      unsigned int value);
void json_put_int64(boost::property_tree::wptree& tree, const std::wstring& path,
                    std::int64_t value);
void json_put_value_4(boost::property_tree::wptree& tree, const std::wstring& path, bool value);
// Shortest text that reads back as the same double.
void json_put_double(boost::property_tree::wptree& tree, const std::wstring& path, double value);

// Overwrites every value of the tree with NULs (through volatile writes the
// compiler keeps), so that a secret put into a payload does not stay behind
// in freed memory. Keys and the tree's shape stay.
void json_wipe(boost::property_tree::wptree& tree);

// The tree as indented JSON text with a line end, every value a quoted
// string; characters above U+FFFF as surrogate-pair escapes. Empty when the
// tree cannot be written as JSON.
std::wstring json_to_wstring(const boost::property_tree::wptree& tree);

}  // namespace bo::common
