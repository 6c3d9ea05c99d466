#pragma once
// Turns a type's configuration file ("<effects>/<type name>.cfg") into the
// data centre's form: one record per item, the records grouped by category,
// the type's category list, uuid index entries, and a logo job for every
// item whose logo is not on disk. Also reads every file's version once.
//
// Loading has two steps: building the records from the text (no disk
// access; a damaged item gets the defaults, a file name or category id that
// could leave the effects folder is refused and logged) and then looking at
// the disk (material folders made, downloaded flags, logo jobs).

#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/gui/datacenter/effect_types.h"

class EffectConfigDocument;
class QLoadingLogoThread;

// category_name -> its records, in file order.
using EffectCategoryMap = std::map<std::wstring, std::vector<EffectInfo*>>;
using EffectUuidIndex = std::map<std::wstring, EffectInfo*>;
// type name -> its categories, in file order.
using EffectCategoryLists = std::map<std::wstring, std::vector<EffectCategory>>;

// One type as read from its file.
struct LoadedEffectType {
  EffectCategoryMap categories;
  std::vector<std::unique_ptr<EffectInfo>> records;  // owns what the map points to
};

// The records of one file before the disk was looked at.
struct BuiltEffectType {
  struct Category {
    EffectCategory category;
    std::wstring logo_folder;      // empty for music
    std::wstring material_folder;  // empty for themes
    bool has_list = false;
    std::vector<EffectInfo*> records;
  };
  std::vector<Category> categories;
  std::vector<std::unique_ptr<EffectInfo>> records;
  std::vector<int> fade_ids;  // transitions: every item's fade id, in file order
  int refused = 0;            // category ids and file names refused
};

class QEffectLoader {
 public:
  QEffectLoader(QLoadingLogoThread* logo_thread, std::wstring effects_root);
  ~QEffectLoader();

  // Loads one type (0 to 8); nothing when the file is missing, unreadable,
  // damaged or has no non-empty root array. Adds to index (a uuid already
  // there keeps its record) and to lists (an entry already there stays).
  std::optional<LoadedEffectType> load(int type, EffectUuidIndex& index,
                                       EffectCategoryLists& lists);

  // The file's bytes (UTF-8), empty when it is missing, unreadable or
  // larger than 10 MiB.
  std::string readConfigText(int type) const;
  // The version text of a type ("-1" for a file without one, and for
  // music); empty for 9 and above. The first call reads every file.
  std::wstring configVersion(int type);

  // The first step of a load: records from the text of a type's file.
  // False (why tells) when the text is not a good file or has no non-empty
  // root array.
  static bool buildType(int type, std::string text, const std::wstring& effects_root,
                        BuiltEffectType& out, std::string* why = nullptr);

  const std::wstring& effectsRoot() const { return m_root; }

 private:
  std::wstring configPath(int type) const;
  static bool buildType(int type, const EffectConfigDocument& doc, const std::wstring& effects_root,
                        BuiltEffectType& out, std::string* why);

  QLoadingLogoThread* m_logoThread;
  std::wstring m_root;
  std::map<int, std::wstring> m_versions;
  // The documents the version scan read, kept for each type's first load
  // so that start-up reads and parses every file once.
  std::mutex m_scannedLock;
  std::map<int, std::unique_ptr<EffectConfigDocument>> m_scanned;
};
