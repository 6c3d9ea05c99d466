/*
 * Maps script names to ids and ids to sets of owners, and calls those owners through Qt's
 * meta-object system. Registration fills three maps that must stay in step: name to id, id to
 * name, and id to entries. A caller looks up the id by name, and invoke then runs invokeEntry for
 * the entries under it. The entries hold raw owner pointers, so an owner's destroyed signal leads
 * to disconnectJs, which removes them along with names that no longer reach anyone.
 */
#include "services/gui/web/js_call_table.h"

#include <array>
#include <tuple>
#include <vector>

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>

namespace {

// Shared by every table; the first name of the process takes 100001.
int g_nextJsDispId = 100000;

// Must match the number of generic arguments that invokeEntry passes to QMetaMethod::invoke.
constexpr int kMaxArguments = 8;

}  // namespace

const char* jsCallResultName(JsCallResult result) {
  switch (result) {
    case JsCallResult::Ok: return "S_OK";
    case JsCallResult::Unexpected: return "E_UNEXPECTED";
    case JsCallResult::MemberNotFound: return "DISP_E_MEMBERNOTFOUND";
    case JsCallResult::Exception: return "DISP_E_EXCEPTION";
    case JsCallResult::ParamNotOptional: return "DISP_E_PARAMNOTOPTIONAL";
    case JsCallResult::BadParamCount: return "DISP_E_BADPARAMCOUNT";
    case JsCallResult::InvalidArg: return "E_INVALIDARG";
  }
  return "E_UNEXPECTED";
}

// All four fields take part, so one name can have several owners, while an identical registration
// counts as a duplicate in the set.
bool JsCallTable::JsCallEntry::operator<(const JsCallEntry& other) const {
  return std::tie(name, owner, method, kind) <
         std::tie(other.name, other.owner, other.method, other.kind);
}

JsCallTable::JsCallTable(QObject* parent) : QObject(parent) {}

JsCallTable::~JsCallTable() = default;

bool JsCallTable::registerJsCall(const QString& name, QObject* owner) {
  if (name.isEmpty() || !owner) return false;
  const std::string key = name.toStdString();
  auto found = m_idOfName.find(key);
  bool newName = false;
  if (found == m_idOfName.end()) {
    // A name that was forgotten and is registered again gets a new id, so an id should not be kept
    // across namesChanged.
    const int id = ++g_nextJsDispId;
    found = m_idOfName.emplace(key, id).first;
    m_nameOfId.emplace(id, key);
    newName = true;
  }
  const int id = found->second;
  std::shared_ptr<Entries>& entries = m_idEntries[id];
  if (!entries) entries = std::make_shared<Entries>();
  const bool added = entries->insert(JsCallEntry{key, owner, kJsCallMethod, 1}).second;
  if (added) {
    // An owner registered under several names is still connected only once.
    connect(owner, &QObject::destroyed, this, &JsCallTable::disconnectJs, Qt::UniqueConnection);
  }
  // Emitted after the maps are complete, so a listener can already read the new name from names().
  if (newName) emit namesChanged();
  return added;
}

int JsCallTable::idOfName(const QString& name) const {
  const auto found = m_idOfName.find(name.toStdString());
  return found == m_idOfName.end() ? kUnknownId : found->second;
}

QStringList JsCallTable::names() const {
  QStringList list;
  for (const auto& [id, name] : m_nameOfId) list << QString::fromStdString(name);
  return list;
}

// When destroyed triggers this, recever is already partly torn down, so it serves only as an
// address to compare.
void JsCallTable::disconnectJs(QObject* recever) {
  if (!recever) return;
  bool removedName = false;
  for (auto it = m_idEntries.begin(); it != m_idEntries.end();) {
    Entries& entries = *it->second;
    for (auto e = entries.begin(); e != entries.end();) {
      // Entries are erased from the shared set itself, which lets an invoke still running on that
      // set notice the removal.
      e = e->owner == recever ? entries.erase(e) : std::next(e);
    }
    if (!entries.empty()) {
      ++it;
      continue;
    }
    const auto name = m_nameOfId.find(it->first);
    if (name != m_nameOfId.end()) {
      m_idOfName.erase(name->second);
      m_nameOfId.erase(name);
      removedName = true;
    }
    it = m_idEntries.erase(it);
  }
  if (removedName) emit namesChanged();
}

JsCallResult JsCallTable::invoke(int id, const QVariantList& args, QVariant* result) {
  const auto found = m_idEntries.find(id);
  if (found == m_idEntries.end()) return JsCallResult::Unexpected;
  // Held while the members run: one of them may remove registrations.
  const std::shared_ptr<Entries> entries = found->second;
  if (entries->empty()) {
    m_idEntries.erase(found);
    return JsCallResult::MemberNotFound;
  }
  JsCallResult outcome = JsCallResult::Ok;
  // The loop runs over a copy because a member may change the live set and invalidate its
  // iterators. An entry added meanwhile waits for the next call.
  const Entries snapshot = *entries;
  for (const JsCallEntry& entry : snapshot) {
    // An owner destroyed by an earlier member of this call is skipped.
    if (entries->count(entry) == 0) continue;
    outcome = invokeEntry(entry, args, result);
  }
  return outcome;
}

JsCallResult JsCallTable::invokeEntry(const JsCallEntry& entry, const QVariantList& args,
                                      QVariant* result) {
  // Cleared first, so a failed entry does not hand back the value of the one before it.
  if (result) *result = QVariant();
  QObject* owner = entry.owner;
  if (owner->signalsBlocked()) return JsCallResult::Exception;
  const QMetaObject* meta = owner->metaObject();
  int index = -1;
  switch (entry.kind) {
    case 0: index = meta->indexOfMethod(entry.method.c_str()); break;
    // The lookup expects a normalised signature, which is why kJsCallMethod has no space after its
    // comma.
    case 1: index = meta->indexOfSlot(entry.method.c_str()); break;
    case 2: index = meta->indexOfSignal(entry.method.c_str()); break;
    default: return JsCallResult::MemberNotFound;
  }
  if (index < 0) return JsCallResult::MemberNotFound;
  const QMetaMethod method = meta->method(index);
  if (!method.isValid()) return JsCallResult::MemberNotFound;

  const int n = method.parameterCount();
  const int c = args.size();
  // For the two-parameter slot, one argument gives ParamNotOptional, three give BadParamCount, and
  // nine give InvalidArg since this limit is tested first.
  if (c > kMaxArguments) return JsCallResult::InvalidArg;
  if (c < n) return JsCallResult::ParamNotOptional;
  if (c > n) return JsCallResult::BadParamCount;
  if (method.parameterTypes().size() != n) return JsCallResult::InvalidArg;

  // Each argument converted to its parameter's type; one that does not
  // convert passes the type's empty value.
  std::vector<QVariant> values(kMaxArguments);
  std::array<QGenericArgument, kMaxArguments> generic{};
  for (int i = 0; i < n; ++i) {
    const int type = method.parameterType(i);
    if (type == QMetaType::UnknownType) return JsCallResult::InvalidArg;
    QVariant value = args.at(i);
    if (type != QMetaType::QVariant && !value.convert(type)) value = QVariant(type, nullptr);
    values[i] = value;
    // These arguments point into values, which therefore has its full size from the start and is
    // not changed after this. A QVariant parameter gets the variant itself, any other type the
    // data inside it.
    generic[i] =
        type == QMetaType::QVariant
            ? QGenericArgument("QVariant", &values[i])
            : QGenericArgument(method.parameterTypes().at(i).constData(), values[i].constData());
  }

  QVariant returned;
  QGenericReturnArgument returnArgument;
  const int returnType = method.returnType();
  if (result && returnType != QMetaType::Void && returnType != QMetaType::UnknownType) {
    // The call writes its return value into this storage, so it must already have the method's
    // return type.
    returned = QVariant(returnType, nullptr);
    returnArgument = QGenericReturnArgument(method.typeName(), returned.data());
  }
  // A direct call finishes before invoke returns, so the pointers to local values stay valid
  // throughout.
  const bool called =
      method.invoke(owner, Qt::DirectConnection, returnArgument, generic[0], generic[1], generic[2],
                    generic[3], generic[4], generic[5], generic[6], generic[7]);
  if (!called) return JsCallResult::Exception;
  if (result) *result = returned;
  return JsCallResult::Ok;
}
