#pragma once
// Typed configuration items bound to variables of their owner, kept as an
// XML document of "param" elements under a "cf" root:
//
//   <cf><param desc='upload_max_count' group='upload' name='upload_max_count'
//   permanent='true' type='integer' value='3'/>
//   </cf>
//
// The document can be written into a buffer or a file and read back from
// one, or from a "name=value&..." text; a file may be kept as a one-entry
// zip archive protected by a password. A subclass binds its variables in
// register_items(), sets their defaults in set_defaults() and fixes values
// after a read in apply().

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct Memory_Buffer;

namespace TARN {
class XML_Node;
}

namespace bo::common {

class Config_Manager {
 public:
  // Flags of writing and reading (bit values). The same bit means one
  // thing when writing and another when reading.
  static constexpr int READ_SET_READ_ONLY = 1;     // reading: read-only items may be set
  static constexpr int WRITE_PERMANENT_ONLY = 2;   // writing: items not permanent are left out
  static constexpr int READ_SILENT = 2;            // reading: changes are not reported
  static constexpr int WRITE_SKIP_READ_ONLY = 4;   // writing: read-only items are left out
  static constexpr int READ_CREATE_UNKNOWN = 4;    // reading: unknown names make string items
  static constexpr int WRITE_NAME_VALUE_ONLY = 8;  // writing: only "name" and "value"
  static constexpr int ITEM_HOOK = 16;             // passed to the items' hooks

  // Formats of reading and writing.
  static constexpr int FORMAT_QUERY = 0;  // "name=value&..." (reading only)
  static constexpr int FORMAT_XML = 1;

  class Config_Item_Base {
   public:
    Config_Item_Base(std::string name, std::string desc, std::string group);
    virtual ~Config_Item_Base();
    Config_Item_Base(const Config_Item_Base&) = delete;
    Config_Item_Base& operator=(const Config_Item_Base&) = delete;

    virtual std::string type() const;
    virtual std::string value_text() const;
    virtual void set_from_text(const std::string& text);
    // Called with the item's "param" element after it was written.
    virtual void on_written(TARN::XML_Node& param, int flags);
    // Called after the item was read.
    virtual void on_read(int flags);
    virtual const std::string& name() const;
    // Destroys the item.
    virtual void release();

    // Reads the value of a "param" element of the item's name; false when
    // the element is not one, or the item is read-only and flags lack
    // READ_SET_READ_ONLY.
    bool read(const TARN::XML_Node& param, int flags);

    std::string item_name;
    std::string desc;
    std::string group;
    bool permanent = true;
    bool read_only = false;
  };

  // Exists for int, bool and std::string.
  template <class T>
  class Config_Item : public Config_Item_Base {
   public:
    Config_Item(std::string name, std::string desc, std::string group, T* bound)
        : Config_Item_Base(std::move(name), std::move(desc), std::move(group)), value(bound) {}
    std::string type() const override;
    std::string value_text() const override;
    void set_from_text(const std::string& text) override;

    T* value;
  };

  // A text item that owns its value: made for names that no variable is
  // bound to (reading with READ_CREATE_UNKNOWN).
  class Config_String_Item : public Config_Item<std::string> {
   public:
    Config_String_Item(std::string name, std::string desc, std::string group, std::string value)
        : Config_Item<std::string>(std::move(name), std::move(desc), std::move(group), &own_),
          own_(std::move(value)) {}

   private:
    std::string own_;
  };

  // (name, group, old text, new text); true when the listener took it.
  using Listener = std::function<bool(const std::string&, const std::string&, const std::string&,
                                      const std::string&)>;

  Config_Manager();
  virtual ~Config_Manager();
  Config_Manager(const Config_Manager&) = delete;
  Config_Manager& operator=(const Config_Manager&) = delete;

  // A new "cf" element (owned by the caller) with the "param" element of
  // every item of group (all items when group is empty) that the flags do
  // not leave out. Registers the items first when none is registered.
  virtual TARN::XML_Node* build_tree(int flags, const std::string& group);
  // Writes the build_tree text into the file at path (replaced whole); 0,
  // or -1 when the format is not XML or the file cannot be written.
  virtual int save_to_file(const std::string& path, int format, int flags,
                           const std::string& group);
  // Appends the build_tree text to buffer; 0, or -1 when the format is not
  // XML or the buffer cannot grow.
  virtual int write_to_buffer(Memory_Buffer* buffer, int format, int flags,
                              const std::string& group);
  // Reads the "param" children of root (which it deletes); apply()'s result.
  virtual int apply_tree(TARN::XML_Node* root, int flags);
  // Parses the XML file and applies it; -1 for another format, a file that
  // cannot be read or parsed, or a document without root.
  virtual int load_from_file(const std::string& path, int format, int flags);
  // Reads the buffer's data as XML or as a query text; -1 for another
  // format or XML that does not parse.
  virtual int read_buffer(const Memory_Buffer* buffer, int format, int flags);
  // Calls every listener in order and counts the calls; 0.
  virtual int notify(const std::string& name, const std::string& group, const std::string& old_text,
                     const std::string& new_text);
  virtual int reserved(std::intptr_t a, std::intptr_t b);
  virtual int set_defaults();
  virtual int apply();
  // Reads the file named by file_name(): as XML, else as a zip archive
  // whose first entry is XML; -1 when both fail.
  virtual int load();
  // Writes every permanent item (names and values) into the file named by
  // file_name(), zipped with the password when zipped() is set; -1 while
  // saving is disabled (with a line on the error stream) or when the file
  // cannot be written.
  virtual int save();
  virtual void register_items();

  // -1 when an item of that name exists (the first one stays); else 0.
  int register_int(const std::string& name, const std::string& desc, const std::string& group,
                   int* value);
  int register_string(const std::string& name, const std::string& desc, const std::string& group,
                      std::string* value);
  int register_bool(const std::string& name, const std::string& desc, const std::string& group,
                    bool* value);

  // The value text of the item of that name; empty when there is none.
  std::string value_text(const std::string& name);
  // Sets the item of that name from a text as reading does (without
  // touching read-only items); false when there is no such item.
  bool set_value_text(const std::string& name, const std::string& text);

  void add_listener(Listener listener);
  void set_file_name(const std::string& path) { file_name_ = path; }
  const std::string& file_name() const { return file_name_; }
  void set_password(const std::string& password) { password_ = password; }
  void set_zipped(bool zipped) { zipped_ = zipped; }
  bool zipped() const { return zipped_; }
  void set_save_enabled(int value) { save_enabled_ = value; }
  void set_extra_read_flags(int flags) { extra_read_flags_ = flags; }
  bool modified() const { return modified_; }
  int notifications_made() const { return notifications_made_; }
  int notifications_taken() const { return notifications_taken_; }

  // Guards the items and the variables they are bound to.
  std::recursive_mutex& mutex() { return lock_; }

 private:
  void ensure_registered();
  Config_Item_Base* find(const std::string& name) const;
  int add_item(Config_Item_Base* item);
  int read_xml_text(const char* data, std::size_t length, int flags);

  std::vector<Config_Item_Base*> items_;
  std::recursive_mutex lock_;
  std::vector<Listener> listeners_;
  bool modified_ = false;
  int save_enabled_ = 1;
  bool zipped_ = true;
  std::string password_;
  std::string file_name_;
  int extra_read_flags_ = 0;
  int notifications_made_ = 0;
  int notifications_taken_ = 0;
};

// The typed items' conversions (config_manager.cpp).
template <>
std::string Config_Manager::Config_Item<int>::type() const;
template <>
std::string Config_Manager::Config_Item<int>::value_text() const;
template <>
void Config_Manager::Config_Item<int>::set_from_text(const std::string& text);
template <>
std::string Config_Manager::Config_Item<bool>::type() const;
template <>
std::string Config_Manager::Config_Item<bool>::value_text() const;
template <>
void Config_Manager::Config_Item<bool>::set_from_text(const std::string& text);
template <>
std::string Config_Manager::Config_Item<std::string>::type() const;
template <>
std::string Config_Manager::Config_Item<std::string>::value_text() const;
template <>
void Config_Manager::Config_Item<std::string>::set_from_text(const std::string& text);

}  // namespace bo::common
