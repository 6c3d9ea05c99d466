/*
 * Feeds literal inputs to the upload helpers with plain calls, using no window, server or fixture.
 * Byte counts become short size texts, file suffixes become a yes or no, paths become titles, and
 * the XML answer to an add request becomes result entries. The table-driven checks stream the
 * failing input, so a broken case names itself. The reply reader fills a vector owned by the
 * caller and separately returns whether the text was a packet at all.
 */
#include "services/gui/upload/upload_helpers.h"

#include <gtest/gtest.h>

#include <vector>

TEST(UploadHelpers, FormatByteSizeUsesTheLargestUnitWithTwoDecimals) {
  // The unit is picked before rounding: 1073741823 is one byte short of 1G, so it stays in M and
  // 1023.999999 rounds up to "1024.00M". Zero is the one value without a unit or decimals.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"},
      {1, "1.00B"},
      {512, "512.00B"},
      {1023, "1023.00B"},
      {1024, "1.00K"},
      {1536, "1.50K"},
      {1048576, "1.00M"},
      {1073741823, "1024.00M"},
      {1073741824, "1.00G"},
      {10737418240ULL, "10.00G"},
      {10737418241ULL, "10.00G"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteSize(bytes), text) << bytes;
}

TEST(UploadHelpers, VideoSuffixesAreCheckedWithoutCase) {
  for (const char* s : {"mp4", "MP4", "Mkv", "rmvb", "dvix", "divx", "mod", "3gp", "dat"})
    EXPECT_TRUE(isUploadableVideoSuffix(s)) << s;
  // "mp4 " with its trailing blank is refused, so suffixes are compared whole and not trimmed.
  for (const char* s : {"", "mp3", "jpg", "mp4 ", "m4a", "ts"})
    EXPECT_FALSE(isUploadableVideoSuffix(s)) << s;
}

TEST(UploadHelpers, FileTitleIsBetweenTheLastSlashAndTheLastDot) {
  // A title needs a slash with a dot somewhere after it. "name.mp4" has no slash, and in
  // "/v.d/file" the last dot stands before the last slash, so both give an empty title. A
  // backslash counts as a slash.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/a.b.mp4", "a.b"}, {"C:\\v\\clip.avi", "clip"}, {"/v/noext", ""},
      {"name.mp4", ""},           {"/v.d/file", ""},           {"/v/.mp4", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(fileTitleFromPath(path), title) << path;
}

TEST(UploadHelpers, AddReplyCodesBecomeTexts) {
  std::vector<UploadParamEntry> results;
  ASSERT_TRUE(
      readAddReply("<p><k>3</k><s>upload.addupload</s><d><videos>"
                   "<item><errorcode>140</errorcode><id>4</id><title>a</title></item>"
                   "<item><errorcode>100</errorcode><id>5</id><title>b</title></item>"
                   "<item><errorcode>104</errorcode></item><item><errorcode>105</errorcode></item>"
                   "<item><errorcode>106</errorcode></item><item><errorcode>113</errorcode></item>"
                   "<item><id>6</id></item><item errorcode='x1'/>"
                   "</videos></d></p>",
                   results));
  // Items without a usable code still get an entry, so results[i] belongs to the i-th item.
  ASSERT_EQ(results.size(), 8u);
  EXPECT_EQ(results[0].code, 140);
  EXPECT_EQ(results[0].errorText, QString::fromUtf8("重复添加"));
  EXPECT_EQ(results[0].id, "4");
  EXPECT_EQ(results[0].title, "a");
  EXPECT_EQ(results[1].code, 100);
  EXPECT_TRUE(results[1].errorText.isEmpty());
  EXPECT_EQ(results[2].errorText, QString::fromUtf8("视频简介不合法"));
  EXPECT_EQ(results[3].errorText, QString::fromUtf8("视频标签不合法"));
  EXPECT_EQ(results[4].errorText, QString::fromUtf8("视频标题不合法"));
  EXPECT_EQ(results[5].errorText, QString::fromUtf8("视频文件过大"));
  EXPECT_EQ(results[6].code, 0);  // no "errorcode"
  EXPECT_EQ(results[7].code, 0);  // not a number
}

TEST(UploadHelpers, AddReplyThatIsNoPacketIsRefusedAndOneWithoutVideosGivesNothing) {
  std::vector<UploadParamEntry> results;
  // The third text is a packet cut off inside an item; it is refused as a whole.
  for (const char* bad :
       {"", "not xml", "<p><k>1</k><s>x</s><d><videos><item>", "{\"videos\":[]}"}) {
    EXPECT_FALSE(readAddReply(bad, results)) << bad;
  }
  EXPECT_TRUE(readAddReply("<p><k>1</k><s>upload.addupload</s><d><a>a</a></d></p>", results));
  EXPECT_TRUE(results.empty());
}
