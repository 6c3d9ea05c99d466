/*
 * Decides whether a filter chain may be used, by parsing it with libavutil's own token and option
 * readers. check_colour_filter takes one filter at a time: the name is looked up, its pads and
 * flags are tested, and its arguments go to check_options, which works out the option each value
 * would reach. The first failure ends the walk with a reason. The marker is replaced only after
 * the whole chain has passed, so the checks compare against the marker and not the path.
 */
#include "services/multimedia/filter/colour_filter_check.h"

#include <cstring>
#include <memory>
#include <set>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace mev::svc::multimedia {

namespace {

// The libavutil readers used here allocate their strings with av_malloc, so the strings must go
// back through av_free and not delete.
struct Av_Free {
  void operator()(char* p) const { av_free(p); }
};
using Av_Text = std::unique_ptr<char, Av_Free>;

// Filters that reach outside the picture: commands, devices, loaded code.
const std::set<std::string>& refused_filters() {
  static const std::set<std::string> names = {
      "sendcmd",   "asendcmd",   "zmq", "azmq",           "movie",         "amovie",
      "frei0r",    "frei0r_src", "ocv", "dnn_processing", "dnn_detect",    "dnn_classify",
      "sr",        "derain",     "ocr", "libvmaf",        "vidstabdetect", "vidstabtransform",
      "signature", "subtitles",  "ass", "metadata",       "ametadata",
  };
  return names;
}

// Option names through which a filter reads or writes a file or loads code.
bool file_option(const std::string& name) {
  static const std::set<std::string> names = {"f",        "model",  "result",      "input",
                                              "cover",    "object", "filter_name", "dnn_backend",
                                              "log_path", "output", "stats"};
  // Short names are matched whole, because "f" as a part would also hit "flags"; "file" and "path"
  // count anywhere in a name.
  return name.find("file") != std::string::npos || name.find("path") != std::string::npos ||
         names.count(name) != 0;
}

// Exactly one pad is needed on the side tested: a count of 0 on the input side rules out sources,
// and on the output side sinks.
bool one_picture_pad(const AVFilterPad* pads, unsigned count) {
  return count == 1 && avfilter_pad_get_type(pads, 0) == AVMEDIA_TYPE_VIDEO;
}

// Walks "key=value:value:..." as the filter's option parser does; false
// with a reason when a file-taking option has anything but the marker.
bool check_options(const AVFilter* filter, const std::string& args, const std::string& marker,
                   std::string& reason) {
  const AVClass* cls = filter->priv_class;
  // av_opt_next expects an object whose first member is an AVClass pointer; the address of cls
  // serves as one without creating the filter.
  const void* obj = cls != nullptr ? static_cast<const void*>(&cls) : nullptr;
  const AVOption* o = nullptr;
  int offset = -1;
  bool shorthand_done = obj == nullptr;
  const char* p = args.c_str();
  while (*p != '\0') {
    const char* shorthand = nullptr;
    // Finds the option that a value without a key would set. o keeps its place between rounds, so
    // each further value moves on to the next option.
    while (!shorthand_done) {
      o = av_opt_next(obj, o);
      if (o == nullptr) {
        shorthand_done = true;
        break;
      }
      // Constants are values and not options, and a neighbour with the same offset is an alias. In
      // scale, "w" and "width" share one, so "640:480" is read as w and then h.
      if (o->type == AV_OPT_TYPE_CONST || o->offset == offset) continue;
      offset = o->offset;
      shorthand = o->name;
      break;
    }
    char* key_raw = nullptr;
    char* value_raw = nullptr;
    int ret = av_opt_get_key_value(
        &p, "=", ":", shorthand != nullptr ? AV_OPT_FLAG_IMPLICIT_KEY : 0, &key_raw, &value_raw);
    Av_Text key(key_raw), value(value_raw);
    if (ret < 0) {
      reason = "unreadable options of " + std::string(filter->name);
      return false;
    }
    // The reader stops on the colon, which has to be stepped over before the next pair.
    if (*p != '\0') ++p;
    std::string name;
    if (key) {
      name = key.get();
      // Once a key is written out, values can no longer go by position; a later one without a key
      // fails as unreadable.
      shorthand_done = true;
    } else if (shorthand != nullptr) {
      name = shorthand;
    }
    if (file_option(name) && (!value || marker != value.get())) {
      reason = "option " + name + " of " + std::string(filter->name) + " names a file";
      return false;
    }
  }
  return true;
}

std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  // The search resumes behind the inserted text, so a replacement that contains the marker is not
  // expanded again and the loop ends.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

bool check_colour_filter(const std::string& text, const std::string& marker,
                         const std::string& prepared_path, std::string& out, std::string& reason) {
  out.clear();
  reason.clear();
  // The walk below works on a C string and would stop at a NUL, leaving the rest of the text
  // unread.
  if (text.find('\0') != std::string::npos) {
    reason = "embedded NUL";
    return false;
  }
  const char* p = text.c_str();
  p += std::strspn(p, " \t\r\n");
  if (*p == '\0') {
    reason = "empty chain";
    return false;
  }
  while (true) {
    p += std::strspn(p, " \t\r\n");
    if (*p == '[') {
      reason = "graph labels";
      return false;
    }
    size_t name_len = std::strcspn(p, "=,;[] \t\r\n");
    std::string name(p, name_len);
    p += name_len;
    if (name.empty()) {
      reason = "missing filter name";
      return false;
    }
    const AVFilter* filter = avfilter_get_by_name(name.c_str());
    if (filter == nullptr) {
      reason = "unknown filter " + name;
      return false;
    }
    if (refused_filters().count(name) != 0 ||
        (filter->flags & (AVFILTER_FLAG_DYNAMIC_INPUTS | AVFILTER_FLAG_DYNAMIC_OUTPUTS)) != 0 ||
        !one_picture_pad(filter->inputs, avfilter_filter_pad_count(filter, 0)) ||
        !one_picture_pad(filter->outputs, avfilter_filter_pad_count(filter, 1))) {
      reason = "filter " + name + " is not a plain picture filter";
      return false;
    }
    if (*p == '=') {
      ++p;
      // The token ends at an unquoted bracket, comma or semicolon and comes back with one level of
      // quoting removed, leaving the form the option reader expects; p moves past it.
      Av_Text args(av_get_token(&p, "[],;"));
      if (!args) {
        reason = "out of memory";
        return false;
      }
      if (!check_options(filter, args.get(), marker, reason)) return false;
    }
    p += std::strspn(p, " \t\r\n");
    if (*p == '\0') break;
    if (*p != ',') {
      reason = *p == ';' ? "more than one chain" : "graph labels";
      return false;
    }
    // After a comma the loop requires another filter, so "a=1," ends in "missing filter name".
    ++p;
  }
  out = replace_all(text, marker, prepared_path);
  return true;
}

}  // namespace mev::svc::multimedia
