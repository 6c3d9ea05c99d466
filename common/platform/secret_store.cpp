#include "common/platform/secret_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "common/config/settings_catalogue.h"

namespace bo::platform {
namespace {

// --- the desktop's secret service ---

const SecretSchema* aro_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "Aro";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"user_name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// One asynchronous libsecret call and what its answer said. Owned by the
// waiting caller; left behind (never freed) only when the call would not
// even end after being cancelled, since its answer may still arrive then.
struct Call {
  std::function<void(GAsyncResult*, Call*)> finish;
  bool done = false;
  bool expired = false;
  bool ok = false;
  bool found = false;
  std::string value;
  std::string error;

  void take_error(GError* e) {
    if (!e) return;
    error = e->message ? e->message : "unknown error";
    g_error_free(e);
  }
};

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  call->finish(result, call);
  call->done = true;
}

gboolean on_expired(gpointer data) {
  static_cast<Call*>(data)->expired = true;
  return G_SOURCE_REMOVE;
}

// How long a cancelled call may take to come back before it is left behind.
constexpr int CANCEL_GRACE_MS = 1000;

class Desktop_Secret_Store : public Secret_Store {
 public:
  explicit Desktop_Secret_Store(int timeout_ms) : timeout_ms_(timeout_ms) {}

  Secret_Result store(const std::string& user_name, const std::string& password,
                      std::string* why) override {
    const std::string label = "Aro: " + user_name;
    auto start = [&](GCancellable* cancel, Call* call) {
      secret_password_store(aro_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                            password.c_str(), cancel, on_ready, call, "user_name",
                            user_name.c_str(), nullptr);
    };
    auto finish = [](GAsyncResult* result, Call* call) {
      GError* error = nullptr;
      call->ok = secret_password_store_finish(result, &error);
      call->take_error(error);
    };
    return run(start, finish, why, nullptr);
  }

  Secret_Result lookup(const std::string& user_name, std::string* password,
                       std::string* why) override {
    auto start = [&](GCancellable* cancel, Call* call) {
      secret_password_lookup(aro_schema(), cancel, on_ready, call, "user_name", user_name.c_str(),
                             nullptr);
    };
    auto finish = [](GAsyncResult* result, Call* call) {
      GError* error = nullptr;
      gchar* text = secret_password_lookup_finish(result, &error);
      call->take_error(error);
      call->ok = call->error.empty();
      if (text) {
        call->found = true;
        call->value = text;
        secret_password_free(text);
      }
    };
    return run(start, finish, why, password);
  }

  Secret_Result remove(const std::string& user_name, std::string* why) override {
    auto start = [&](GCancellable* cancel, Call* call) {
      secret_password_clear(aro_schema(), cancel, on_ready, call, "user_name", user_name.c_str(),
                            nullptr);
    };
    auto finish = [](GAsyncResult* result, Call* call) {
      GError* error = nullptr;
      secret_password_clear_finish(result, &error);  // false also when nothing was kept
      call->take_error(error);
      call->ok = call->error.empty();
    };
    return run(start, finish, why, nullptr);
  }

 private:
  // Runs one call on a private main context of the calling thread and
  // waits for its answer at most timeout_ms_ (then cancels it).
  Secret_Result run(const std::function<void(GCancellable*, Call*)>& start,
                    std::function<void(GAsyncResult*, Call*)> finish, std::string* why,
                    std::string* value) {
    std::lock_guard<std::mutex> guard(lock_);
    auto* call = new Call;
    call->finish = std::move(finish);
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancel = g_cancellable_new();
    start(cancel, call);
    wait(context, call, timeout_ms_);
    const bool timed_out = !call->done;
    if (timed_out) {
      g_cancellable_cancel(cancel);
      wait(context, call, CANCEL_GRACE_MS);
    }
    g_main_context_pop_thread_default(context);
    g_object_unref(cancel);
    g_main_context_unref(context);

    Secret_Result result = Secret_Result::failed;
    std::string reason;
    if (timed_out) {
      reason = "the secret service did not answer within " + std::to_string(timeout_ms_) + " ms";
    } else if (!call->ok) {
      reason = call->error.empty() ? "the secret service refused the request" : call->error;
    } else if (value && !call->found) {
      result = Secret_Result::not_found;
    } else {
      result = Secret_Result::ok;
      if (value) value->swap(call->value);
    }
    if (why) *why = reason;
    // A call that did not come back after the cancel may still be answered
    // later: its record stays.
    if (call->done) {
      std::fill(call->value.begin(), call->value.end(), '\0');
      delete call;
    }
    return result;
  }

  static void wait(GMainContext* context, Call* call, int timeout_ms) {
    call->expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout_ms));
    g_source_set_callback(timer, on_expired, call, nullptr);
    g_source_attach(timer, context);
    while (!call->done && !call->expired) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }

  const int timeout_ms_;
  std::mutex lock_;
};

// --- the in-process store ---

// The entries of the process. Each module links its own copy of this file,
// so the entries are found through the GObject type system, which the
// process has only once: the first module that asks registers a class whose
// class data holds them (GObject runs class_init once, under its lock).
struct Shared_Entries {
  std::mutex lock;
  std::map<std::string, std::string> passwords;
};

struct Memory_Secrets_Class {
  GObjectClass parent;
  Shared_Entries* entries;
};

void memory_secrets_class_init(gpointer klass, gpointer) {
  static_cast<Memory_Secrets_Class*>(klass)->entries = new Shared_Entries;  // for the process
}

Shared_Entries& shared_entries() {
  static Shared_Entries* entries = [] {
    static const char type_name[] = "AroMemorySecrets";
    GType type = g_type_from_name(type_name);
    if (type == 0) {
      type = g_type_register_static_simple(G_TYPE_OBJECT, type_name, sizeof(Memory_Secrets_Class),
                                           memory_secrets_class_init, sizeof(GObject), nullptr,
                                           GTypeFlags(0));
    }
    // Another module may have registered it in the meantime.
    if (type == 0) type = g_type_from_name(type_name);
    return static_cast<Memory_Secrets_Class*>(g_type_class_ref(type))->entries;
  }();
  return *entries;
}

class Memory_Secret_Store : public Secret_Store {
 public:
  Secret_Result store(const std::string& user_name, const std::string& password,
                      std::string* why) override {
    Shared_Entries& e = shared_entries();
    std::lock_guard<std::mutex> guard(e.lock);
    e.passwords[user_name] = password;
    if (why) why->clear();
    return Secret_Result::ok;
  }

  Secret_Result lookup(const std::string& user_name, std::string* password,
                       std::string* why) override {
    Shared_Entries& e = shared_entries();
    std::lock_guard<std::mutex> guard(e.lock);
    if (why) why->clear();
    auto it = e.passwords.find(user_name);
    if (it == e.passwords.end()) return Secret_Result::not_found;
    if (password) *password = it->second;
    return Secret_Result::ok;
  }

  Secret_Result remove(const std::string& user_name, std::string* why) override {
    Shared_Entries& e = shared_entries();
    std::lock_guard<std::mutex> guard(e.lock);
    e.passwords.erase(user_name);
    if (why) why->clear();
    return Secret_Result::ok;
  }
};

}  // namespace

std::unique_ptr<Secret_Store> make_desktop_secret_store(int timeout_ms) {
  return std::make_unique<Desktop_Secret_Store>(timeout_ms);
}

Secret_Store& memory_secret_store() {
  static Memory_Secret_Store store;
  return store;
}

Secret_Store& secret_store() {
  if (bo::config::setting(bo::config::settings::secret_store) == "memory")
    return memory_secret_store();
  static const std::unique_ptr<Secret_Store> desktop =
      make_desktop_secret_store(Secret_Store::DEFAULT_TIMEOUT_MS);
  return *desktop;
}

}  // namespace bo::platform
