#include "common/json/json_reader.h"

#include <exception>
#include <memory>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <json/reader.h>

namespace bo::common {
namespace {

namespace pt = boost::property_tree;

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Walks the text once, outside strings and comments, counting open arrays
// and objects (and values, when they are limited). Comments are skipped the way jsoncpp's lenient
// mode reads them, so a quote inside one cannot hide the brackets after it.
template <class Ch>
bool within_limits(std::basic_string_view<Ch> text, const Json_Read_Options& options,
                   std::string* error) {
  if (text.size() > options.max_length) {
    set_error(error, "longer than " + std::to_string(options.max_length) + " characters");
    return false;
  }
  int depth = 0;
  std::size_t values = 0;
  const auto counted = [&] {
    if (options.max_values == 0 || ++values <= options.max_values) return true;
    set_error(error, "more than " + std::to_string(options.max_values) + " values");
    return false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Ch c = text[i];
    if (c == Ch('"')) {
      if (!counted()) return false;
      for (++i; i < text.size() && text[i] != Ch('"'); ++i) {
        if (text[i] == Ch('\\')) ++i;
      }
    } else if (c == Ch(',') || c == Ch(':')) {
      if (!counted()) return false;
    } else if (c == Ch('/') && i + 1 < text.size() && text[i + 1] == Ch('/')) {
      while (i < text.size() && text[i] != Ch('\n')) ++i;
    } else if (c == Ch('/') && i + 1 < text.size() && text[i + 1] == Ch('*')) {
      for (i += 2; i + 1 < text.size() && !(text[i] == Ch('*') && text[i + 1] == Ch('/')); ++i) {
      }
      ++i;
    } else if (c == Ch('[') || c == Ch('{')) {
      if (!counted()) return false;
      if (++depth > options.max_depth) {
        set_error(error, "nested deeper than " + std::to_string(options.max_depth) + " levels");
        return false;
      }
    } else if ((c == Ch(']') || c == Ch('}')) && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::unique_ptr<Json::CharReader> make_reader(const Json_Read_Options& options) {
  Json::CharReaderBuilder builder;
  if (options.strict) {
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder.settings_["rejectDupKeys"] = !options.allow_duplicate_keys;
  } else {
    builder.settings_["failIfExtra"] = options.fail_if_extra;
  }
  // The scan above already refused deeper text; jsoncpp's own limit is only
  // a second guard, and it throws rather than answers.
  builder.settings_["stackLimit"] = options.max_depth + 2;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

template <class Tree, class Ch>
bool read_tree(const std::basic_string<Ch>& text, Tree& out, std::string* error,
               const Json_Read_Options& options) {
  if (!within_limits(std::basic_string_view<Ch>(text), options, error)) return false;
  if (text.empty()) {
    set_error(error, "empty");
    return false;
  }
  try {
    std::basic_istringstream<Ch> in(text);
    Tree parsed;
    pt::read_json(in, parsed);
    out.swap(parsed);
    return true;
  } catch (const pt::json_parser_error& e) {
    set_error(error, "not JSON: " + e.message() + " at line " + std::to_string(e.line()));
  } catch (const std::exception& e) {
    set_error(error, std::string("not readable: ") + e.what());
  } catch (...) {
    set_error(error, "not readable");
  }
  return false;
}

}  // namespace

bool json_within_limits(std::string_view text, const Json_Read_Options& options,
                        std::string* error) {
  return within_limits(text, options, error);
}

bool json_within_limits(std::wstring_view text, const Json_Read_Options& options,
                        std::string* error) {
  return within_limits(text, options, error);
}

struct Json_Value_Reader::Impl {
  std::unique_ptr<Json::CharReader> reader;
};

Json_Value_Reader::Json_Value_Reader(const Json_Read_Options& options)
    : options_(options), impl_(std::make_unique<Impl>()) {}

Json_Value_Reader::~Json_Value_Reader() = default;

bool Json_Value_Reader::read(std::string_view text, Json::Value& out, std::string* error) {
  if (!within_limits(text, options_, error)) return false;
  try {
    if (!impl_->reader) impl_->reader = make_reader(options_);
    Json::Value root;
    std::string errors;
    if (!impl_->reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      while (!errors.empty() && (errors.back() == '\n' || errors.back() == ' ')) errors.pop_back();
      set_error(error, "not JSON: " + errors);
      return false;
    }
    out.swap(root);
    return true;
  } catch (const std::exception& e) {
    set_error(error, std::string("not readable: ") + e.what());
  } catch (...) {
    set_error(error, "not readable");
  }
  // A reader a throw left half way is not used again.
  impl_->reader.reset();
  return false;
}

bool read_json_value(std::string_view text, Json::Value& out, std::string* error,
                     const Json_Read_Options& options) {
  return Json_Value_Reader(options).read(text, out, error);
}

bool read_json_tree(const std::string& text, pt::ptree& out, std::string* error,
                    const Json_Read_Options& options) {
  return read_tree(text, out, error, options);
}

bool read_json_tree(const std::wstring& text, pt::wptree& out, std::string* error,
                    const Json_Read_Options& options) {
  return read_tree(text, out, error, options);
}

}  // namespace bo::common
