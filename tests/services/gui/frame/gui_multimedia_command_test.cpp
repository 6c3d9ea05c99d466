/*
 * Checks what a GUI command sends to the host and how the host's reply comes back, as text from
 * send() or as true or false from sendAndConfirm(). A test sets an answer for its target on a
 * Recording_Host, fills and sends the command, then parses the recorded payload or compares the
 * reply. The host must exist before the send; it uninstalls itself at the end of its scope, so no
 * test inherits another's answers.
 */
#include "services/gui/core/gui_multimedia_command.h"

#include <gtest/gtest.h>

#include "common/json/json_document.h"
#include "tests/services/gui/frame/recording_host.h"

using boost::property_tree::wptree;

TEST(GuiMultimediaCommand, EmptyCommandSendsAnEmptyObjectToItsTarget) {
  Recording_Host host;
  host.answer("multimedia.clear", L"confirm");
  GuiMultimediaCommand command("multimedia.clear");
  command.appendToLastItem(wptree());  // no list yet: nothing changes
  EXPECT_TRUE(command.sendAndConfirm());
  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "service-find.mev-json");
  EXPECT_EQ(calls[0].target, "multimedia.clear");
  bo::common::Json_Document document;
  ASSERT_TRUE(document.parse(calls[0].payload)) << calls[0].payload.size();
  EXPECT_FALSE(document.select(L"clips"));
  // Boost's JSON writer prints a child node without value or children as a pair of quotes, so this
  // catches an empty list slipped into the payload.
  EXPECT_EQ(calls[0].payload.find(L"\"\""), std::wstring::npos);
}

TEST(GuiMultimediaCommand, ListsAreWrittenAsArraysOfObjects) {
  Recording_Host host;
  host.answer("multimedia.del_clips", L"done");
  GuiMultimediaCommand command("multimedia.del_clips");
  command.payload.put(L"count", L"2");
  command.addItem(L"clips");
  for (const wchar_t* id : {L"7", L"9"}) {
    wptree clip;
    clip.put(L"id", id);
    command.appendToLastItem(clip);
  }
  EXPECT_EQ(command.send(), L"done");

  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), 1u);
  bo::common::Json_Document document;
  ASSERT_TRUE(document.parse(calls[0].payload));
  EXPECT_EQ(document.get_string(L"count"), L"2");
  ASSERT_TRUE(document.select(L"clips"));
  std::vector<std::wstring> ids;
  // select() already stands on the first item, so it is read before next(); calling next() first
  // would lose id 7.
  do ids.push_back(document.item_string(L"id"));
  while (document.next());
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"7", L"9"}));
  EXPECT_NE(calls[0].payload.find(L"["), std::wstring::npos);
}

TEST(GuiMultimediaCommand, ConfirmMeansExactlyConfirm) {
  struct Case {
    bool answered;
    const wchar_t* reply;
    bool confirmed;
  };
  const Case cases[] = {
      {true, L"confirm", true}, {true, L"Confirm", false}, {true, L"confirmed", false},
      {true, L"", false},       {false, L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.reply).size());
    // A fresh host per case starts with empty tables, so the last case really has no answer: the
    // host returns -1 and leaves the reply empty.
    Recording_Host host;
    if (c.answered) host.answer("multimedia.play_pause", c.reply);
    GuiMultimediaCommand command("multimedia.play_pause");
    EXPECT_EQ(command.sendAndConfirm(), c.confirmed);
  }
}

TEST(GuiMultimediaCommand, NoHostGivesAnEmptyAnswer) {
  GuiMultimediaCommand command("multimedia.split_clip");
  EXPECT_EQ(command.send(), L"");
  EXPECT_FALSE(command.sendAndConfirm());
}

TEST(GuiMultimediaCommand, AnswerLongerThanTheBufferArrivesWhole) {
  Recording_Host host;
  const std::wstring long_reply(9000, L'\x4E2D');  // 36000 bytes of wide text
  host.answer("multimedia.get_overlays_from", long_reply);
  GuiMultimediaCommand command("multimedia.get_overlays_from");
  EXPECT_EQ(command.send(), long_reply);
}

TEST(GuiMultimediaCommand, SecondSendJoinsTheListsAgain) {
  Recording_Host host;
  host.answer("multimedia.sort_clips", L"confirm");
  GuiMultimediaCommand command("multimedia.sort_clips");
  command.addItem(L"clips");
  wptree clip;
  clip.put(L"id", L"1");
  command.appendToLastItem(clip);
  command.sendAndConfirm();
  command.sendAndConfirm();
  // Each send adds the gathered list to payload as another child named clips and does not replace
  // the earlier one: one list, two sends, count 2.
  EXPECT_EQ(command.payload.count(L"clips"), 2u);
}
