#include "services/multimedia/module/manager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/multimedia/module/engine_backend.h"
#include "services/multimedia/module/module_engine.h"

namespace mev::svc::multimedia {

namespace {

using Tree = boost::property_tree::wptree;

constexpr const char* ADD_CLIP_STATE = "gui.operationcontainer.add_clip_state";
constexpr const char* RESOLUTION_INFO = "gui.timeline.resolution_info";
constexpr const char* PLAY_STATE = "gui.livewindow.play_state";
constexpr const char* ENCODE_STATE = "gui.livewindow.encode_state";

// Bytes of the reply buffer handed with each notification: 1024 bytes of
// the window layer's two-byte characters.
constexpr uint32_t NOTIFY_REPLY_BYTES = 1024 * 2;
// Progress added per file that exists; the last step goes with 100.
constexpr int PROGRESS_STEP = 95;
// One in this many throttled encode progress calls reaches the window.
constexpr int ENCODE_PROGRESS_EVERY = 31;

struct Add_Element {
  std::wstring file_name;
  int sort_id = 0;
  bool exists = false;
};

bool file_exists(const std::wstring& name) {
  if (name.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(bo::common::to_utf8_string(name), error);
}

Tree clip_entry_tree(const Clip_Entry& entry) {
  Tree item;
  bo::common::json_put_value(item, L"id", entry.id);
  bo::common::json_put_wstring(item, L"file_name", entry.file_name);
  bo::common::json_put_value(item, L"sort_id", entry.sort_id);
  bo::common::json_put_value(item, L"fade_id", entry.fade_id);
  if (entry.id >= 0) {
    bo::common::json_put_int64(item, L"duration", entry.duration_us);
    bo::common::json_put_int64(item, L"thumbnail_addr", entry.thumbnail_addr);
  }
  return item;
}

}  // namespace

Manager::Manager() : backend_(make_module_engine(*this)) {}

Manager::~Manager() {
  stopping_.store(true);
  ++generation_;
  reap_workers(true);
}

void Manager::set_backend(std::unique_ptr<Engine_Backend> backend) {
  if (backend) backend_ = std::move(backend);
}

void Manager::on_init() {
  stopping_.store(false);
  backend_->init();
}

void Manager::on_stop() {
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> guard(project_lock_);
    ++generation_;
  }
  reap_workers(true);
  clear_project();
  backend_->shutdown();
}

int Manager::clear_project() {
  std::lock_guard<std::mutex> guard(project_lock_);
  ++generation_;
  return backend_->clear();
}

void Manager::notify(const std::string& target, const std::wstring& payload) {
  const Host_Entry entry = host_entry_.load();
  if (entry == nullptr) return;
  Memory_Buffer reply;
  reply.reserve(NOTIFY_REPLY_BYTES);
  entry("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
        reinterpret_cast<std::intptr_t>(target.c_str()),
        reinterpret_cast<std::intptr_t>(payload.c_str()));
}

void Manager::notify_add_clip_state(const std::wstring& payload) {
  notify(ADD_CLIP_STATE, payload);
}

void Manager::notify_resolution_info(const std::wstring& payload) {
  notify(RESOLUTION_INFO, payload);
}

void Manager::notify_livewindow_state(const std::string& target, int state, int64_t pts,
                                      bool throttled) {
  Tree root;
  bo::common::json_put_value(root, L"state", state);
  if (target == ENCODE_STATE) {
    if (state == 1 && throttled) {
      if (encode_progress_count_.load() < ENCODE_PROGRESS_EVERY - 1) {
        ++encode_progress_count_;
        return;
      }
      encode_progress_count_.store(0);
    } else if (state == 1) {
      encode_progress_count_.store(0);
    }
    bo::common::json_put_int64(root, L"pts", pts);
  } else if (target == PLAY_STATE && !live_window_.attached()) {
    return;
  }
  notify(target, bo::common::json_to_wstring(root));
}

bool Manager::start_add_clips(std::wstring payload) {
  if (stopping_.load()) return false;
  reap_workers(false);
  std::lock_guard<std::mutex> guard(workers_lock_);
  auto worker = std::make_unique<Worker>();
  Worker* raw = worker.get();
  const uint64_t generation = generation_.load();
  try {
    raw->thread = std::thread([this, raw, generation, text = std::move(payload)] {
      run_add_clips(text, generation);
      raw->done.store(true);
    });
  } catch (const std::system_error&) {
    bo_log(bo::common::LM_ERROR, "Manager::start_add_clips: %s\n", "cannot start the add worker");
    return false;
  }
  workers_.push_back(std::move(worker));
  return true;
}

void Manager::reap_workers(bool all) {
  std::list<std::unique_ptr<Worker>> finished;
  {
    std::lock_guard<std::mutex> guard(workers_lock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      const bool self = (*it)->thread.get_id() == std::this_thread::get_id();
      if (!self && (all || (*it)->done.load())) {
        finished.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& worker : finished) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

void Manager::run_add_clips(const std::wstring& payload, uint64_t generation) {
  bo::common::Json_Document document;
  if (!document.parse(payload)) return;
  int count = bo::common::json_node_get_int(L"count", document);
  if (count == 0) count = 1;

  std::vector<Add_Element> elements;
  int existing = 0;
  if (document.select(L"clips")) {
    do {
      Add_Element element;
      element.file_name = document.item_string(L"file_name");
      element.sort_id = document.item_int(L"sort_id");
      element.exists = file_exists(element.file_name);
      existing += element.exists ? 1 : 0;
      elements.push_back(std::move(element));
    } while (document.next());
  }
  // Progress is counted against the files that are really there when the
  // payload's count is smaller, so it never passes 95 before the end.
  const int divisor = std::max(count, existing);

  std::vector<Clip_Entry> entries;
  std::vector<int> opened;
  int running = 0;
  for (const Add_Element& element : elements) {
    if (!element.exists) continue;
    if (stopping_.load() || generation_.load() != generation) break;
    Clip_Entry entry = backend_->open_clip(element.file_name, element.sort_id);
    if (entry.id >= 0) opened.push_back(entry.id);
    entries.push_back(std::move(entry));

    running += PROGRESS_STEP;
    Tree progress;
    bo::common::json_put_value(progress, L"state", 0);
    bo::common::json_put_value(progress, L"progress", std::min(running / divisor, PROGRESS_STEP));
    notify_add_clip_state(bo::common::json_to_wstring(progress));
    if (backend_->mode() == 2) break;
  }

  {
    std::lock_guard<std::mutex> guard(project_lock_);
    if (stopping_.load() || generation_.load() != generation) {
      backend_->drop_opened_clips(opened);
      bo_log(bo::common::LM_INFO, "Manager::run_add_clips: %s\n",
             "the project changed while adding; the new clips are dropped");
      return;
    }
    backend_->add_opened_clips(opened);
  }

  Tree done;
  bo::common::json_put_value(done, L"state", 0);
  bo::common::json_put_double(done, L"progress", 100.0);
  notify_add_clip_state(bo::common::json_to_wstring(done));

  Tree final_state;
  bo::common::json_put_value(final_state, L"state", 1);
  Tree list;
  for (const Clip_Entry& entry : entries) list.push_back({L"", clip_entry_tree(entry)});
  final_state.add_child(L"clips", list);
  notify_add_clip_state(bo::common::json_to_wstring(final_state));
}

}  // namespace mev::svc::multimedia
