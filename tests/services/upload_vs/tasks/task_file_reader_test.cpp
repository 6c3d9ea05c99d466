// Reading task files that were cut, flipped or never XML: nothing crashes,
// and every item that is still whole loads.

#include "services/upload_vs/tasks/task_file_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "services/upload_vs/tasks/task_file.h"
#include "services/upload_vs/tasks/uploading_task.h"
#include "tests/support/memory_peak.h"
#include "tests/support/test_env.h"

namespace {

using bo::svc::upload::Item_Attributes;
using bo::svc::upload::read_task_file_items;
using bo::svc::upload::Task_File_Items;

// Five different records in the form the writer takes. The title mixes multi-byte characters with
// angle brackets, an ampersand and quotes, so a round trip works only if the writer's escaping and
// the reader's unescaping agree.
std::vector<Item_Attributes> sample_items() {
  std::vector<Item_Attributes> items;
  for (int i = 0; i < 5; ++i) {
    bo::svc::upload::Task_Record t;
    t.id = std::to_string(1000 + i);
    t.timeid = t.id;
    t.filename = "/home/u/videos/clip " + std::to_string(i) + ".mp4";
    t.filesize = std::to_string(123456 * (i + 1));
    t.title = "标题 <" + std::to_string(i) + "> & 'q'";
    t.token = std::string(148, 'T');
    t.state = "5";
    t.errorcode = "100";
    t.transferred_bytes = 65536 * i;
    // The flag picks the kind of list: false gives the item of an uploading task, true that of a
    // finished one, which has other attributes.
    items.push_back(bo::svc::upload::task_item(t, false));
  }
  return items;
}

// Built anew on each call with the same result, so a test may call this and sample_items()
// separately and compare the two.
std::string sample_text() { return bo::svc::upload::task_file_text(sample_items()); }

// Hands the whole text over at once; the test with pieces uses this result as its reference.
Task_File_Items read(const std::string& text) {
  return read_task_file_items(text.data(), text.size());
}

TEST(TaskFileReader, AWholeFileGivesEveryItemBackUnchanged) {
  const auto items = sample_items();
  const Task_File_Items got = read(sample_text());
  EXPECT_FALSE(got.damaged);
  EXPECT_EQ(got.items, items);
}

TEST(TaskFileReader, TheWriterKeepsTheFileFormat) {
  bo::svc::upload::Task_Record t;
  t.id = "7";
  t.filename = "/v/a.mp4";
  t.hd = "mp4";
  const std::string text = bo::svc::upload::task_file_text({bo::svc::upload::task_item(t, false)});
  // Attributes come in alphabetical order and empty ones are written too. A record that sets just
  // three fields still gets errorcode 100 and thread 3 from its defaults.
  EXPECT_EQ(text,
            "<task><item albums='' category='' copyright='' description='' errorcode='100' "
            "fileid='' filename='/v/a.mp4' filesize='' hash='' hd='mp4' id='7' inter='0' mtime='0' "
            "pid='' progress='0' publictype='' sever='' share='' sid='' starttime='' state='' "
            "tags='' thread='3' timeid='' timespent='0' title='' token='' vid=''/>\n</task>\n");
  const std::string finished =
      bo::svc::upload::task_file_text({bo::svc::upload::task_item(t, true)});
  // The space before the name makes the search match a whole attribute name, not the tail of a
  // longer one. A finished item gains play_url and loses mtime.
  EXPECT_NE(finished.find(" play_url=''"), std::string::npos);
  EXPECT_EQ(finished.find(" mtime="), std::string::npos);
}

TEST(TaskFileReader, ACutFileLoadsEveryItemBeforeTheCut) {
  const std::string text = sample_text();
  const auto items = sample_items();
  for (std::size_t cut = 0; cut < text.size(); cut += 7) {
    const Task_File_Items got = read(text.substr(0, cut));
    // The items that end before the cut, in order.
    std::size_t whole = 0;
    // In this text "/>" occurs just at the end of an item, so counting it counts items. One counts
    // if both characters lie before the cut: with "/>" at offset 400, a cut at 401 loses the item
    // and a cut at 402 keeps it.
    for (std::size_t end = 0; (end = text.find("/>", end)) != std::string::npos && end + 2 <= cut;
         end += 2) {
      ++whole;
    }
    // An assertion that stops the test, because the loop after it indexes the items up to this
    // count.
    ASSERT_EQ(got.items.size(), whole) << "cut at " << cut;
    for (std::size_t i = 0; i < whole; ++i) EXPECT_EQ(got.items[i], items[i]);
  }
}

TEST(TaskFileReader, AFlippedByteCostsAtMostTheItemItHit) {
  const std::string text = sample_text();
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The masks change a character to a neighbour ('<' becomes '='), switch the case of a letter,
    // and turn an ASCII byte into one that is not ASCII.
    for (unsigned char mask : {0x01, 0x20, 0x80}) {
      std::string damaged = text;
      damaged[at] = static_cast<char>(damaged[at] ^ mask);
      const Task_File_Items got = read(damaged);
      // Of the five items one may be lost, and the damage may at most add one.
      ASSERT_GE(got.items.size(), 4u) << "flip at " << at;
      ASSERT_LE(got.items.size(), 6u) << "flip at " << at;
    }
  }
}

TEST(TaskFileReader, DamagedInputsNeverCrashAndLoadWhatIsWhole) {
  // A whole item placed after the damage in many of the cases: it loads only if the reader finds
  // its way back to the next item.
  const std::string good = "<item id='1' filename='/a' progress='12'/>";
  struct Case {
    std::string name;
    std::string text;
    std::size_t items;
    // Kept apart from the item count, since the two do not go together: two items without a root
    // both load, yet the file is damaged. An empty text is not damaged but a lone newline is, and
    // numbers that do not parse are no damage to this reader.
    bool damaged;
  } cases[] = {
      {"empty", "", 0, false},
      {"blank", "\n", 0, true},
      {"not xml", "this is not a task file at all", 0, true},
      {"binary", std::string("\x00\xff\xfe<\x01", 5), 0, true},
      {"root only", "<task/>", 0, false},
      {"bad numbers",
       "<task><item id='1' progress='12x' timespent='-' thread='99999999999'/></task>", 1, false},
      {"huge attribute",
       "<task><item id='1' title='" + std::string(3 << 20, 'a') + "'/>" + good + "</task>", 2,
       false},
      {"unclosed quote", "<task><item id='1 title='x'/>" + good + "</task>", 1, true},
      {"stray text and closing tags", "<task>junk</item>" + good + "</task></task>", 1, true},
      {"items without root", good + good, 2, true},
      {"element item with children", "<task><item id='2'><x/></item>" + good + "<item id='3'>", 2,
       true},
      {"entity bomb", "<!DOCTYPE t [<!ENTITY a 'aaaa'>]><task>" + good + "</task>", 1, true},
      {"deep nesting", "<task>" + std::string(5000, '<') + good, 1, true},
  };
  for (const auto& c : cases) {
    const Task_File_Items got = read(c.text);
    EXPECT_EQ(got.items.size(), c.items) << c.name;
    EXPECT_EQ(got.damaged, c.damaged) << c.name;
  }
}

TEST(TaskFileReader, PiecesOfAnySizeReadLikeTheWholeFile) {
  const std::string good = "<item id='1' filename='/a' progress='12'/>";
  const std::string texts[] = {
      sample_text(),
      sample_text().substr(0, 900),
      "<task><item id='1 title='x'/>" + good + "</task>",
      good + good + "junk<item id='5'/>",
      "<!DOCTYPE t [<!ENTITY a 'aaaa'>]><task>" + good + "</task>",
      "<task>" + std::string(300, '<') + good + "<item a='" + std::string(5000, 'x') + "'/>",
  };
  for (const std::string& text : texts) {
    const Task_File_Items whole = read(text);
    // Pieces of one byte split each tag, entity and multi-byte character, while the attribute of
    // 5000 characters spans several pieces even at 1000.
    for (std::size_t piece : {1, 2, 3, 7, 64, 1000}) {
      Task_File_Items got;
      // The parser sees every piece as it comes.
      bo::svc::upload::Task_File_Reader reader(
          [&](bo::svc::upload::Task_File_Item&& item) { got.items.push_back(std::move(item)); }, 1);
      for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.feed(text.data() + at, std::min(piece, text.size() - at));
      }
      // Tells the reader that nothing more comes, so an item left open at the end can be judged;
      // damaged() and skipped() are asked after it.
      reader.finish();
      EXPECT_EQ(got.items, whole.items) << "pieces of " << piece << " in " << text.substr(0, 40);
      EXPECT_EQ(reader.damaged(), whole.damaged) << piece;
      EXPECT_EQ(reader.skipped(), whole.skipped) << piece;
    }
  }
}

TEST(TaskFileReader, FiftyMegabytesOfGarbageCostAFewBlocksOfMemory) {
  // Random bytes with a whole item now and then, written a block at a time.
  const auto path = aro::test::make_temp_subdir("garbage") / "uploading.xml";
  const std::string item = "<item id='7' title='kept'/>";
  {
    std::ofstream out(path, std::ios::binary);
    // The fixed seed gives the same garbage on each run.
    std::mt19937_64 random(5);
    std::vector<uint64_t> block((1 << 20) / 8);
    for (int i = 0; i < 50; ++i) {
      for (uint64_t& v : block) v = random();
      out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
      // Follows blocks 0, 10, 20, 30 and 40, which makes the five items expected below.
      if (i % 10 == 0) out << item;
    }
  }
  // Taken after the file is written, so the block buffer used for writing is already part of the
  // peak and does not count as growth.
  const long before = aro::test::peak_memory_kib();
  std::size_t kept = 0;
  // The cap of 64 MiB lies above the file's 50 MiB and a few bytes, so this read reaches the end
  // and is not truncated.
  const auto read = bo::svc::upload::read_task_file(
      path.string(), 64u << 20, [&](bo::svc::upload::Task_File_Item&& i) {
        if (i == bo::svc::upload::Task_File_Item{{"id", "7"}, {"title", "kept"}}) ++kept;
      });
  const long grew_kib = aro::test::peak_memory_kib() - before;
  EXPECT_TRUE(read.present);
  EXPECT_TRUE(read.damaged);
  EXPECT_FALSE(read.truncated);
  EXPECT_EQ(kept, 5u);
  // The growth stays under 16 MiB for a file of 50 MiB, which rules out holding it in memory
  // whole.
  EXPECT_LT(grew_kib, 16 * 1024);
  // Beyond the cap nothing is read, and the file counts as damaged.
  kept = 0;
  // The first item lies just past 1 MiB and the second past 11 MiB, so a cap of 5 MiB leaves at
  // most one within reach.
  const auto capped = bo::svc::upload::read_task_file(
      path.string(), 5u << 20, [&](bo::svc::upload::Task_File_Item&&) { ++kept; });
  EXPECT_TRUE(capped.truncated);
  EXPECT_TRUE(capped.damaged);
  EXPECT_LE(kept, 1u);
}

}  // namespace
