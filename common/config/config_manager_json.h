#pragma once
// Typed configuration items bound to wide-text keys. A subclass binds its
// members to keys in register_items(); the base merges JSON text (from the
// file, from "put-config" messages, from online configuration sections)
// into them and writes the whole set back as one flat JSON object of texts.
//
// The file holds one byte per character: characters up to U+00FF are
// stored as that byte, the others as \uXXXX escapes (characters above
// U+FFFF as a surrogate pair, a lone half of a pair as U+FFFD so that the
// file stays readable). Saving replaces the file atomically.
//
// Every operation takes the object's lock, so merges and reads may come
// from any thread; a subclass that reads its members while others may merge
// holds mutex() for the read.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ebo::utils {

class Config_Manager_Json {
 public:
  class Config_Item_Base {
   public:
    explicit Config_Item_Base(void* bound) : value(bound) {}
    virtual std::wstring to_text() const = 0;
    virtual void set_from_text(const std::wstring& text) = 0;
    virtual ~Config_Item_Base() = default;

    unsigned char locked = 0;   // when set, merging never changes the value
    unsigned char persist = 1;  // when set, get() and save() write the item
    void* value;                // the bound member
  };

  // Exists for bool, unsigned int, unsigned short, unsigned long long,
  // std::string (UTF-8) and std::wstring.
  template <class T>
  class Config_Item : public Config_Item_Base {
   public:
    explicit Config_Item(T* bound) : Config_Item_Base(bound) {}
    std::wstring to_text() const override;
    void set_from_text(const std::wstring& text) override;
  };

  // A text item that owns its value: made for keys no subclass bound.
  class Config_String_Item : public Config_Item<std::wstring> {
   public:
    explicit Config_String_Item(std::wstring text)
        : Config_Item<std::wstring>(&text_), text_(std::move(text)) {}

   private:
    std::wstring text_;
  };

  Config_Manager_Json();
  virtual ~Config_Manager_Json();
  Config_Manager_Json(const Config_Manager_Json&) = delete;
  Config_Manager_Json& operator=(const Config_Manager_Json&) = delete;

  virtual int open();
  virtual int set_defaults();
  // Called after every merge; its result is the merge's result.
  virtual int apply();
  virtual int register_items() = 0;

  // -1 when the key is already present (nothing changes), else 0.
  int add_item(const std::wstring& key, bool* value);
  int add_item(const std::wstring& key, unsigned int* value);
  int add_item(const std::wstring& key, unsigned short* value);
  int add_item(const std::wstring& key, unsigned long long* value);
  int add_item(const std::wstring& key, std::string* value);
  int add_item(const std::wstring& key, std::wstring* value);

  // Merges a JSON object: apply()'s result, or -1 when the text does not
  // parse (nothing is merged then, and apply() still runs).
  int put(const std::wstring& json_text, bool keep_unknown);
  // Every persisted item as an indented JSON object of texts; 0 or -1.
  int get(std::wstring& out);
  // Remembers the path, reads the file and merges it keeping unknown keys;
  // put()'s result, or -1 when the file cannot be read. A damaged file (not
  // one flat JSON object, or larger than the store size cap) merges
  // nothing: it is moved to "<path>.damaged", with a log line, so that the
  // next save does not write over it; -1.
  int load(const std::wstring& path);
  int load(const std::string& utf8_path);
  // Writes get()'s text to the remembered path; -1 when there is none or
  // writing fails, else 0.
  int save();

  // The item bound to key, or null. Use under mutex().
  Config_Item_Base* item(const std::wstring& key);
  // The item's text; false when the key has no item.
  bool item_text(const std::wstring& key, std::wstring& out);
  std::wstring path() const;
  std::recursive_mutex& mutex() const { return lock_; }

 protected:
  std::map<std::wstring, std::unique_ptr<Config_Item_Base>> items_;
  std::wstring path_;

 private:
  template <class T>
  int add_typed(const std::wstring& key, T* value);
  void ensure_registered();
  // Merges parsed members; apply()'s result.
  int merge(std::vector<std::pair<std::wstring, std::wstring>>& members, bool keep_unknown);

  mutable std::recursive_mutex lock_;
};

// The item types; their conversions live in config_manager_json.cpp.
template <>
std::wstring Config_Manager_Json::Config_Item<bool>::to_text() const;
template <>
void Config_Manager_Json::Config_Item<bool>::set_from_text(const std::wstring& text);
template <>
std::wstring Config_Manager_Json::Config_Item<unsigned int>::to_text() const;
template <>
void Config_Manager_Json::Config_Item<unsigned int>::set_from_text(const std::wstring& text);
template <>
std::wstring Config_Manager_Json::Config_Item<unsigned short>::to_text() const;
template <>
void Config_Manager_Json::Config_Item<unsigned short>::set_from_text(const std::wstring& text);
template <>
std::wstring Config_Manager_Json::Config_Item<unsigned long long>::to_text() const;
template <>
void Config_Manager_Json::Config_Item<unsigned long long>::set_from_text(const std::wstring& text);
template <>
std::wstring Config_Manager_Json::Config_Item<std::string>::to_text() const;
template <>
void Config_Manager_Json::Config_Item<std::string>::set_from_text(const std::wstring& text);
template <>
std::wstring Config_Manager_Json::Config_Item<std::wstring>::to_text() const;
template <>
void Config_Manager_Json::Config_Item<std::wstring>::set_from_text(const std::wstring& text);

}  // namespace ebo::utils
