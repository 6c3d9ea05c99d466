#include "services/multimedia/module/manager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/multimedia/module/engine_backend.h"
#include "services/multimedia/decoder/decoder_pool.h"
#include "services/multimedia/engine/engine_context.h"
#include "services/multimedia/media/frame_pool.h"
#include "services/multimedia/module/ffmpeg_log.h"
#include "services/multimedia/module/module_engine.h"
#include "services/multimedia/module/pointer_registry.h"
#include "services/multimedia/notify/window_notifier.h"
#include "services/multimedia/segment/clip_segment_pool.h"

namespace mev::svc::multimedia {

namespace {

// Bytes of the reply buffer handed with each notification: 1024 bytes of
// the window layer's two-byte characters.
constexpr uint32_t NOTIFY_REPLY_BYTES = 1024 * 2;
// Progress added per file that exists; the last step goes with 100.
constexpr int PROGRESS_STEP = 95;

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

}  // namespace

Manager::Manager() {
  // The pools the engine takes from are made before the manager, so they
  // outlive it when the process ends.
  Frame_Pool::instance();
  CDecoderPool::instance();
  CClipSegmentPool::instance();
  Pointer_Registry::instance();
}

Manager::~Manager() { on_stop(); }

void Manager::set_engine(const Engine_Concerns& concerns) {
  if (!concerns.complete()) return;
  std::unique_lock<std::shared_mutex> guard(engine_lock_);
  end_engine();
  engine_ = concerns;
}

void Manager::set_engine(std::unique_ptr<Engine_Backend> engine) {
  if (!engine) return;
  std::unique_lock<std::shared_mutex> guard(engine_lock_);
  end_engine();
  own_engine_ = std::move(engine);
  engine_ = Engine_Concerns::of(*own_engine_);
}

bool Manager::has_engine() const {
  std::shared_lock<std::shared_mutex> guard(engine_lock_);
  return engine_.complete();
}

void Manager::end_engine() {
  engine_ = Engine_Concerns{};
  own_engine_.reset();
  context_.reset();
}

void Manager::on_init() {
  Ffmpeg_Log::install();
  std::unique_lock<std::shared_mutex> guard(engine_lock_);
  stopping_.store(false);
  if (!engine_.complete()) {
    context_ = std::make_unique<Engine_Context>(
        [this](const std::string& target, const std::wstring& payload) {
          notify(target, payload);
        });
    own_engine_ = std::make_unique<Module_Engine>(*this, *context_);
    engine_ = Engine_Concerns::of(*own_engine_);
  }
  engine_.control->init();
}

void Manager::on_stop() {
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> guard(project_lock_);
    ++generation_;
  }
  reap_workers(true);
  {
    std::unique_lock<std::shared_mutex> guard(engine_lock_);
    if (engine_.complete()) {
      {
        std::lock_guard<std::mutex> project(project_lock_);
        ++generation_;
        engine_.control->clear();
      }
      engine_.control->shutdown();
    }
    end_engine();
  }
  // A worker started while the stop began found no engine and ended.
  reap_workers(true);
  Ffmpeg_Log::flush();
}

int Manager::clear_project() {
  std::lock_guard<std::mutex> guard(project_lock_);
  ++generation_;
  return engine_.control->clear();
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
  notify(NOTIFY_ADD_CLIP_STATE, payload);
}

void Manager::notify_resolution_info(const std::wstring& payload) {
  notify(NOTIFY_RESOLUTION_INFO, payload);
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
  std::shared_lock<std::shared_mutex> engine(engine_lock_);
  if (!engine_.complete() || stopping_.load()) return;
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
  // The decoders' repeated messages of the add are counted at its end.
  const Ffmpeg_Log_Pass log_pass;
  for (const Add_Element& element : elements) {
    if (!element.exists) continue;
    if (stopping_.load() || generation_.load() != generation) break;
    Clip_Entry entry = engine_.clips->open_clip(element.file_name, element.sort_id);
    if (entry.id >= 0) opened.push_back(entry.id);
    entries.push_back(std::move(entry));

    running += PROGRESS_STEP;
    notify_add_clip_state(add_clip_progress_text(std::min(running / divisor, PROGRESS_STEP)));
    if (engine_.control->mode() == 2) break;
  }

  {
    std::lock_guard<std::mutex> guard(project_lock_);
    if (stopping_.load() || generation_.load() != generation) {
      engine_.clips->drop_opened_clips(opened);
      // Thumbnails of an answer that is never sent are not the window's.
      for (const Clip_Entry& entry : entries) {
        if (entry.thumbnail_addr != 0) Pointer_Registry::instance().forget(entry.thumbnail_addr);
      }
      bo_log(bo::common::LM_INFO, "Manager::run_add_clips: %s\n",
             "the project changed while adding; the new clips are dropped");
      return;
    }
    engine_.clips->add_opened_clips(opened);
  }
  notify_add_clip_state(add_clip_done_text());
  notify_add_clip_state(clip_list_text(entries));
  // The first preview is readied while the person looks at the clips just
  // added, not before they are shown: a seek or load that comes first keeps
  // the warm-up from starting, or ends it at its next picture.
  if (!opened.empty()) engine_.preview->warm_up();
}

}  // namespace mev::svc::multimedia
