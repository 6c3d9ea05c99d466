/*
 * Feeds tables of names and paths to helpers that take a path apart or extend it as text, without
 * touching the disk. Several rows use letters outside ASCII, as a cut or a conversion must not
 * harm them.
 */
#include "common/gui_utils/path_text.h"

#include <string>

#include <gtest/gtest.h>

#include "common/text/text_convert.h"

namespace {

using namespace bo::utils;

TEST(PathText, ExtensionsAndSplitsAtTheLastCharacter) {
  // Only the last dot counts. A leading dot is treated like any other, so ".hidden" has the
  // extension "hidden", while a final dot leaves it empty.
  const struct {
    const char* name;
    const char* extension;
  } extensions[] = {{"clip.final.mp4", "mp4"}, {"noext", ""}, {"dot.", ""},
                    {".hidden", "hidden"},     {"", ""},      {"Grüße.mkv", "mkv"}};
  for (const auto& e : extensions) EXPECT_EQ(file_extension(e.name), e.extension) << e.name;

  // Any character of the set can be the split point, and the last one in the text wins. The part
  // before keeps that character, the part after does not; without a match both are empty.
  const struct {
    const char* text;
    const char* set;
    bool after;
    const char* result;
  } splits[] = {
      {"a/b\\c.d", "/\\", true, "c.d"},
      {"a/b\\c.d", "/\\", false, "a/b\\"},
      {"a/b", "/", true, "b"},
      {"a/b/", "/", true, ""},
      {"abc", "/", true, ""},
      {"abc", "/", false, ""},
      {"abc", "", true, ""},
      {"", "/", false, ""},
  };
  for (const auto& s : splits) {
    EXPECT_EQ(split_at_last(s.text, s.set, s.after), s.result) << s.text << " " << s.after;
  }
}

TEST(PathText, FolderAndNameParts) {
  const struct {
    const wchar_t* path;
    bool ok;
    const wchar_t* folder;
    const wchar_t* name;
  } cases[] = {
      {L"/home/u/Vidéo 日本.mp4", true, L"/home/u/", L"Vidéo 日本.mp4"},
      {L"/file", true, L"/", L"file"},
      {L"dir/", true, L"dir/", L""},
      {L"name", false, L"old", L"old"},
      {L"", false, L"old", L"old"},
  };
  for (const auto& c : cases) {
    // Both outputs keep "old" when the path has no separator, since the split then fails.
    std::wstring folder = L"old", name = L"old";
    EXPECT_EQ(split_path_w(c.path, folder, name), c.ok);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
    const std::string utf8 = bo::common::to_utf8_string(c.path);
    // Unlike the split, this treats a path without a separator as a name and returns it whole.
    EXPECT_EQ(path_file_name(utf8), c.ok ? bo::common::to_utf8_string(c.name) : utf8);
  }
}

TEST(PathText, ParentsAndAppending) {
  // The parent of "/a" is the root, but the root itself has none, nor does a bare name.
  const struct {
    const wchar_t* path;
    bool has_parent;
  } parents[] = {{L"/a/b", true}, {L"a/b", true}, {L"/a", true},
                 {L"a", false},   {L"/", false},  {L"", false}};
  for (const auto& p : parents) {
    EXPECT_EQ(has_parent_path(p.path), p.has_parent) << bo::common::to_utf8_string(p.path);
  }

  // A separator at the start of the part does not make it absolute: "/data" with "/cache" gives
  // "/data/cache". An empty part adds no trailing separator.
  const struct {
    const char* base;
    const wchar_t* part;
    const char* joined;
  } joins[] = {
      {"/data", L"cache", "/data/cache"},
      {"/data/", L"cache", "/data/cache"},
      {"/data", L"/cache", "/data/cache"},
      {"", L"cache", "cache"},
      {"/data", L"", "/data"},
      {"/données", L"日本/ü", "/données/日本/ü"},
  };
  for (const auto& j : joins) EXPECT_EQ(path_append(j.base, j.part), j.joined) << j.base;
}

}  // namespace
