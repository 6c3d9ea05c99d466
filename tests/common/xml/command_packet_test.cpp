/*
 * Builds command packets as XML trees, compares their text byte for byte and reads packets back. A
 * packet is a p element holding k, s and a d element, whose children are single items or lists of
 * item elements. Writing starts with build, adds a list before its items and ends with to_text. On
 * the reading side parse_text sorts the content of d into items and lists, while parse_raw leaves
 * those empty and keeps d as text.
 */
#include "common/xml/command_packet.h"

#include <gtest/gtest.h>

#include <string>

#include "common/xml/xml_node.h"

namespace {

TEST(CommandPacket, RequestIsWrittenInTheWrapperLayoutAndReadBack) {
  Command_Packet_Tree tree = Command_Packet::build("12", "upload.addupload");
  ASSERT_TRUE(Command_Packet::add_param("all", "1", tree));
  ASSERT_TRUE(Command_Packet::add_list("videos", tree));
  ASSERT_TRUE(Command_Packet::add_item_attrs(
      "videos", {{"file", "/v/a&b.mp4"}, {"title", "It's <new>\nline"}}, tree));
  // The text comes first and the list name last, the reverse of add_item_attrs. Both are strings,
  // so swapping them would still compile.
  ASSERT_TRUE(Command_Packet::add_item_text("t1", tree, "videos"));
  ASSERT_TRUE(Command_Packet::add_attr_element(tree, "opt", {{"x", "1"}}));
  const std::string text = Command_Packet::to_text(tree);
  // The line break in the title is written as &#10; because an XML parser turns a raw one inside
  // an attribute into a space, and the title read back below would differ.
  EXPECT_EQ(text,
            "<p><k>12</k>\n<s>upload.addupload</s>\n<d><all>1</all>\n<videos>"
            "<item file='/v/a&amp;b.mp4' title='It&apos;s &lt;new&gt;&#10;line'/>\n"
            "<item>t1</item>\n</videos>\n<opt x='1'/>\n</d>\n</p>\n");

  Command_Packet packet;
  ASSERT_TRUE(Command_Packet::parse_text(text, packet));
  EXPECT_EQ(packet.k, "12");
  EXPECT_EQ(packet.s, "upload.addupload");
  EXPECT_EQ(packet.items["all"].text, "1");
  EXPECT_EQ(packet.items["opt"].value("x"), "1");
  ASSERT_EQ(packet.lists.count("videos"), 1u);
  const auto& entries = packet.lists["videos"].entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].value("file"), "/v/a&b.mp4");
  EXPECT_EQ(entries[0].value("title"), "It's <new>\nline");
  // A missing field reads as empty text, so value() cannot tell it from a field that is present
  // but empty.
  EXPECT_EQ(entries[0].value("missing"), "");
  EXPECT_EQ(entries[1].text, "t1");
  EXPECT_TRUE(packet.d.empty());
}

TEST(CommandPacket, ListItemFieldsReadAsAttributesOrAsChildElements) {
  // In the third form id is given twice: the attribute wins and the child element's "ignored" is
  // not used.
  const char* forms[] = {
      "<p><s>upload.updateupload</s><d><states>"
      "<item id='7' progress='50' status='2'/></states></d></p>",
      "<p><s>upload.updateupload</s><d><states>"
      "<item><id>7</id><progress>50</progress><status>2</status></item></states></d></p>",
      "<p><s>upload.updateupload</s><d><states>"
      "<item id='7'><progress>50</progress><status>2</status><id>ignored</id></item>"
      "</states></d></p>",
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    Command_Packet packet;
    ASSERT_TRUE(Command_Packet::parse_text(form, packet));
    const auto& entries = packet.lists["states"].entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "item");
    EXPECT_EQ(entries[0].value("id"), "7");
    EXPECT_EQ(entries[0].value("progress"), "50");
    EXPECT_EQ(entries[0].value("status"), "2");
  }
}

TEST(CommandPacket, ReaderCases) {
  // A packet needs k or s, and one of them is enough; d alone is refused. When a name occurs twice
  // in d the later item stays, so a reads "second". An item with attributes gives empty text, and
  // loose text directly in d is dropped. Entities are decoded once: "&amp;lt;" becomes "&lt;" and
  // stays so.
  struct Case {
    const char* text;
    bool ok;
    const char* k;
    const char* s;
    const char* a_text;  // text of item "a" (null: no item)
  } cases[] = {
      {"<p><s>upload.getuploadlist</s></p>", true, "", "upload.getuploadlist", nullptr},
      {"<p><k>3</k></p>", true, "3", "", nullptr},
      {"<p><d><a>1</a></d></p>", false, "", "", nullptr},
      {"<p><k>1</k><s>m</s><d><a>first</a><a>second</a></d></p>", true, "1", "m", "second"},
      {"<p><s>m</s><d><a x='1'>text</a></d></p>", true, "", "m", ""},
      {"<p><s>m</s><d>loose<a>v</a></d></p>", true, "", "m", "v"},
      {"<p><s>a &amp;lt; b</s></p>", true, "", "a &lt; b", nullptr},
      {"<p><s>m</s><d><a>1</a></d>", false, "", "", nullptr},  // truncated
      {"<p><s>m</s></q>", false, "", "", nullptr},
      {"not xml", false, "", "", nullptr},
      {"<", false, "", "", nullptr},
      {"", false, "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Command_Packet packet;
    ASSERT_EQ(Command_Packet::parse_text(c.text, packet), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(packet.k, c.k);
    EXPECT_EQ(packet.s, c.s);
    // Null means that no item may exist, while an empty string means that the item must exist with
    // empty text, as for the row with x='1'.
    if (c.a_text) {
      ASSERT_EQ(packet.items.count("a"), 1u);
      EXPECT_EQ(packet.items["a"].text, c.a_text);
    } else {
      EXPECT_EQ(packet.items.count("a"), 0u);
    }
  }
  Command_Packet packet;
  EXPECT_FALSE(Command_Packet::parse_buffer(nullptr, 10, packet));
  ASSERT_TRUE(Command_Packet::parse_text("<p><s>m</s><d><a x='1'>t</a></d></p>", packet));
  // The text "t" of this element is dropped, but its attribute can still be read.
  EXPECT_EQ(packet.items["a"].value("x"), "1");
}

TEST(CommandPacket, WritersRefuseWhatTheyCannotWrite) {
  // With neither k nor s there is nothing to build. The root stays null, and the writers answer
  // that with false or empty text.
  Command_Packet_Tree none = Command_Packet::build("", "");
  EXPECT_EQ(none.root, nullptr);
  EXPECT_FALSE(Command_Packet::add_param("a", "a", none));
  EXPECT_FALSE(Command_Packet::add_list("l", none));
  EXPECT_FALSE(Command_Packet::add_attr_element(none, "e", {{"x", "1"}}));
  EXPECT_EQ(Command_Packet::to_text(none), "");
  EXPECT_EQ(Command_Packet::make_text("", "", "a", "a"), "");

  // One of the two is enough; the empty k is left out of the written text further down.
  Command_Packet_Tree tree = Command_Packet::build("", "upload.delete");
  EXPECT_FALSE(Command_Packet::add_item_text("1", tree, "videoid"));  // no d yet
  EXPECT_TRUE(Command_Packet::add_list("videoid", tree));
  // A list name can be used once per packet; the second attempt leaves the first list usable.
  EXPECT_FALSE(Command_Packet::add_list("videoid", tree));
  EXPECT_FALSE(Command_Packet::add_item_attrs("videoid", {}, tree));
  EXPECT_FALSE(Command_Packet::add_item_text("1", tree, "other"));
  EXPECT_FALSE(Command_Packet::add_attr_element(tree, "e", {}));
  // Keys that are not element or attribute names would break the packet.
  EXPECT_FALSE(Command_Packet::add_param("a b", "x", tree));
  EXPECT_FALSE(Command_Packet::add_param("<x>", "x", tree));
  EXPECT_FALSE(Command_Packet::add_param("", "x", tree));
  EXPECT_FALSE(Command_Packet::add_item_attrs("videoid", {{"bad key", "1"}}, tree));
  EXPECT_TRUE(Command_Packet::add_item_text("1", tree, "videoid"));
  // The refused calls leave no trace: the text holds one list with one item, and neither e nor a
  // rejected key.
  EXPECT_EQ(Command_Packet::to_text(tree),
            "<p><s>upload.delete</s>\n<d><videoid><item>1</item>\n</videoid>\n</d>\n</p>\n");

  // Frees the tree and nulls the root, after which the writers refuse it just like a packet that
  // was never built.
  TARN::XML_Node::release_slot(&tree.root);
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_FALSE(Command_Packet::add_param("a", "a", tree));

  EXPECT_EQ(Command_Packet::make_text("1", "upload.getuploadlist", "a", "a"),
            "<p><k>1</k>\n<s>upload.getuploadlist</s>\n<d><a>a</a>\n</d>\n</p>\n");
  // An element without attributes is refused, and the result is empty text rather than a packet
  // with an empty d.
  EXPECT_EQ(Command_Packet::make_attr_text("", "s", "e", {}), "");
  EXPECT_EQ(Command_Packet::make_attr_text("", "s", "e", {{"b", "2"}, {"a", "1"}}),
            "<p><s>s</s>\n<d><e a='1' b='2'/>\n</d>\n</p>\n");
}

TEST(CommandPacket, RawReaderKeepsTheInnerTextOfD) {
  const std::string text =
      "<p><k>5</k><s>upload.x</s><d><a>1 &amp; 2</a><l><item v='x'/></l></d></p>";
  Command_Packet packet;
  ASSERT_TRUE(Command_Packet::parse_raw(text.data(), text.size(), packet));
  EXPECT_EQ(packet.k, "5");
  // The content of d is written anew from the tree, not cut out of the source: a line break
  // follows each closed element, and the ampersand is escaped again.
  EXPECT_EQ(packet.d, "<a>1 &amp; 2</a>\n<l><item v='x'/>\n</l>\n");
  EXPECT_TRUE(packet.items.empty());

  Command_Packet empty_d;
  ASSERT_TRUE(Command_Packet::parse_text("<p><s>m</s><d/></p>", empty_d));
  // 19 is the exact byte length of the literal, as 15 is below; change the text and the number has
  // to follow.
  ASSERT_TRUE(Command_Packet::parse_raw("<p><s>m</s><d/></p>", 19, empty_d));
  EXPECT_EQ(empty_d.d, "");
  Command_Packet no_d;
  // An empty d gives empty text and success, but a packet without d fails here, although
  // parse_text accepts one.
  EXPECT_FALSE(Command_Packet::parse_raw("<p><s>m</s></p>", 15, no_d));
}

}  // namespace
