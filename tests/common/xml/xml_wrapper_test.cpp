/*
 * Parses documents with XML_Buffer_Parser and checks the XML_Node trees and the text they write.
 * parse takes a document whole or in pieces and returns 0 once it is complete, 1 while it is still
 * open and -2 on failure, which lasts until reset. After a 0, take_root hands the tree to the
 * caller, who must delete it. Nodes are written in two ways: to_text keeps white space as stored,
 * while write indents and trims.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/xml/xml_buffer_parser.h"
#include "common/xml/xml_escape.h"
#include "common/xml/xml_node.h"

namespace {

using TARN::XML_Buffer_Parser;
using TARN::XML_Node;

// Gives a tree for a complete document and null otherwise; result tells an unfinished one (1) from
// a failed one (-2).
std::unique_ptr<XML_Node> parse_whole(const std::string& text, int* result = nullptr) {
  XML_Buffer_Parser parser;
  int r = parser.parse(text.data(), static_cast<int>(text.size()));
  if (result) *result = r;
  return std::unique_ptr<XML_Node>(r == 0 ? parser.take_root() : nullptr);
}

std::string written(const XML_Node& node, int depth, int* count) {
  FILE* f = std::tmpfile();
  *count = node.write(f, depth);
  // The C library requires a reposition between writing to a stream and reading from it.
  std::rewind(f);
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST(XmlWrapper, TextsAndAttributesSurviveARoundTripUnchanged) {
  // A parser turns a raw CR LF into a single line feed, so the "\r\n" value survives because the
  // writer emits the carriage return as &#13;.
  const char* values[] = {
      "plain",
      "a < b && c > d",
      "quotes \" and ' apostrophes",
      "&lt; written by a user stays &lt;",  // no second decoding level
      "&amp;amp; &#65; &unknown;",
      "line\nbreak\ttab\r\ncrlf",
      "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9",
      "  padded  ",
  };
  for (const char* v : values) {
    SCOPED_TRACE(v);
    XML_Node root("r");
    // The same value travels as an attribute and as text, since the two are escaped by different
    // rules.
    root.set_attribute("v", v);
    root.make_child("t", v, false);
    auto parsed = parse_whole(root.to_text());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->attribute("v"), v);
    EXPECT_EQ(parsed->child_text("t"), v);
    // Serialising again gives the same bytes.
    EXPECT_EQ(parsed->to_text(), root.to_text());
  }
}

TEST(XmlWrapper, SerialisesWithSortedAttributesAndEscapes) {
  XML_Node root("r");
  root.set_attribute("z", "1");
  root.set_attribute("a", "x'y");
  root.make_child("t", "1 < 2", false);
  root.add_child("empty");
  root.set_attribute("n", -42);
  EXPECT_EQ(root.to_text(), "<r a='x&apos;y' n='-42' z='1'><t>1 &lt; 2</t>\n<empty/>\n</r>\n");
  std::string dq;
  // This form writes the start tag alone, between the given quotes. The apostrophe is escaped even
  // though double quotes enclose it.
  root.to_text(dq, false, false, '"');
  EXPECT_EQ(dq, "<r a=\"x&apos;y\" n=\"-42\" z=\"1\">\n");

  auto parsed = parse_whole("<r z='1' a='2' m='3'/>");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->to_text(), "<r a='2' m='3' z='1'/>\n");
}

TEST(XmlWrapper, EntityFromTheSourceIsStoredResolvedOnceAndWrittenAgain) {
  auto parsed = parse_whole("<a><b>&lt;x&amp;lt;</b></a>");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->child_text("b"), "<x&lt;");
  EXPECT_EQ(parsed->child("b")->to_text(), "<b>&lt;x&amp;lt;</b>\n");
}

TEST(XmlWrapper, TextDirectlyInTheRootIsDroppedAndChildrenKept) {
  // The "y" sits directly in the root and is lost; "x" and "deep" belong to child elements and
  // stay.
  auto parsed = parse_whole("<a><b>x</b>y<c k='v'><d>deep</d></c></a>");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->text(), "");
  ASSERT_EQ(parsed->children.size(), 2u);
  EXPECT_EQ(parsed->child_text("b"), "x");
  EXPECT_EQ(parsed->child("c")->attribute("k"), "v");
  EXPECT_EQ(parsed->child("c")->child_text("d"), "deep");
  EXPECT_EQ(parsed->child_text("missing"), "");
  EXPECT_EQ(parsed->child("missing"), nullptr);
}

TEST(XmlWrapper, DocumentFedInPiecesGivesTheSameTree) {
  const std::string doc = "<p a='1'><k>12</k><s>up&amp;load</s><d><x y='\xC3\xA9'/></d></p>";
  const std::string whole = parse_whole(doc)->to_text();
  // Split inside the start tag: still open, then complete.
  XML_Buffer_Parser parser;
  // The first five bytes are "<p a=", which stops before the attribute's value.
  EXPECT_EQ(parser.parse(doc.data(), 5), 1);
  EXPECT_EQ(parser.parse(doc.data() + 5, static_cast<int>(doc.size() - 5)), 0);
  std::unique_ptr<XML_Node> root(parser.take_root());
  EXPECT_EQ(root->to_text(), whole);

  // One byte at a time, through the same parser after reset.
  ASSERT_TRUE(parser.reset());
  int last = 1;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    last = parser.parse(doc.data() + i, 1);
    // The result stays 1 up to the last byte, even where a piece ends inside a tag, an entity or
    // the two-byte character in y.
    ASSERT_EQ(last, i + 1 == doc.size() ? 0 : 1) << i;
  }
  root.reset(parser.take_root());
  EXPECT_EQ(root->to_text(), whole);
  // A negative length reads up to the terminating zero.
  parser.reset();
  EXPECT_EQ(parser.parse(doc.c_str(), -1), 0);
}

TEST(XmlWrapper, MalformedInputFailsAndTheParserRecoversAfterReset) {
  const char* cases[] = {
      "<a><b></a>",              // mismatched end tag
      "<a x='1></a>",            // unclosed attribute
      "<a/><b/>",                // two roots
      "<a>\xFF\xFE</a>",         // not UTF-8
      "<a>\x01</a>",             // control character
      "<a>&undefined;</a>",      // unknown entity
      "<a x='1' x='2'/>",        // repeated attribute
      "text before <a/>",        // no root element first
      "<1a/>",                   // bad name
      "<a>&#0;</a>",             // character reference to NUL
      "<a><!-- x -- y --></a>",  // double hyphen in a comment
  };
  XML_Buffer_Parser parser;
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    // The previous row left the parser failed, and without a reset this one would return -2
    // whatever it contained.
    parser.reset();
    EXPECT_EQ(parser.parse(c, -1), -2);
    // Once failed, further pieces fail too.
    EXPECT_EQ(parser.parse("<x/>", -1), -2);
  }
  parser.reset();
  EXPECT_EQ(parser.parse("<ok><![CDATA[<raw>]]><!-- c --><?pi x?></ok>", -1), 0);
  std::unique_ptr<XML_Node> root(parser.take_root());
  EXPECT_EQ(root->to_text(), "<ok/>\n");  // root text is dropped, comment and PI too
}

TEST(XmlWrapper, HostileDocumentsFailCleanly) {
  // These elements are not closed, so without a depth limit the result would be 1 for an
  // unfinished document. The expected -2 shows that the limit stopped it.
  const std::string deep = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "<a>";
    return s;
  }();
  // Each level is ten times the one before: 10, 100, 1000 and 10000 characters, and 100000 in the
  // body. That is less than the large attribute accepted below, so size is not the reason for the
  // refusal.
  const std::string laughs =
      "<!DOCTYPE l [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
      "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]>"
      "<l>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</l>";
  const std::string external = "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><r>&x;</r>";
  // The entity is declared but not used, so the declaration alone is enough to fail.
  const std::string parameter = "<!DOCTYPE r [<!ENTITY % p 'x'>]><r/>";
  // The value alone is as long as the limit, and the markup around it takes the document over.
  const std::string huge_attribute =
      "<a v='" + std::string(TARN::XML_Stream::MAX_DOCUMENT_BYTES, 'x') + "'/>";
  for (const std::string* doc : {&deep, &laughs, &external, &parameter, &huge_attribute}) {
    XML_Buffer_Parser parser;
    EXPECT_EQ(parser.parse(doc->data(), static_cast<int>(doc->size())), -2) << doc->substr(0, 40);
  }

  // Nesting just inside the cap and a large attribute below it are fine.
  std::string ok;
  for (std::size_t i = 0; i < TARN::XML_Stream::MAX_DEPTH; ++i) ok += "<a>";
  for (std::size_t i = 0; i < TARN::XML_Stream::MAX_DEPTH; ++i) ok += "</a>";
  int r = 0;
  EXPECT_TRUE(parse_whole(ok, &r)) << r;
  // One more element around the deepest accepted document makes the depth MAX_DEPTH + 1.
  EXPECT_FALSE(parse_whole("<a>" + ok + "</a>", &r)) << r;
  auto big = parse_whole("<a v='" + std::string(1 << 20, 'y') + "'/>");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->attribute("v").size(), 1u << 20);
  // A plain document type declaration without entities is accepted.
  EXPECT_TRUE(parse_whole("<!DOCTYPE r><r/>"));
}

TEST(XmlWrapper, WritesIndentedAndSkipsWhiteSpaceOnlyText) {
  XML_Node root("r");
  root.set_attribute("a", "<1>");
  XML_Node* c = root.add_child("c");
  c->make_child("t", "  x&y \n", false);
  // Blank text still counts as a text node, so write gives an open and a close tag, unlike the
  // childless e, which becomes "<e/>".
  c->make_child("w", " \t\r\n", false);
  root.add_child("e");
  int count = 0;
  const std::string text = written(root, 0, &count);
  EXPECT_EQ(text,
            "<r a='&lt;1&gt;'>\n"
            "  <c>\n"
            "    <t>x&amp;y</t>\n"
            "    <w></w>\n"
            "  </c>\n"
            "  <e/>\n"
            "</r>\n");
  // The count is in bytes and includes the indentation and line breaks.
  EXPECT_EQ(count, static_cast<int>(text.size()));
  EXPECT_EQ(root.write(nullptr, 0), 0);
  // to_text keeps the white space.
  EXPECT_EQ(c->child("w")->to_text(), "<w> \t&#13;\n</w>\n");
}

TEST(XmlWrapper, TreeEditingOperations) {
  XML_Node root("r");
  ASSERT_NE(root.add_int_child("a", 7), nullptr);
  // Names and values alternate, and the null marks the end.
  const char* attrs[] = {"k", "v", "j", "w", nullptr};
  XML_Node* b = root.add_child("b", attrs);
  EXPECT_EQ(root.child_text("a"), "7");
  EXPECT_EQ(b->attribute_count("k"), 1);
  EXPECT_TRUE(b->attribute_equals("j", "w"));
  std::string out;
  EXPECT_FALSE(b->get_attribute("none", out));

  std::unique_ptr<XML_Node> copy(root.clone());
  EXPECT_EQ(root.set_child_text("a", "8", 1, false), 0);
  EXPECT_EQ(copy->child_text("a"), "7");                   // deep copy
  // set_child_text replaces text that is already there; b has attributes but no text, so it
  // returns -1.
  EXPECT_EQ(root.set_child_text("b", "x", 1, false), -1);  // no text node

  auto* c = new XML_Node("c");
  EXPECT_EQ(root.insert_before(c, b), 0);
  // The order is now a, c, b.
  EXPECT_EQ(root.children[1], c);
  XML_Node stranger("s");
  auto* d = new XML_Node("d");
  EXPECT_EQ(root.insert_after(d, &stranger), -1);
  // A failed insert leaves the node with the caller. After a successful one, as with c, the tree
  // owns it and a delete here would free it twice.
  delete d;
  EXPECT_TRUE(root.delete_child("c"));
  EXPECT_FALSE(root.delete_child("c"));

  XML_Node n("n");
  n.add_text(" \n", 2, false);
  n.make_child("x", " y ", false);
  n.add_text(" z ", 3, false);
  // The blank text directly in n goes and " z " is trimmed to "z", but the text inside the child x
  // keeps its spaces.
  n.normalise();
  EXPECT_EQ(n.to_text(), "<n><x> y </x>\nz</n>\n");

  XML_Node* slot = root.clone();
  XML_Node::release_slot(&slot);
  EXPECT_EQ(slot, nullptr);
  XML_Node::release_slot(&slot);  // harmless when empty

  unsigned char bytes[] = {0x00, 0xAB, 0x7F};
  // Two digits per byte, so the zero byte gives "00".
  EXPECT_EQ(TARN::hex_text(bytes, 3), "00AB7F");
  std::string unescaped = "keep";
  // 11 is the byte length of the input. The result is appended, so "keep" stays in front, and the
  // "&" of "&x", which starts no entity, is copied as it is.
  TARN::xml_unescape("&lt;&amp;&x", 11, unescaped, true);
  EXPECT_EQ(unescaped, "keep<&&x");
}

}  // namespace
