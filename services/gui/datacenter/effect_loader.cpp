/*
 * Turns one configuration file per effect type into owned records and ties them to the disk. load
 * takes the document that configVersion left in m_scanned, or else reads the text, and passes it
 * to buildType, where Item_Reader makes one record per item. It then makes folders, sets the
 * downloaded flags through a Presence_Cache, fills the caller's index and lists and queues logo
 * jobs. The index, the category map and the jobs point to records owned by the returned
 * LoadedEffectType, so it has to outlive their use.
 */
#include "services/gui/datacenter/effect_loader.h"

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "common/effects/effect_config_document.h"
#include "services/gui/datacenter/effect_paths.h"
#include "services/gui/datacenter/loading_logo_thread.h"
#include "services/gui/core/gui_multimedia_command.h"

using bo::common::LM_DEBUG;
using bo::common::LM_INFO;
using bo::common::LM_WARNING;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes of the system time, so the figure cannot turn negative
// through one.
int elapsed_ms(Clock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Reads the items of one file into records; the file's texts never leave
// the effects folder.
class Item_Reader {
 public:
  // Keeps references to doc, root and out, so all three must outlive the reader; buildType makes
  // it as a local beside them.
  Item_Reader(const EffectConfigDocument& doc, const std::wstring& root, int type,
              BuiltEffectType& out)
      : doc_(doc), root_(root), type_(type), out_(out) {}

  std::wstring text(const Json::Value& item, const char* key) const {
    return doc_.wtext(item, key);
  }
  int integer(const Json::Value& item, const char* key) const {
    return configInt(doc_.text(item, key));
  }
  double real(const Json::Value& item, const char* key) const {
    return configDouble(doc_.text(item, key));
  }

  // The file object at key: its url and md5, and its path in folder (the
  // bare folder when the object or its name is missing).
  EffectFile file(const Json::Value& item, const char* key, const std::wstring& folder) {
    EffectFile f;
    const Json::Value* object = EffectConfigDocument::child(item, key);
    // A null value stands in for a missing object, so the three reads below need no branch of
    // their own.
    const Json::Value empty;
    const Json::Value& o = object ? *object : empty;
    f.url = doc_.wtext(o, "url");
    f.md5 = doc_.wtext(o, "md5");
    f.path = join(folder, doc_.wtext(o, "name"));
    return f;
  }

  // folder must end in "/", as the results of folderOf do: "/e/t/12/" and "a.png" give
  // "/e/t/12/a.png". A refused name such as "../a.png" gives an empty path and raises the refused
  // count. The empty path never counts as present, and load queues no logo job for it.
  std::wstring join(const std::wstring& folder, const std::wstring& name) {
    if (effect_paths::isSafeComponent(name)) return folder + name;
    ++out_.refused;
    bo_log(LM_WARNING, "data center: %s file name refused: %s\n", effectTypeNameUtf8(type_),
           bo::common::to_utf8_string(name).c_str());
    return std::wstring();
  }

  std::unique_ptr<EffectInfo> build(const Json::Value& item, const BuiltEffectType::Category& c);

 private:
  // The fields that every record class fills from its item. The category id and name are not among
  // them: buildType copies those from the enclosing category.
  void common(EffectInfo& r, const Json::Value& item) const {
    r.uuid = text(item, "uuid");
    r.limit = integer(item, "limit");
    r.version = integer(item, "version");
  }

  const EffectConfigDocument& doc_;
  const std::wstring& root_;
  int type_;
  BuiltEffectType& out_;
};

// Each case makes the record class of its type, and files_present later casts by effect_type, so
// both switches must name the same class for a type. buildType uses the result without a null
// test, so a type that effectRootKey accepts needs a case here.
std::unique_ptr<EffectInfo> Item_Reader::build(const Json::Value& item,
                                               const BuiltEffectType::Category& c) {
  const std::wstring& logo_folder = c.logo_folder;
  const std::wstring& folder = c.material_folder;
  switch (type_) {
    case EffectTheme: {
      auto r = std::make_unique<ThemeInfo>();
      common(*r, item);
      r->name = text(item, "name");
      r->color = text(item, "color");
      r->border = text(item, "border");
      r->music = text(item, "music");
      r->logo = file(item, "logo", logo_folder);
      // Both videos are placed in the "default" folder below "prevideo" and "postvideo", whatever
      // the category, so themes that name the same video file share one path.
      r->prevideo = file(item, "prevideo", effect_paths::folderOf(root_, L"prevideo", L"default"));
      r->postvideo =
          file(item, "postvideo", effect_paths::folderOf(root_, L"postvideo", L"default"));
      return r;
    }
    case EffectMusic: {
      auto r = std::make_unique<MusicInfo>();
      common(*r, item);
      r->duration = text(item, "duration");
      r->name = text(item, "name");
      r->file = file(item, "file", folder);
      return r;
    }
    case EffectSubtitle: {
      auto r = std::make_unique<SubtitleInfo>();
      common(*r, item);
      r->overlay_w = real(item, "overlay_w");
      r->text = text(item, "text");
      r->font_size = real(item, "font_size");
      r->font_color = text(item, "font_color");
      r->duration = integer(item, "duration");
      r->userinfo = text(item, "userinfo");
      r->logo = file(item, "logo", logo_folder);
      r->overlay = file(item, "overlay", folder);
      // Fonts have one folder for all categories: with the root "/e" a font "a.ttf" is
      // "/e/font/a.ttf", and subtitles that name it share the file.
      r->font = file(item, "font", effect_paths::folderOf(root_, L"font"));
      return r;
    }
    case EffectAnimation:
    case EffectDecoration: {
      auto r = std::make_unique<AnimationInfo>(type_);
      common(*r, item);
      r->overlay_w = real(item, "overlay_w");
      r->name = text(item, "name");
      if (type_ == EffectAnimation) {
        r->motion_x = real(item, "motion_x");
        r->motion_y = real(item, "motion_y");
        r->duration = integer(item, "duration");
        r->motion_mode_x = integer(item, "motion_mode_x");
        r->motion_mode_y = integer(item, "motion_mode_y");
        r->motion = integer(item, "motion");
        r->userinfo = text(item, "userinfo");
      } else {
        // Read as a 64-bit number, kept in the int field.
        r->duration = static_cast<int>(configInt64(doc_.text(item, "duration")));
      }
      r->logo = file(item, "logo", logo_folder);
      r->overlay = file(item, "overlay", folder);
      return r;
    }
    case EffectSound: {
      auto r = std::make_unique<SoundInfo>();
      common(*r, item);
      r->overlay_w = real(item, "overlay_w");
      r->name = text(item, "name");
      r->duration = integer(item, "duration");
      r->userinfo = text(item, "userinfo");
      r->logo = file(item, "logo", logo_folder);
      r->overlay = file(item, "overlay", folder);
      r->sound = file(item, "sound", folder);
      return r;
    }
    case EffectBorder: {
      auto r = std::make_unique<BorderInfo>();
      common(*r, item);
      r->name = text(item, "name");
      r->logo = file(item, "logo", logo_folder);
      r->file = file(item, "file", folder);
      return r;
    }
    case EffectColor: {
      auto r = std::make_unique<FilterInfo>();
      common(*r, item);
      r->name = text(item, "name");
      r->filter_str = text(item, "filter_str");
      r->logo = file(item, "logo", logo_folder);
      r->file = file(item, "file", folder);
      return r;
    }
    case EffectTransitions: {
      auto r = std::make_unique<TransitionInfo>();
      common(*r, item);
      r->name = text(item, "name");
      r->fade_id = integer(item, "id");
      // One picture serves as logo and as the material.
      r->logo = file(item, "logo", logo_folder);
      // Url and md5 are the logo's; only the path is changed, by putting the material folder in
      // place of the logo folder. With "/e/thumb/t/3/" and "/e/t/3/", the logo
      // "/e/thumb/t/3/a.png" gives the material "/e/t/3/a.png". The cut is valid because join
      // starts every path that is not empty with logo_folder; a refused name stays empty.
      r->file = r->logo;
      r->file.path =
          r->logo.path.empty() ? std::wstring() : folder + r->logo.path.substr(logo_folder.size());
      return r;
    }
    default: return nullptr;
  }
}

// Whether files exist, from one listing per folder instead of a look-up
// per file: a start-up asks about some 100,000 files in a few hundred
// folders, nearly all of them missing. A name the listing holds is looked
// up once more (a dangling link is no file); a folder that cannot be listed
// for another reason than its absence falls back to a look-up per file.
class Presence_Cache {
 public:
  // Splits the path after its last "/" and lists the folder on the first question about it. Later
  // questions for names the listing lacks are answered from memory alone.
  bool exists(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'/');
    // A path without a folder or without a name cannot be answered from a listing. The bare folder
    // that Item_Reader::file gives for a missing name takes this way and is present when the
    // folder itself is.
    if (slash == std::wstring::npos || slash + 1 == path.size()) return effect_paths::exists(path);
    const std::wstring_view folder(path.data(), slash + 1);
    // The map compares with std::less<>, so a folder already listed is found by the view without
    // building a string.
    auto it = folders_.find(folder);
    if (it == folders_.end()) it = folders_.emplace(std::wstring(folder), list(folder)).first;
    const Listing& listing = it->second;
    if (!listing.listed) return effect_paths::exists(path);
    const std::wstring_view name = std::wstring_view(path).substr(slash + 1);
    return listing.names.find(name) != listing.names.end() && effect_paths::exists(path);
  }

 private:
  // With listed true, names is the full answer for the folder, and an empty set means that nothing
  // is there. With listed false, names says nothing and each file has to be asked for.
  struct Listing {
    bool listed = false;
    std::set<std::wstring, std::less<>> names;
  };

  static Listing list(std::wstring_view folder) {
    Listing listing;
    DIR* dir = ::opendir(bo::common::to_utf8_string(std::wstring(folder)).c_str());
    if (!dir) {
      // An absent folder counts as listed with no names, so all its files are missing at no
      // further cost. Any other error, such as a refused permission, leaves listed false. errno
      // must be read here, before another call can change it.
      listing.listed = errno == ENOENT || errno == ENOTDIR;
      return listing;
    }
    while (const dirent* entry = ::readdir(dir))
      listing.names.insert(bo::common::to_wide(entry->d_name));
    ::closedir(dir);
    listing.listed = true;
    return listing;
  }

  // Keyed by the folder text with its final "/". A listing is not refreshed: a file that arrives
  // after its folder was listed stays missing for this object, while one removed since is noticed
  // by the second look-up.
  std::map<std::wstring, Listing, std::less<>> folders_;
};

// The file rule of the downloaded flag.
bool files_present(const EffectInfo& r, Presence_Cache& presence) {
  const auto exists = [&](const std::wstring& path) { return presence.exists(path); };
  // Every file named in a case must be there: a subtitle with its overlay but without its font is
  // not downloaded. Logos do not count, as they are fetched separately.
  switch (r.effect_type) {
    case EffectTheme: {
      const auto& t = static_cast<const ThemeInfo&>(r);
      return exists(t.prevideo.path) && exists(t.postvideo.path);
    }
    case EffectSubtitle: {
      const auto& s = static_cast<const SubtitleInfo&>(r);
      return exists(s.overlay.path) && exists(s.font.path);
    }
    case EffectAnimation:
    case EffectDecoration: return exists(static_cast<const AnimationInfo&>(r).overlay.path);
    case EffectSound: {
      const auto& s = static_cast<const SoundInfo&>(r);
      return exists(s.overlay.path) && exists(s.sound.path);
    }
    case EffectBorder: return exists(static_cast<const BorderInfo&>(r).file.path);
    case EffectColor: return exists(static_cast<const FilterInfo&>(r).file.path);
    case EffectTransitions: return exists(static_cast<const TransitionInfo&>(r).file.path);
    default: return false;  // music is never marked by the loader
  }
}

// The ids go out in file order with repeats kept, since buildType adds one per item. The command
// is sent even when there are no ids.
void send_fade_list(const std::vector<int>& fade_ids) {
  GuiMultimediaCommand command("multimedia.set_available_transitions");
  command.addItem(L"fade_list");
  for (int id : fade_ids) {
    boost::property_tree::wptree entry;
    entry.put(L"fade_id", std::to_wstring(id));
    command.setLastItemValue(entry);
  }
  command.sendAndConfirm();
}

}  // namespace

// The logo thread is borrowed, not owned, and may be null; load then queues no logo jobs.
QEffectLoader::QEffectLoader(QLoadingLogoThread* logo_thread, std::wstring effects_root)
    : m_logoThread(logo_thread), m_root(std::move(effects_root)) {}

// folderOf with an empty part only makes sure of the final "/", so the roots "/e" and "/e/" give
// the same path.
std::wstring QEffectLoader::configPath(int type) const {
  return effect_paths::folderOf(m_root, L"") + effectTypeName(type) + L".cfg";
}

// Defaulted here and not in the header, because m_scanned owns EffectConfigDocument objects and
// the header only declares that class; destroying them needs its full definition.
QEffectLoader::~QEffectLoader() = default;

std::string QEffectLoader::readConfigText(int type) const {
  std::string bytes;
  const std::string path = bo::common::to_utf8_string(configPath(type));
  const auto status = EffectConfigDocument::readFile(path, bytes);
  // A missing file is an ordinary case and gets no log line; the other failures are logged with
  // the path and the reason.
  if (status != EffectConfigDocument::Status::ok && status != EffectConfigDocument::Status::missing)
    bo_log(LM_WARNING, "data center: %s: %s\n", path.c_str(),
           EffectConfigDocument::statusText(status));
  return bytes;
}

bool QEffectLoader::buildType(int type, std::string text, const std::wstring& effects_root,
                              BuiltEffectType& out, std::string* why) {
  // Cleared before parsing, so a text that fails leaves an empty result and not the records of an
  // earlier call.
  out = BuiltEffectType();
  EffectConfigDocument doc;
  const auto status = doc.parse(std::move(text));
  if (status != EffectConfigDocument::Status::ok) {
    if (why) *why = EffectConfigDocument::statusText(status);
    return false;
  }
  return buildType(type, doc, effects_root, out, why);
}

bool QEffectLoader::buildType(int type, const EffectConfigDocument& doc,
                              const std::wstring& effects_root, BuiltEffectType& out,
                              std::string* why) {
  out = BuiltEffectType();
  const char* root_key = effectRootKey(type);
  if (!root_key) {
    if (why) *why = "no such type";
    return false;
  }
  const Json::Value* root_array = EffectConfigDocument::array(doc.root(), root_key);
  // An empty list is refused like a missing one. load then returns before it touches the index,
  // the lists or the disk.
  if (!root_array || root_array->empty()) {
    if (why) *why = std::string("no \"") + root_key + "\" list";
    return false;
  }
  const std::wstring type_name = effectTypeName(type);
  Item_Reader reader(doc, effects_root, type, out);
  for (const Json::Value& category : *root_array) {
    BuiltEffectType::Category c;
    c.category.category_id = doc.wtext(category, "category_id");
    c.category.category_name = doc.wtext(category, "category_name");
    // Tested before the id becomes part of a folder. A refused id such as ".." drops the category
    // with all its items, and the loop goes on with the next one.
    if (!effect_paths::isSafeComponent(c.category.category_id)) {
      ++out.refused;
      bo_log(LM_WARNING, "data center: %s category id refused: %s\n", effectTypeNameUtf8(type),
             bo::common::to_utf8_string(c.category.category_id).c_str());
      continue;
    }
    // With the root "/e", the type name "t" and the category "12", logos go to "/e/thumb/t/12/"
    // and materials to "/e/t/12/". A folder left empty here is not made by load.
    if (type != EffectMusic)
      c.logo_folder =
          effect_paths::folderOf(effects_root, L"thumb", type_name + L"/" + c.category.category_id);
    if (type != EffectTheme)
      c.material_folder = effect_paths::folderOf(effects_root, type_name, c.category.category_id);
    const Json::Value* list = EffectConfigDocument::array(category, "list");
    c.has_list = list && !list->empty();
    if (c.has_list) {
      for (const Json::Value& item : *list) {
        std::unique_ptr<EffectInfo> record = reader.build(item, c);
        record->category_id = c.category.category_id;
        record->category_name = c.category.category_name;
        if (type == EffectTransitions)
          out.fade_ids.push_back(static_cast<TransitionInfo&>(*record).fade_id);
        // The plain pointer is taken before ownership moves to out.records. The record itself
        // stays where it is on the heap, so the pointer holds when that vector grows or is moved.
        c.records.push_back(record.get());
        out.records.push_back(std::move(record));
      }
    }
    out.categories.push_back(std::move(c));
  }
  return true;
}

// May be called again for a type. The first load after the version scan uses up the kept document;
// later ones read the file anew and so see its changes.
std::optional<LoadedEffectType> QEffectLoader::load(int type, EffectUuidIndex& index,
                                                    EffectCategoryLists& lists) {
  if (!effectRootKey(type)) return std::nullopt;
  const auto started = Clock::now();
  std::unique_ptr<EffectConfigDocument> doc;
  {
    // The lock covers only the hand-over. Once moved out and erased, the document belongs to this
    // call, and building the records needs no lock.
    std::lock_guard<std::mutex> guard(m_scannedLock);
    const auto it = m_scanned.find(type);
    if (it != m_scanned.end()) {
      doc = std::move(it->second);
      m_scanned.erase(it);
    }
  }
  std::string text;
  if (!doc) text = readConfigText(type);
  if (type == EffectSubtitle)
    bo_log(LM_DEBUG, "[ QEffectLoader::loadSubtitle][load cfg timer]different timer ms %d\n",
           elapsed_ms(started));
  if (type == EffectTransitions)
    bo_log(LM_DEBUG, "[QLoadingThread::downLoadConfigFiles][load cfg timer]different timer ms %d\n",
           elapsed_ms(started));
  const auto read = Clock::now();
  // Reached for a missing, unreadable or empty file. Nothing is logged here, as readConfigText has
  // already reported the failures that matter.
  if (!doc && text.empty()) return std::nullopt;

  BuiltEffectType built;
  std::string why;
  const bool good = doc ? buildType(type, *doc, m_root, built, &why)
                        : buildType(type, std::move(text), m_root, built, &why);
  // Nothing below reads the document, so its memory is given back before the disk work starts.
  doc.reset();
  if (!good) {
    bo_log(LM_WARNING, "data center: %s.cfg: %s\n", effectTypeNameUtf8(type), why.c_str());
    return std::nullopt;
  }

  LoadedEffectType loaded;
  std::vector<EffectCategory> category_list;
  for (BuiltEffectType::Category& c : built.categories) {
    // The result is not looked at: a folder that cannot be made only leaves its files missing, and
    // the records are still loaded. The folders come before the presence checks, which may ask
    // about a bare folder.
    if (!c.logo_folder.empty()) effect_paths::makeFolder(c.logo_folder);
    if (!c.material_folder.empty()) effect_paths::makeFolder(c.material_folder);
    if (type == EffectTheme) {
      effect_paths::makeFolder(effect_paths::folderOf(m_root, L"prevideo", c.category.category_id));
      effect_paths::makeFolder(
          effect_paths::folderOf(m_root, L"postvideo", c.category.category_id));
    }
    // Copied and not moved, because the name is needed again as the key of loaded.categories.
    category_list.push_back(c.category);
    // A category without items still appears in the category list but gets no entry in
    // loaded.categories.
    if (!c.has_list) continue;
    // Listed per category: the logo thread may meanwhile fetch logos of the
    // categories before.
    Presence_Cache presence;
    for (EffectInfo* record : c.records) {
      // Records without a uuid are left out; they would all compete for the one empty key.
      if (!record->uuid.empty()) index.emplace(record->uuid, record);
      // Written before the record goes to the logo thread, which may use it as soon as addJob is
      // called.
      record->downloaded = files_present(*record, presence);
      // An empty logo path means a refused name, so there is nowhere to save a logo. A logo
      // without a name has the bare folder as its path, which is found once the folder was made
      // above, so it gets no job either.
      if (type != EffectMusic && m_logoThread && !record->logo.path.empty() &&
          !presence.exists(record->logo.path)) {
        auto job = std::make_unique<EffectJob>();
        job->type = record->effect_type;
        job->effect = record;
        job->category_id = record->category_id;
        m_logoThread->addJob(std::move(job));
      }
    }
    // Of two categories with one name, the first keeps it.
    loaded.categories.emplace(c.category.category_name, std::move(c.records));
  }
  lists.emplace(effectTypeName(type), std::move(category_list));
  // Only the ownership moves; the records keep their addresses, so the pointers in the map, the
  // index and the queued jobs stay good.
  loaded.records = std::move(built.records);

  if (type == EffectSubtitle)
    bo_log(LM_DEBUG, "[ QEffectLoader::loadSubtitle][Resolve cfg timer]different timer ms %d\n",
           elapsed_ms(read));
  if (type == EffectTransitions) {
    bo_log(LM_DEBUG,
           "[QLoadingThread::downLoadConfigFiles][Resolve cfg timer]different timer ms %d\n",
           elapsed_ms(read));
    send_fade_list(built.fade_ids);
  }
  return loaded;
}

// The first call scans all types and fills m_versions; later calls only look the answer up, so a
// file changed afterwards keeps its old version text here.
std::wstring QEffectLoader::configVersion(int type) {
  if (m_versions.empty()) {
    for (int t = 0; t <= EffectSize; ++t) {
      if (t == EffectSize || m_versions.count(t)) continue;
      // Music gets its fixed answer without a read, so no document is kept and its first load
      // reads the file.
      if (t == EffectMusic) {
        m_versions[t] = L"-1";
        continue;
      }
      std::string text = readConfigText(t);
      if (text.empty()) {
        m_versions[t] = L"-1";
        continue;
      }
      auto doc = std::make_unique<EffectConfigDocument>();
      const bool parsed = doc->parse(std::move(text)) == EffectConfigDocument::Status::ok;
      // The version is the "uuid" text of the file's root object, not the "version" number that
      // each item has.
      std::string version = parsed ? doc->text(doc->root(), "uuid") : std::string();
      if (version.empty()) version = "-1";
      m_versions[t] = bo::common::to_wide(version);
      // A file that does not parse is read again (and refused, with the
      // reason logged) by its load.
      if (parsed) {
        // load may take documents out on another thread, so the map is changed only under the
        // lock; reading and parsing are done before it is taken.
        std::lock_guard<std::mutex> guard(m_scannedLock);
        m_scanned[t] = std::move(doc);
      }
    }
    bo_log(LM_INFO, "data center: load confing version success, size = %d\n",
           static_cast<int>(m_versions.size()));
  }
  const auto it = m_versions.find(type);
  return it == m_versions.end() ? std::wstring() : it->second;
}
