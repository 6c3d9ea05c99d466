// The script bridge's table of names, ids and the Qt members they reach.

#include "services/gui/web/js_call_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Writes each call into a log that several receivers can share, so a test sees both who was called
// and in which order. Q_OBJECT in a source file is why the .moc is included at the end.
class Receiver : public QObject {
  Q_OBJECT
 public:
  explicit Receiver(std::vector<std::string>* log, std::string tag)
      : m_log(log), m_tag(std::move(tag)) {}

 public slots:
  // The tests never call this directly: the table finds it through the meta-object, so its name
  // and its two QString parameters must stay as they are. A call with "aro" and "x" on tag "o"
  // logs "o:aro,x".
  void slot_js_call_qt(QString a, QString b) {
    m_log->push_back(m_tag + ":" + a.toStdString() + "," + b.toStdString());
  }

 private:
  // Not owned; the log has to outlive the receiver.
  std::vector<std::string>* m_log;
  std::string m_tag;
};

// Has a meta-object but no slot_js_call_qt, which makes a call to it end in MemberNotFound.
class NoSlot : public QObject {
  Q_OBJECT
};

}  // namespace

// Ids are compared with each other and not with fixed numbers, since the shared counter has
// already moved if other tests ran first in the process.
TEST(JsCallTable, IdsComeFromOneCounterSharedByEveryTable) {
  std::vector<std::string> log;
  Receiver owner(&log, "o");
  JsCallTable first;
  JsCallTable second;
  ASSERT_TRUE(first.registerJsCall("alpha", &owner));
  ASSERT_TRUE(second.registerJsCall("beta", &owner));
  ASSERT_TRUE(second.registerJsCall("alpha", &owner));
  const int a1 = first.idOfName("alpha");
  const int b2 = second.idOfName("beta");
  const int a2 = second.idOfName("alpha");
  EXPECT_GT(a1, JsCallTable::kUnknownId + 1);
  EXPECT_GT(b2, a1);
  // The same name in another table is a new name there: a new id.
  EXPECT_GT(a2, b2);
  EXPECT_EQ(first.idOfName("beta"), JsCallTable::kUnknownId);
  EXPECT_EQ(first.idOfName(""), JsCallTable::kUnknownId);
}

// A repeated pair, an empty name and a null owner are all refused with false and without
// namesChanged. The single log entry at the end shows that the repeat did not lead to a second
// call either.
TEST(JsCallTable, RegisteringTheSameNameAndOwnerTwiceAddsNothing) {
  std::vector<std::string> log;
  Receiver owner(&log, "o");
  JsCallTable table;
  int changed = 0;
  QObject::connect(&table, &JsCallTable::namesChanged, [&changed] { ++changed; });
  EXPECT_TRUE(table.registerJsCall("execute", &owner));
  EXPECT_FALSE(table.registerJsCall("execute", &owner));
  EXPECT_FALSE(table.registerJsCall("", &owner));
  EXPECT_FALSE(table.registerJsCall("execute", nullptr));
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(table.invoke(table.idOfName("execute"), {"aro", "x"}, nullptr), JsCallResult::Ok);
  EXPECT_EQ(log, (std::vector<std::string>{"o:aro,x"}));
}

TEST(JsCallTable, OneNameForTwoOwnersCallsBothOnce) {
  std::vector<std::string> log;
  Receiver a(&log, "a");
  Receiver b(&log, "b");
  JsCallTable table;
  ASSERT_TRUE(table.registerJsCall("execute", &a));
  ASSERT_TRUE(table.registerJsCall("execute", &b));
  ASSERT_EQ(table.invoke(table.idOfName("execute"), {"1", "2"}, nullptr), JsCallResult::Ok);
  ASSERT_EQ(log.size(), 2u);
  // In the order of the owners' addresses.
  const bool aFirst = std::less<QObject*>()(&a, &b);
  EXPECT_EQ(log[0], aFirst ? "a:1,2" : "b:1,2");
  EXPECT_EQ(log[1], aFirst ? "b:1,2" : "a:1,2");
}

// The destroyed owner was the only one for "execute", so that name goes; "other" survives through
// its second owner. Both changes together give one namesChanged.
TEST(JsCallTable, ADestroyedOwnerLeavesItsNameUnknown) {
  std::vector<std::string> log;
  Receiver stays(&log, "s");
  JsCallTable table;
  auto owner = std::make_unique<Receiver>(&log, "o");
  ASSERT_TRUE(table.registerJsCall("execute", owner.get()));
  ASSERT_TRUE(table.registerJsCall("other", owner.get()));
  ASSERT_TRUE(table.registerJsCall("other", &stays));
  // Kept from before the owner dies, to show that a stale id is answered with Unexpected and that
  // a later registration does not reuse it.
  const int id = table.idOfName("execute");
  int changed = 0;
  QObject::connect(&table, &JsCallTable::namesChanged, [&changed] { ++changed; });
  owner.reset();
  EXPECT_EQ(table.idOfName("execute"), JsCallTable::kUnknownId);
  EXPECT_EQ(table.invoke(id, {"a", "b"}, nullptr), JsCallResult::Unexpected);
  EXPECT_EQ(table.names(), QStringList{"other"});
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(table.invoke(table.idOfName("other"), {"a", "b"}, nullptr), JsCallResult::Ok);
  EXPECT_EQ(log, (std::vector<std::string>{"s:a,b"}));
  // The name comes back with a new id.
  Receiver again(&log, "g");
  ASSERT_TRUE(table.registerJsCall("execute", &again));
  EXPECT_GT(table.idOfName("execute"), id);
}

// Two arguments fit the slot. Fewer give ParamNotOptional, three to eight give BadParamCount, and
// from nine on the list itself is refused as InvalidArg.
TEST(JsCallTable, ArgumentCountsHaveTheirOutcomes) {
  struct Case {
    int count;
    JsCallResult result;
  };
  const Case cases[] = {
      {0, JsCallResult::ParamNotOptional},
      {1, JsCallResult::ParamNotOptional},
      {2, JsCallResult::Ok},
      {3, JsCallResult::BadParamCount},
      {8, JsCallResult::BadParamCount},
      {9, JsCallResult::InvalidArg},
      {12, JsCallResult::InvalidArg},
  };
  std::vector<std::string> log;
  Receiver owner(&log, "o");
  JsCallTable table;
  ASSERT_TRUE(table.registerJsCall("execute", &owner));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    log.clear();
    QVariantList args;
    for (int i = 0; i < c.count; ++i) args << QString::number(i);
    EXPECT_EQ(table.invoke(table.idOfName("execute"), args, nullptr), c.result);
    EXPECT_EQ(log.size(), c.result == JsCallResult::Ok ? 1u : 0u);
  }
}

TEST(JsCallTable, CallsThatCannotReachAMemberSayWhy) {
  std::vector<std::string> log;
  Receiver blocked(&log, "b");
  NoSlot plain;
  JsCallTable table;
  ASSERT_TRUE(table.registerJsCall("blocked", &blocked));
  // Registering succeeds without the slot: the member is looked for when the call is made, not
  // here.
  ASSERT_TRUE(table.registerJsCall("plain", &plain));
  // An owner with blocked signals is not called even though it has the slot, and the caller gets
  // Exception.
  blocked.blockSignals(true);
  EXPECT_EQ(table.invoke(table.idOfName("blocked"), {"a", "b"}, nullptr), JsCallResult::Exception);
  EXPECT_EQ(table.invoke(table.idOfName("plain"), {"a", "b"}, nullptr),
            JsCallResult::MemberNotFound);
  EXPECT_EQ(table.invoke(JsCallTable::kUnknownId, {"a", "b"}, nullptr), JsCallResult::Unexpected);
  EXPECT_TRUE(log.empty());
  EXPECT_STREQ(jsCallResultName(JsCallResult::BadParamCount), "DISP_E_BADPARAMCOUNT");
  EXPECT_STREQ(jsCallResultName(JsCallResult::Ok), "S_OK");
}

TEST(JsCallTable, ScriptValuesBecomeTheParametersTypes) {
  std::vector<std::string> log;
  Receiver owner(&log, "o");
  JsCallTable table;
  ASSERT_TRUE(table.registerJsCall("execute", &owner));
  // The number 42.0 arrives as "42", without a decimal part. An invalid QVariant still counts as
  // an argument and arrives as an empty string, so the result is Ok and not ParamNotOptional.
  ASSERT_EQ(table.invoke(table.idOfName("execute"), {42.0, QVariant()}, nullptr), JsCallResult::Ok);
  EXPECT_EQ(log, (std::vector<std::string>{"o:42,"}));
}

#include "js_call_table_test.moc"
