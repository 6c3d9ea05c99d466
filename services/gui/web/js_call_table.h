#pragma once
// The names a page script may call on window.external, and the Qt members
// they reach. One table per browser; the dispatch ids come from one counter
// shared by every table of the process (the first name gets 100001), so a
// name registered in one browser never takes an id another one used, and an
// id is never given out twice. Ids up to 99999 are not the table's: 99999
// answers an unknown name.
//
//   table.registerJsCall("execute", this);   // this->slot_js_call_qt(QString,QString)
//   QVariant result;
//   table.invoke(table.idOfName("execute"), {"aro", "aro://|exit|"}, &result);
//
// A call's outcome keeps the names of the script interface's results. UI
// thread only.

#include <map>
#include <memory>
#include <set>
#include <string>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

enum class JsCallResult {
  Ok,                // S_OK
  Unexpected,        // E_UNEXPECTED: the id is not the table's
  MemberNotFound,    // DISP_E_MEMBERNOTFOUND
  Exception,         // DISP_E_EXCEPTION: the member could not be called
  ParamNotOptional,  // DISP_E_PARAMNOTOPTIONAL: fewer arguments than parameters
  BadParamCount,     // DISP_E_BADPARAMCOUNT: more arguments than parameters
  InvalidArg,        // E_INVALIDARG: nine or more arguments, or unusable parameter types
};

// "S_OK", "E_UNEXPECTED", ... for the log and the page's console.
const char* jsCallResultName(JsCallResult result);

class JsCallTable : public QObject {
  Q_OBJECT
 public:
  static constexpr int kUnknownId = 99999;
  // The member every registered name reaches.
  static constexpr char kJsCallMethod[] = "slot_js_call_qt(QString,QString)";

  explicit JsCallTable(QObject* parent = nullptr);
  ~JsCallTable() override;

  // A call of name from script reaches owner's slot_js_call_qt. True when
  // the registration is new; false for an empty name, a null owner or a
  // registration that exists already.
  bool registerJsCall(const QString& name, QObject* owner);

  // The id of name, or kUnknownId.
  int idOfName(const QString& name) const;
  // The registered names, in id order.
  QStringList names() const;

  // Calls every registration of id in order (name, owner, member, kind);
  // the outcome and *result are the last one's. result may be null.
  JsCallResult invoke(int id, const QVariantList& args, QVariant* result);

 signals:
  // A name came or went.
  void namesChanged();

 public slots:
  // Forgets every registration of recever; a name left without one is
  // unknown again.
  void disconnectJs(QObject* recever);

 private:
  struct JsCallEntry {
    std::string name;
    QObject* owner = nullptr;
    std::string method;
    int kind = 1;  // 0 any method, 1 slot, 2 signal

    bool operator<(const JsCallEntry& other) const;
  };
  using Entries = std::set<JsCallEntry>;

  JsCallResult invokeEntry(const JsCallEntry& entry, const QVariantList& args, QVariant* result);

  // Names and ids, one to one.
  std::map<std::string, int> m_idOfName;
  std::map<int, std::string> m_nameOfId;
  std::map<int, std::shared_ptr<Entries>> m_idEntries;
};
