#pragma once
// Texts in the JSON the simulated peers answer and read, through jsoncpp.

#include <string>
#include <utility>
#include <vector>

namespace sitesim {

// text as a JSON string, quotes included (UTF-8 kept as it is).
std::string json_text(const std::string& text);

// The members of one JSON object whose values are all texts, in the order
// they stand in text; false (with why) for anything else: not JSON, not an
// object, a value that is not a text, a key given twice.
bool read_text_object(const std::string& text,
                      std::vector<std::pair<std::string, std::string>>* members, std::string* why);

}  // namespace sitesim
