// The task files' text: what the writer produces and what the reader makes
// of whole, odd and damaged texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_put.h"
#include "common/text/text_convert.h"
#include "services/upload_pl/task_file/task_file.h"
#include "tests/support/test_env.h"

namespace mev::svc::upload_pl {
namespace {

// Pins the text of the uploading and uploaded task lists from both sides: records go through the
// writer and back through the reader, and texts made by hand or damaged go straight to the reader.
// full_record supplies the sample many of the tests start from, so literals they search for, such
// as the size 5000000000, must change with it. Another group drives the list scanner through
// callbacks that hand out text in small pieces, in one go, or with a failure at the end. Two
// results are checked apart: which entries could be read, and whether the text as a whole was
// sound.
Uploading_Record full_record() {
  Uploading_Record r;
  r.id = 123;
  r.sort_id = 4;
  r.item_id = "4294968297";
  r.id_time = "t0";
  r.token = "tk/+=";
  r.file_name = L"/home/u/\u4E2D\u6587 \U0001F600.mp4";
  r.start_time = "2024-01-02 03:04";
  // Above 4294967295, so a size cut to 32 bits anywhere on the way would come back as 705032704
  // and fail the comparison.
  r.file_size = 5000000000ull;
  r.ft_type = 3;
  r.file_uuid = L"uuid";
  // A state that is stored as itself. With 6, say, the file would hold 4 and the round trip would
  // not compare equal.
  r.state = 4;
  r.error_code = 303022000;
  r.total_time = 12345;
  r.md5 = "0123456789abcdef0123456789abcdef";
  r.md5_checked = 3;
  r.progress = 37.5;
  r.uploadingurl = "http://h/upload";
  r.progurl = "http://h/progress";
  r.finupurl = "http://h/finish";
  r.itemurl = "i";
  r.checktcpurl = "c";
  r.queryurl = "q";
  r.md5queryurl = "http://h/md5query";
  r.piece_size = 262144;
  // Four marks, although 5000000000 bytes in pieces of 262144 make 19074 pieces. The round trip
  // expects them back as they are, so the reader must not measure the bitmap against the sizes.
  r.piece_bitmap = "0110";
  r.info_title = L"smile \U0001F600";
  r.info_description = L"line\nbreak \"quoted\"";
  r.info_tags = L"a,b";
  r.info_category = L"5";
  r.info_mirlet = L"m";
  return r;
}

// Writes one record and reads it back. The two ASSERT lines come before records[0] is touched,
// since a reader that refused the entry would leave the list empty.
TEST(TaskFile, UploadingRoundTripKeepsEveryField) {
  const Uploading_Record r = full_record();
  const auto read = read_uploading_file(uploading_file_text({r}));
  ASSERT_FALSE(read.damaged);
  ASSERT_EQ(read.records.size(), 1u);
  const Uploading_Record& b = read.records[0];
  EXPECT_EQ(b.id, r.id);
  EXPECT_EQ(b.sort_id, r.sort_id);
  EXPECT_EQ(b.item_id, r.item_id);
  EXPECT_EQ(b.id_time, r.id_time);
  EXPECT_EQ(b.token, r.token);
  EXPECT_EQ(b.file_name, r.file_name);
  EXPECT_EQ(b.start_time, r.start_time);
  EXPECT_EQ(b.file_size, r.file_size);
  EXPECT_EQ(b.ft_type, r.ft_type);
  EXPECT_EQ(b.state, r.state);
  EXPECT_EQ(b.error_code, r.error_code);
  EXPECT_EQ(b.total_time, r.total_time);
  EXPECT_EQ(b.md5, r.md5);
  EXPECT_EQ(b.md5_checked, r.md5_checked);
  // 37.5 has an exact binary form, so a difference here would come from the text conversion and
  // not from the sample value.
  EXPECT_DOUBLE_EQ(b.progress, r.progress);
  EXPECT_EQ(b.uploadingurl, r.uploadingurl);
  EXPECT_EQ(b.md5queryurl, r.md5queryurl);
  EXPECT_EQ(b.piece_size, r.piece_size);
  EXPECT_EQ(b.piece_bitmap, r.piece_bitmap);
  EXPECT_EQ(b.info_title, r.info_title);
  EXPECT_EQ(b.info_description, r.info_description);
  EXPECT_EQ(b.info_tags, r.info_tags);
  EXPECT_EQ(b.info_category, r.info_category);
  EXPECT_EQ(b.info_mirlet, r.info_mirlet);
}

// Fixes the order of the keys and the form of the values: each search pattern ends in colon, space
// and quote, so a number written without quotes fails as surely as a missing key.
TEST(TaskFile, UploadingEntryKeysComeInTheirOrderAsTextsWithSurrogateEscapes) {
  const std::string text = uploading_file_text({full_record()});
  const char* keys[] = {
      "id",          "sort_id",          "item_id",     "id_time",       "token",
      "file_name",   "start_time",       "file_size",   "ft_type",       "file_uuid",
      "state",       "error_code",       "total_time",  "md5",           "md5_checked",
      "progress",    "uploadingurl",     "progurl",     "finupurl",      "itemurl",
      "checktcpurl", "queryurl",         "md5queryurl", "piece_size",    "piece_bitmap",
      "info_title",  "info_description", "info_tags",   "info_category", "info_mirlet"};
  // Each search starts just behind the previous hit, so a key written before its predecessor is
  // not found and the loop stops there. The opening quote in the pattern keeps "id" from matching
  // inside "sort_id" or "item_id".
  std::size_t at = 0;
  for (const char* key : keys) {
    const std::size_t found = text.find(std::string("\"") + key + "\": \"", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found + 1;
  }
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00.
  EXPECT_NE(text.find("\"smile \\uD83D\\uDE00\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"file_size\": \"5000000000\""), std::string::npos);
  EXPECT_EQ(text.find("password"), std::string::npos);
}

// The list as the common writer prints it from a tree of the same values.
std::string tree_text(const std::vector<std::vector<std::pair<std::wstring, std::wstring>>>& list) {
  boost::property_tree::wptree tasks;
  for (const auto& entry : list) {
    boost::property_tree::wptree e;
    // push_back keeps the order of the list and takes the key as it is, where a path-based put
    // would split a key at its dots.
    for (const auto& [key, value] : entry) e.push_back({key, boost::property_tree::wptree(value)});
    // Children with empty keys are how a property tree holds a JSON array; with names they would
    // print as an object.
    tasks.push_back({L"", e});
  }
  boost::property_tree::wptree root;
  root.add_child(L"tasks", tasks);
  return bo::common::to_utf8_string(bo::common::json_to_wstring(root));
}

// Builds the same values twice, as records and as plain key and value texts, and demands equal
// output byte for byte. The texts spell out what full_record holds, so a changed sample value or a
// new key must be entered here as well.
TEST(TaskFile, TheListTextIsTheCommonWritersTextOfTheSameValues) {
  // Every value that needs the writer's care: escapes, Latin-1, characters
  // above U+FFFF, a lone surrogate half, control characters, empty texts.
  const std::wstring odd[] = {L"",
                              L"plain",
                              L"\"quoted\" back\\slash/slash",
                              L"\b\f\n\r\t\x01\x1f\x7f",
                              L"caf\u00e9 \u00ff \u0100 \u4E2D",
                              L"\U0001F600 \U0010FFFF",
                              std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"};
  std::vector<Uploading_Record> records;
  std::vector<std::vector<std::pair<std::wstring, std::wstring>>> uploading;
  for (const std::wstring& text : odd) {
    Uploading_Record r = full_record();
    // The seven odd texts give ids from -3 to 3, so negative numbers and zero are written too.
    r.id = static_cast<int32_t>(records.size()) - 3;
    r.file_name = text;
    r.info_title = text;
    r.info_description = text + text;
    // The token is kept as bytes, the titles as wide text. The expected side below converts
    // r.token back instead of using text, so both sides start from the same bytes even for the
    // lone surrogate half.
    r.token = bo::common::to_utf8_string(text);
    // A value with no short decimal form: it takes 17 significant digits, 33.333333333333336, to
    // read back as the same double.
    r.progress = 100.0 / 3;
    records.push_back(r);
    uploading.push_back({{L"id", std::to_wstring(r.id)},
                         {L"sort_id", L"4"},
                         {L"item_id", L"4294968297"},
                         {L"id_time", L"t0"},
                         {L"token", bo::common::to_wide(r.token)},
                         {L"file_name", text},
                         {L"start_time", L"2024-01-02 03:04"},
                         {L"file_size", L"5000000000"},
                         {L"ft_type", L"3"},
                         {L"file_uuid", L"uuid"},
                         {L"state", L"4"},
                         {L"error_code", L"303022000"},
                         {L"total_time", L"12345"},
                         {L"md5", L"0123456789abcdef0123456789abcdef"},
                         {L"md5_checked", L"3"},
                         {L"progress", L"33.333333333333336"},
                         {L"uploadingurl", L"http://h/upload"},
                         {L"progurl", L"http://h/progress"},
                         {L"finupurl", L"http://h/finish"},
                         {L"itemurl", L"i"},
                         {L"checktcpurl", L"c"},
                         {L"queryurl", L"q"},
                         {L"md5queryurl", L"http://h/md5query"},
                         {L"piece_size", L"262144"},
                         {L"piece_bitmap", L"0110"},
                         {L"info_title", text},
                         {L"info_description", text + text},
                         {L"info_tags", L"a,b"},
                         {L"info_category", L"5"},
                         {L"info_mirlet", L"m"}});
  }
  EXPECT_EQ(uploading_file_text(records), tree_text(uploading));
  // A single entry has no separator before or after it, which the longer list above cannot show.
  EXPECT_EQ(uploading_file_text({records[0]}), tree_text({uploading[0]}));
  // The same text for a message, in wide characters.
  Task_List_Text wide(true);
  for (const Uploading_Record& r : records) wide.add(r);
  EXPECT_EQ(wide.finish_wide(), bo::common::to_wide(tree_text(uploading)));
  // Used again, the builder starts over.
  wide.add(records[0]);
  EXPECT_EQ(wide.finish_wide(), bo::common::to_wide(tree_text({uploading[0]})));
  // The call before has already emptied the builder, so finishing with nothing added gives the
  // short empty form and not the last entry again.
  EXPECT_EQ(wide.finish_wide(), L"{\"tasks\":[]}");

  Uploaded_Record u;
  u.file_path = odd[5];
  // The largest unsigned 64-bit value; passed through a signed type it would be written as -1.
  u.item_id = 18446744073709551615ull;
  u.title = odd[2];
  u.item_state = -1;
  u.item_secret = true;
  // The fields left unset above fix what a default record writes: empty texts and a duration of
  // "0". Using the same entry twice also checks the separator between entries.
  EXPECT_EQ(uploaded_file_text({u, u}),
            tree_text(std::vector<std::vector<std::pair<std::wstring, std::wstring>>>(
                2, {{L"file_path", odd[5]},
                    {L"item_id", L"18446744073709551615"},
                    {L"item_code", L""},
                    {L"title", odd[2]},
                    {L"item_url", L""},
                    {L"release_date", L""},
                    {L"item_state", L"-1"},
                    {L"item_duration", L"0"},
                    {L"picture_path", L""},
                    {L"item_secret", L"true"}})));
}

TEST(TaskFile, BytesThatAreNotUtf8AreWrittenBackAsTheyWereRead) {
  // Fields the service keeps as bytes: a bitmap with two stray bytes keeps
  // its four pieces (U+FFFD would make them eight, marked sent), a token and
  // an address their bytes, escapes and all.
  Uploading_Record r = full_record();
  // The literal is split because a hex escape takes in all hex digits that follow it: joined,
  // \xE50 would be read as one escape.
  r.piece_bitmap =
      "1\xE5\xE5"
      "0";
  // FF occurs nowhere in UTF-8, 01, the quote and the backslash need escaping, and C3 announces a
  // second byte that does not come. Standing last, it would swallow the closing quote if a decoder
  // trusted its announced length.
  r.token = std::string("tk\xFF\x01\"/\\") + "\xC3";
  // ED A0 80 is the three-byte form of the surrogate half D800, which UTF-8 forbids.
  r.uploadingurl = "http://h/\xED\xA0\x80up";
  const std::string written = uploading_file_text({r});
  const auto read = read_uploading_file(written);
  ASSERT_FALSE(read.damaged);
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0].piece_bitmap, r.piece_bitmap);
  EXPECT_EQ(read.records[0].token, r.token);
  EXPECT_EQ(read.records[0].uploadingurl, r.uploadingurl);
  // Writing what was read gives the same file text, so repeated loading and saving does not alter
  // the stray bytes step by step.
  EXPECT_EQ(uploading_file_text(read.records), written);

  // The same from a file written by hand: what it holds comes back.
  const std::string by_hand =
      "{\"tasks\":[{\"id\":\"5\",\"file_size\":\"1048576\",\"piece_size\":\"262144\","
      "\"piece_bitmap\":\"1\xE5\xE5"
      "0\",\"md5\":\"\xC0\xAF\"}]}";
  // The hand-written entry leaves out most keys, and the file is still not damaged: an absent key
  // is no error in itself.
  const auto hand = read_uploading_file(by_hand);
  ASSERT_EQ(hand.records.size(), 1u);
  EXPECT_FALSE(hand.damaged);
  EXPECT_EQ(hand.records[0].piece_bitmap,
            "1\xE5\xE5"
            "0");
  // A second pass through the writer, because the first read alone would not show bytes being
  // replaced on saving.
  const auto again = read_uploading_file(uploading_file_text(hand.records));
  ASSERT_EQ(again.records.size(), 1u);
  EXPECT_EQ(again.records[0].piece_bitmap,
            "1\xE5\xE5"
            "0");
  EXPECT_EQ(again.records[0].md5, "\xC0\xAF");
}

TEST(TaskFile, AShownTextThatIsNotUtf8IsRefusedAndTheFileCountsAsDamaged) {
  // Titles and file names reach the window as characters: bytes that are
  // none are not read as U+FFFD and written back so; the field is refused,
  // the entry stays, and the file is damaged (its caller keeps it aside).
  const char* const bad[] = {
      "a\xE5"
      "b",
      "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "x\xE4\xB8"};
  // The five texts each break UTF-8 in another way: a three-byte lead followed by a letter, an
  // overlong slash, an encoded surrogate half, U+110000, which lies one past the last character,
  // and a sequence cut off by the end of the text.
  for (const char* text : bad) {
    const std::string file =
        "{\"tasks\":[{\"id\":\"5\",\"file_size\":\"1\",\"piece_size\":\"0\","
        "\"info_title\":\"" +
        std::string(text) + "\",\"file_name\":\"/v/a.mp4\"}]}";
    const auto read = read_uploading_file(file);
    ASSERT_EQ(read.records.size(), 1u) << text;
    EXPECT_TRUE(read.damaged) << text;
    // Counts the refused field, not the entry, which is still among the records.
    EXPECT_EQ(read.refused, 1u) << text;
    EXPECT_EQ(read.records[0].info_title, L"") << text;
    // The file name stands behind the bad title in the text, so reading must go on after a
    // refusal.
    EXPECT_EQ(read.records[0].file_name, L"/v/a.mp4") << text;
  }
  const auto uploaded = read_uploaded_file(
      "{\"tasks\":[{\"item_id\":\"7\",\"title\":\"\xE5\",\"item_code\":\"c\"}]}");
  ASSERT_EQ(uploaded.records.size(), 1u);
  EXPECT_TRUE(uploaded.damaged);
  EXPECT_EQ(uploaded.records[0].title, L"");
  EXPECT_EQ(uploaded.records[0].item_code, L"c");
  // Well-formed text of every length is read as it is.
  const auto good = read_uploaded_file(
      "{\"tasks\":[{\"item_id\":\"7\",\"title\":"
      "\"\x7F\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"}]}");
  ASSERT_EQ(good.records.size(), 1u);
  EXPECT_FALSE(good.damaged);
  // The boundary characters of each length: 7F is the last of one byte, U+0080, U+0800 and U+10000
  // are the first of two, three and four, and U+10FFFF is the last of all.
  EXPECT_EQ(good.records[0].title, L"\x7F\u0080\u0800\U00010000\U0010FFFF");
}

// The comparison is exact, with no space after the colon, although entries are written with one.
// An empty list reads back as a sound file, so having no tasks must not be taken for damage.
TEST(TaskFile, EmptyListsAreExactlyTheShortForm) {
  EXPECT_EQ(uploading_file_text({}), "{\"tasks\":[]}");
  EXPECT_EQ(uploaded_file_text({}), "{\"tasks\":[]}");
  const auto read = read_uploading_file("{\"tasks\":[]}");
  EXPECT_FALSE(read.damaged);
  EXPECT_TRUE(read.records.empty());
}

// In this table 1 and 5 are stored as 0, and 6, 7 and 9 as 4; the others, 17 included, pass
// unchanged. As 0 and 4 map to themselves, saving a loaded record again does not move its state
// further.
TEST(TaskFile, RunningStatesAreStoredAsIdleOrStopped) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 4},  {5, 0},
                                                 {6, 4}, {7, 4}, {8, 8}, {9, 4}, {17, 17}};
  for (const auto& [state, stored] : cases) {
    EXPECT_EQ(state_for_file(state), stored) << state;
    Uploading_Record r = full_record();
    r.state = state;
    // Checks that the mapping is applied on the way through the file and not just offered as a
    // function. at(0) throws if the entry was not read, where [0] would go past the end.
    EXPECT_EQ(read_uploading_file(uploading_file_text({r})).records.at(0).state, stored) << state;
  }
}

TEST(TaskFile, UploadedRoundTripAndNegativeDurations) {
  Uploaded_Record r;
  r.file_path = L"/v/a.mp4";
  r.item_id = 18446744073709551615ull;
  r.item_code = L"code";
  r.title = L"\u4E2D";
  r.item_url = L"http://x/v";
  r.release_date = L"2024-01-01";
  r.item_state = 14;
  r.item_duration = 61;
  r.picture_path = L"/p.jpg";
  r.item_secret = true;
  const std::string text = uploaded_file_text({r});
  EXPECT_NE(text.find("\"item_secret\": \"true\""), std::string::npos);
  const auto read = read_uploaded_file(text);
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0].item_id, r.item_id);
  EXPECT_EQ(read.records[0].title, r.title);
  EXPECT_EQ(read.records[0].item_state, 14);
  EXPECT_TRUE(read.records[0].item_secret);

  // The entry stays although its duration is negative; the value alone is replaced, so -30 reads
  // as 0.
  const auto negative = read_uploaded_file(
      "{\"tasks\":[{\"item_id\":\"7\",\"item_duration\":\"-30\",\"item_secret\":\"false\"}]}");
  ASSERT_EQ(negative.records.size(), 1u);
  EXPECT_EQ(negative.records[0].item_duration, 0);
}

// The reader takes a bare number or boolean as if it had been quoted. Null, an array and an object
// have no text of their own: they leave the field empty, and the file still counts as sound.
TEST(TaskFile, ValuesWrittenByHandAsNumbersOrBooleansReadAsTheirText) {
  const auto uploading = read_uploading_file(
      "{\"tasks\":[{\"id\":42,\"sort_id\":3,\"file_size\":5000000000,\"piece_size\":262144,"
      "\"progress\":37.5,\"state\":4,\"token\":null,\"md5\":[1],\"file_uuid\":{}}]}");
  ASSERT_EQ(uploading.records.size(), 1u);
  EXPECT_FALSE(uploading.damaged);
  const Uploading_Record& r = uploading.records[0];
  EXPECT_EQ(r.id, 42);
  EXPECT_EQ(r.sort_id, 3u);
  EXPECT_EQ(r.file_size, 5000000000ull);
  EXPECT_EQ(r.piece_size, 262144u);
  EXPECT_DOUBLE_EQ(r.progress, 37.5);
  EXPECT_EQ(r.state, 4u);
  EXPECT_TRUE(r.token.empty());
  EXPECT_TRUE(r.md5.empty());
  EXPECT_TRUE(r.file_uuid.empty());

  const auto uploaded =
      read_uploaded_file("{\"tasks\":[{\"item_id\":7,\"item_secret\":true,\"item_state\":-2}]}");
  ASSERT_EQ(uploaded.records.size(), 1u);
  EXPECT_EQ(uploaded.records[0].item_id, 7u);
  EXPECT_TRUE(uploaded.records[0].item_secret);
  // Unlike a duration, a negative state is kept as it is.
  EXPECT_EQ(uploaded.records[0].item_state, -2);
}

// One text and what the scan must say of it. The two results are independent: a missing comma
// between two objects still yields both entries, but structure_ok is false.
struct Scan_Case {
  const char* text;
  std::size_t entries;
  bool structure_ok;
};

// Covers what brace counting alone would get wrong: braces inside a string, an escaped quote
// before a brace, and a "tasks" list nested in another object, which must not be taken for the
// top-level one. Cut texts yield the entries completed before the cut, and text behind the closing
// brace spoils the structure but not the scan.
TEST(TaskFile, ScannerFindsTheWholeEntriesOfAnyText) {
  const Scan_Case cases[] = {
      {"{\"tasks\":[{\"id\":\"1\"},{\"id\":\"2\"}]}", 2, true},
      {"{\"other\":{\"tasks\":[1]},\"tasks\":[{\"id\":\"1\"}]}", 1, true},
      {"{\"tasks\":[{\"id\":\"1\"},{\"id\":\"}{\"}]}", 2, true},
      {"{\"tasks\":[{\"id\":\"1\"},{\"id\":\"2\"", 1, false},
      {"{\"tasks\":[{\"id\":\"1\"} {\"id\":\"2\"}]}", 2, false},
      {"{\"tasks\":[{\"id\":\"1\\\"}\"}]}", 1, true},
      {"{\"tasks\":[]}trailing", 0, false},
      {"[]", 0, false},
      {"", 0, false},
      {"{", 0, false},
      {"{\"tasks\":", 0, false},
      {"{\"tasks\":[{", 0, false},
      {"{\"tasks\":\"\"}", 0, false},
  };
  for (const Scan_Case& c : cases) {
    const Task_List_Scan scan = scan_task_list(c.text);
    EXPECT_EQ(scan.entries.size(), c.entries) << c.text;
    EXPECT_EQ(scan.structure_ok, c.structure_ok) << c.text;
  }
}

// Each line of expected.txt names a file, the number of entries to be read and "yes" if it counts
// as damaged; empty lines and those starting with # are skipped.
TEST(TaskFile, DamagedCorpusReadsWhatIsWhole) {
  std::ifstream expected(std::filesystem::path(ARO_UPL_CORPUS) / "expected.txt");
  std::string line;
  int checked = 0;
  while (std::getline(expected, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, damaged;
    std::size_t entries = 0;
    fields >> file >> entries >> damaged;
    const std::string text = aro::test::read_file(std::filesystem::path(ARO_UPL_CORPUS) / file);
    // rfind from position 0 tests the beginning of the name only, which picks the reader for the
    // file.
    if (file.rfind("uploading", 0) == 0) {
      const auto read = read_uploading_file(text);
      EXPECT_EQ(read.records.size(), entries) << file;
      EXPECT_EQ(read.damaged, damaged == "yes") << file;
    } else {
      const auto read = read_uploaded_file(text);
      EXPECT_EQ(read.records.size(), entries) << file;
      EXPECT_EQ(read.damaged, damaged == "yes") << file;
    }
    ++checked;
  }
  // If expected.txt could not be opened the loop would run zero times and nothing would fail, so a
  // minimum of checked files is required.
  EXPECT_GE(checked, 10);
}

// A size that cannot be read costs the whole entry, whereas a refused text costs just its field.
// 99999999999999999999 is a proper number but exceeds the 64-bit maximum of 18446744073709551615,
// and 5e9 must not be read as 5.
TEST(TaskFile, AnEntryWithAnImpossibleSizeIsDamagedAndNotRead) {
  const std::string good = uploading_file_text({full_record()});
  const std::pair<const char*, const char*> cases[] = {
      {"\"file_size\": \"5000000000\"", "\"file_size\": \"-1\""},
      {"\"file_size\": \"5000000000\"", "\"file_size\": \"\""},
      {"\"file_size\": \"5000000000\"", "\"file_size\": \"5e9\""},
      {"\"file_size\": \"5000000000\"", "\"file_size\": \"99999999999999999999\""},
      {"\"piece_size\": \"262144\"", "\"piece_size\": \"-262144\""},
  };
  for (const auto& [from, to] : cases) {
    std::string text = good;
    // Makes sure the pattern is there: replace with npos as its position would throw and hide
    // which case went stale.
    ASSERT_NE(text.find(from), std::string::npos) << from;
    text.replace(text.find(from), std::strlen(from), to);
    const auto read = read_uploading_file(text);
    EXPECT_TRUE(read.records.empty()) << to;
    EXPECT_TRUE(read.damaged) << to;
    EXPECT_EQ(read.skipped, 1u) << to;
  }
}

// Pieces of 1, 2 and 7 bytes cut the text inside keys, escapes and multi-byte characters, so the
// scanner has to carry its state from one read to the next. The scan of the whole text is the
// yardstick.
TEST(TaskFile, TheStreamReadsTheSameInPiecesOfAnySize) {
  for (const auto& entry : std::filesystem::directory_iterator(ARO_UPL_CORPUS)) {
    const std::string text = aro::test::read_file(entry.path());
    const Task_List_Scan whole = scan_task_list(text);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
      std::size_t at = 0;
      std::vector<std::string> entries;
      bo::common::Json_List_Scanner scanner(
          "tasks",
          [&](char* buffer, std::size_t size) -> long {
            // At the end of the text n becomes 0, which tells the scanner that the input is over.
            const std::size_t n = std::min({piece, size, text.size() - at});
            std::memcpy(buffer, text.data() + at, n);
            at += n;
            return static_cast<long>(n);
          },
          [&](std::string&& e) { entries.push_back(e); });
      EXPECT_EQ(scanner.run(), whole.structure_ok) << entry.path() << " " << piece;
      EXPECT_EQ(entries, whole.entries) << entry.path() << " " << piece;
    }
  }
}

// The first entry has 5017 bytes against a limit of 1000, the scanner's last argument. Its empty
// text keeps the entry's place in the list, and run still succeeds because size is no fault of
// structure.
TEST(TaskFile, AnEntryLargerThanTheLimitIsHandedOverEmptyAndTheScanGoesOn) {
  const std::string big = "{\"id\":\"1\",\"x\":\"" + std::string(5000, 'a') + "\"}";
  const std::string text = "{\"tasks\":[" + big + ",{\"id\":\"2\"}]}";
  std::vector<std::string> entries;
  // The text is given in one call and the next returns 0, so the test needs a scanner buffer that
  // holds all of it; what exceeds size is not offered again.
  bo::common::Json_List_Scanner scanner(
      "tasks",
      [&text, given = false](char* buffer, std::size_t size) mutable -> long {
        if (given) return 0;
        given = true;
        std::memcpy(buffer, text.data(), std::min(size, text.size()));
        return static_cast<long>(std::min(size, text.size()));
      },
      [&](std::string&& e) { entries.push_back(e); }, 1000);
  EXPECT_TRUE(scanner.run());
  EXPECT_EQ(entries, (std::vector<std::string>{"", "{\"id\":\"2\"}"}));
}

TEST(TaskFile, AFailingReaderEndsTheScanAsFailed) {
  // What the reader hands over before it fails: even a whole object is not
  // known to be the whole file.
  for (const std::string text : {"", "{}", "{\"tasks\":[{\"id\":\"1\"}]}", "{\"tasks\":[]} "}) {
    std::size_t entries = 0;
    bo::common::Json_List_Scanner scanner(
        "tasks",
        [&text, given = false](char* buffer, std::size_t size) mutable -> long {
          // A negative count reports failure: at once for the empty text, otherwise on the second
          // call. The scanner must therefore ask again after the last closing brace to learn of
          // it.
          if (given || text.empty()) return -1;
          given = true;
          std::memcpy(buffer, text.data(), std::min(size, text.size()));
          return static_cast<long>(std::min(size, text.size()));
        },
        [&entries](std::string&&) { ++entries; });
    EXPECT_FALSE(scanner.run()) << text;
    EXPECT_TRUE(scanner.read_failed()) << text;
    // An entry completed before the failure may already have been handed over, so one is allowed
    // but not required.
    EXPECT_LE(entries, 1u) << text;
  }
}

// Cuts a file of three entries at each seventh byte, from the empty text on. All cuts must count
// as damaged, since the list's closing part is missing.
TEST(TaskFile, EveryCutOfAGoodFileReadsWithoutHarm) {
  const std::string text = uploading_file_text({full_record(), full_record(), full_record()});
  for (std::size_t n = 0; n < text.size(); n += 7) {
    const auto read = read_uploading_file(text.substr(0, n));
    EXPECT_TRUE(read.damaged) << n;
    EXPECT_LE(read.records.size(), 3u);
  }
  // Byte flips: never more entries than there were.
  std::string flipped = text;
  // The changes add up, as flipped is not restored between rounds: each round damages one more
  // byte, 13 further on. A brace, 0x7B, becomes 0x21, an exclamation mark. Damage is not demanded
  // here, because a changed letter inside a value can leave a valid text.
  for (std::size_t i = 0; i < flipped.size(); i += 13) {
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    EXPECT_LE(read_uploading_file(flipped).records.size(), 3u);
  }
}

}  // namespace
}  // namespace mev::svc::upload_pl
