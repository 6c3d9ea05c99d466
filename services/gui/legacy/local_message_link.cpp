#include "services/gui/legacy/local_message_link.h"

#include <array>
#include <deque>
#include <exception>
#include <optional>

#include <boost/asio.hpp>

#include "common/log/log_manager.h"
#include "common/peer/peer_share_block.h"
#include "services/gui/legacy/local_frame.h"
#include "services/gui/core/ui_to_do.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_runners.h"

namespace legacy_link {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr uint16_t DEFAULT_PORT = 8909;
// Counts runs since channel 0 last connected. With six behind it the worker asks before the
// seventh, and after a yes it asks again before each further run until channel 0 connects.
constexpr int ATTEMPTS_BEFORE_ASKING = 6;

void log_line(const std::string& line) {
  bo_log(bo::common::LM_INFO, "Local_Message_Link: %s", line.c_str());
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// One question to the user, shared with whoever answers it.
struct Question {
  std::mutex lock;
  std::condition_variable answered_signal;
  std::optional<bool> answer;
  bool cancelled = false;
};

// Posts the question to the UI thread and passes on whether the box returned 1. A failed post
// counts as a no, because the worker blocks in ask_to_go_on() until some answer comes.
void ask_with_warning_box(Local_Message_Link::Answer answer) {
  try {
    KGloble::ui_to_do_post(KGloble::ui_to_do_param([answer] {
      answer(upload_runners::askWarning(nullptr, QString::fromUtf8("网络连接失败，确认重连？"),
                                        true) == 1);
    }));
  } catch (const std::exception&) {
    answer(false);  // no main frame to ask on
  }
}

}  // namespace

// One connection with its outgoing queue and its handlers. Completion handlers hold it by
// shared_ptr, so it outlives its removal from the link's map until the last of them has run.
struct Link_Channel {
  struct Entry {
    // Shared so that the bytes outlive the asynchronous write. The pointer also identifies the
    // entry when the write completes.
    std::shared_ptr<const std::string> frame;
    uint32_t sequence = 0;
    Local_Message_Link::Handler reply;
  };

  Link_Channel(int i, asio::io_context& io) : index(i), socket(io), retry(io) {}

  const int index;
  tcp::socket socket;        // worker thread only (and stop, after the join)
  asio::steady_timer retry;  // worker thread only
  std::array<char, 4096> read_buffer{};
  std::string received;  // worker thread only

  std::mutex queue_lock;
  std::deque<Entry> queue;

  std::mutex handlers_lock;
  // Holds two kinds of key: message names for lasting subscriptions, and decimal sequence numbers
  // for replies that are used once.
  std::map<std::string, Local_Message_Link::Handler> handlers;

  std::mutex state_lock;
  int connection = 0;  // 0 closed, 1 connecting, 3 connected
  int writing = 0;     // 0 idle, 2 running, 3 last write completed
  int reading = 0;     // 0 idle, 2 running, 3 last read completed
};

// What the worker runs on. The endpoints are resolved anew for each run; the question is kept here
// so that stop() can cancel it while the worker waits.
struct Local_Message_Link::Pump {
  asio::io_context io;
  std::vector<tcp::endpoint> endpoints;  // worker thread only
  std::shared_ptr<Question> question;    // under the link's state lock
};

// Builds the packet text: the sequence as a decimal string, then the parameters, then the optional
// list with one attribute set per record. The list must be added before its records, which refer
// to it by name.
std::string build_link_packet(uint32_t sequence, const std::string& name,
                              const Local_Message_Link::Params& params,
                              const Local_Message_Link::List_Param* list) {
  Command_Packet_Tree tree = Command_Packet::build(std::to_string(sequence), name);
  for (const auto& [key, value] : params) Command_Packet::add_param(key, value, tree);
  if (list) {
    Command_Packet::add_list(list->name, tree);
    for (const auto& record : list->records) {
      Command_Packet::add_list_attrs(list->item, list->name, record, tree);
    }
  }
  // A packet with neither parameters nor a list gets this placeholder. A list without records
  // still counts as a list.
  if (params.empty() && !list) Command_Packet::add_param("a", "a", tree);
  return Command_Packet::to_text(tree);
}

// Shares the packet format and the sequence counter with the link, but hands the text to
// sendUploadVsPacketTo() instead of queueing it on a channel.
void send_vs_add_packet(const std::string& method, const Local_Message_Link::List_Param* list,
                        const Local_Message_Link::Params& pairs) {
  const std::string packet = build_link_packet(takePacketSequence(), method, pairs, list);
  sendUploadVsPacketTo("upload_vs.add", packet);
}

namespace {
// Lets stop_instance() find the link without creating it. It stays null until instance() is first
// called, and stopping then does nothing.
std::atomic<Local_Message_Link*> the_instance{nullptr};
}

Local_Message_Link& Local_Message_Link::instance() {
  // Never destroyed: stop_instance() ends its thread at the plug-in's stop.
  static Local_Message_Link* link = [] {
    auto* made = new Local_Message_Link();
    the_instance.store(made);
    return made;
  }();
  return *link;
}

void Local_Message_Link::stop_instance() {
  if (Local_Message_Link* link = the_instance.load()) link->stop();
}

// Falls back to 8909 when the shared block throws or holds 0. As the default port option it is
// called at the start of each run, so a port published later is picked up by the next attempt.
uint16_t Local_Message_Link::published_port() {
  uint16_t port = 0;
  try {
    port = bo::common::PeerShareBlock::instance().stamp_tag();
  } catch (const std::exception&) {
    port = 0;
  }
  return port != 0 ? port : DEFAULT_PORT;
}

Local_Message_Link::Local_Message_Link() : Local_Message_Link(Options{}) {}

Local_Message_Link::Local_Message_Link(Options options)
    : options_(std::move(options)), pump_(std::make_unique<Pump>()) {
  if (!options_.port) options_.port = &Local_Message_Link::published_port;
  if (!options_.ask_reconnect) options_.ask_reconnect = &ask_with_warning_box;
  // The sockets and timers are bound to pump_->io, so the pump must exist first. No thread starts
  // here; that waits for connect().
  for (int i = 0; i < CHANNEL_COUNT; ++i) {
    channels_.emplace(i, std::make_shared<Link_Channel>(i, pump_->io));
  }
}

Local_Message_Link::~Local_Message_Link() { stop(); }

int Local_Message_Link::state() const {
  std::lock_guard<std::mutex> guard(state_lock_);
  return state_;
}

int Local_Message_Link::attempts() const {
  std::lock_guard<std::mutex> guard(state_lock_);
  return attempts_;
}

// Answers -1 for an unknown index, and for every index once stop() has emptied the map.
int Local_Message_Link::channel_connection(int index) const {
  auto channel = channel_at(index);
  if (!channel) return -1;
  std::lock_guard<std::mutex> guard(channel->state_lock);
  return channel->connection;
}

std::shared_ptr<Link_Channel> Local_Message_Link::channel_at(int index) const {
  std::lock_guard<std::mutex> guard(channels_lock_);
  auto found = channels_.find(index);
  return found == channels_.end() ? nullptr : found->second;
}

// Returns 0 once the request is queued, which does not mean it was sent, and -1 when the channel
// does not exist, as after stop(). While the link is connecting nothing more is needed here: the
// entry goes out when its channel comes up.
int Local_Message_Link::send_request(const std::string& name, const Params& params, Handler reply,
                                     const List_Param* list) {
  const uint32_t sequence = takePacketSequence();
  auto channel = channel_at(channel_for_name(name));
  if (!channel) return -1;
  auto frame = std::make_shared<const std::string>(
      encode_frame(build_link_packet(sequence, name, params, list)));
  {
    std::lock_guard<std::mutex> guard(channel->queue_lock);
    channel->queue.push_back({frame, sequence, std::move(reply)});
  }
  int state_now;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    state_now = state_;
  }
  if (state_now == running) {
    // Posted rather than called, because only the worker may touch the socket.
    asio::post(pump_->io, [this, channel] { start_write(channel); });
  } else if (state_now == idle) {
    connect();
  }
  return 0;
}

// The name also selects the channel, so a message is found only if it arrives on the channel that
// channel_for_name() gives for it. emplace keeps the first handler of a name; a later one is
// dropped and the call still returns 0. Subscribing does not start the link.
int Local_Message_Link::subscribe(Handler handler, const std::string& name) {
  auto channel = channel_at(channel_for_name(name));
  if (!channel) return -1;
  std::lock_guard<std::mutex> guard(channel->handlers_lock);
  channel->handlers.emplace(name, std::move(handler));
  return 0;
}

void Local_Message_Link::connect() {
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    // The check and the change share one lock, so of several simultaneous callers only one goes on
    // to start a worker.
    if (state_ != idle || finished_) return;
    state_ = connecting;
  }
  std::lock_guard<std::mutex> guard(worker_lock_);
  // A worker that left after the user declined has nothing more to do.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  if (!worker_.joinable()) worker_ = std::thread([this] { worker_main(); });
}

// Blocks the worker without a time limit until the user answers or stop() cancels. The callback
// owns a share of the question, so an answer arriving after a cancellation still finds valid
// memory.
bool Local_Message_Link::ask_to_go_on() {
  auto question = std::make_shared<Question>();
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    // stop() sets stopping under this same lock before it looks for a question. Either the stop is
    // seen here, or stop() sees the question and cancels it.
    if (state_ == stopping) return false;
    pump_->question = question;
  }
  options_.ask_reconnect([question](bool reconnect) {
    std::lock_guard<std::mutex> guard(question->lock);
    // The first answer counts; later ones change nothing.
    if (!question->answer) question->answer = reconnect;
    question->answered_signal.notify_all();
  });
  std::unique_lock<std::mutex> lock(question->lock);
  question->answered_signal.wait(lock, [&] { return question->answer || question->cancelled; });
  return !question->cancelled && *question->answer;
}

// Each pass is one run: ask if needed, resolve, connect channel 0, serve until the io context
// stops, clean up, pause. It ends on stop(), or in the idle state when the user declines.
void Local_Message_Link::worker_main() {
  for (;;) {
    bool ask;
    {
      std::lock_guard<std::mutex> guard(state_lock_);
      if (state_ != connecting) return;
      ask = attempts_ >= ATTEMPTS_BEFORE_ASKING;
    }
    if (ask && !ask_to_go_on()) {
      std::lock_guard<std::mutex> guard(state_lock_);
      // After a no, the next send_request() finds the link idle and starts a new worker with a
      // fresh count. Queued requests are kept for it.
      attempts_ = 0;
      if (state_ == connecting) state_ = idle;
      return;
    }
    {
      std::lock_guard<std::mutex> guard(state_lock_);
      if (state_ != connecting) return;
      state_ = running;
      ++attempts_;
      host_ = "127.0.0.1";
      port_ = std::to_string(options_.port());
      // A stopped context would make run() return at once. Restarting under the state lock keeps a
      // concurrent stop() from being undone: it is either seen by the check above or stops the
      // context afterwards.
      pump_->io.restart();
    }
    // Keeps run() waiting even when no operation is pending, so a run ends only through io.stop()
    // or an exception.
    auto guard = asio::make_work_guard(pump_->io);
    try {
      tcp::resolver resolver(pump_->io);
      pump_->endpoints.clear();
      for (const auto& entry : resolver.resolve(host_, port_, tcp::resolver::numeric_host)) {
        pump_->endpoints.push_back(entry.endpoint());
      }
      // Only channel 0 connects here; its success starts the others that have something to send.
      connect_channel(channel_at(0));
      pump_->io.run();
    } catch (const std::exception& error) {
      bo_log(bo::common::LM_ERROR, "Local_Message_Link: Exception: %s\n", error.what());
    }
    guard.reset();
    // Close everything and let the aborted completions run out, so that
    // the next run starts from closed channels.
    {
      std::lock_guard<std::mutex> lock(channels_lock_);
      for (auto& [index, channel] : channels_) {
        boost::system::error_code ignored;
        channel->socket.close(ignored);
        channel->retry.cancel();
        channel->received.clear();
        std::lock_guard<std::mutex> state_guard(channel->state_lock);
        channel->connection = 0;
      }
    }
    pump_->io.restart();
    // The completions may set writing or reading to 3 again, so the states are reset once more
    // after this.
    pump_->io.poll();
    {
      std::lock_guard<std::mutex> lock(channels_lock_);
      for (auto& [index, channel] : channels_) {
        std::lock_guard<std::mutex> state_guard(channel->state_lock);
        channel->connection = 0;
        channel->writing = 0;
        channel->reading = 0;
      }
    }
    std::unique_lock<std::mutex> lock(state_lock_);
    if (state_ == stopping) return;
    // Set before the pause, so that a request made during it is only queued and does not start a
    // second worker.
    state_ = connecting;
    // stop() cuts the pause short through wake_.
    wake_.wait_for(lock, options_.retry_pause, [&] { return state_ == stopping; });
  }
}

void Local_Message_Link::connect_channel(const std::shared_ptr<Link_Channel>& channel) {
  if (!channel) return;
  {
    std::lock_guard<std::mutex> guard(channel->state_lock);
    // Only a closed channel passes, so there is never a second connect on the same socket while
    // one is running.
    if (channel->connection == 3 || channel->connection == 1) return;
    channel->connection = 1;
  }
  try_endpoint(channel, 0);
}

// Connects to the endpoint at this index; an index past the end of the list counts as a failure of
// the channel.
void Local_Message_Link::try_endpoint(const std::shared_ptr<Link_Channel>& channel,
                                      std::size_t at) {
  if (at >= pump_->endpoints.size()) {
    {
      std::lock_guard<std::mutex> guard(channel->state_lock);
      channel->connection = 0;
    }
    channel_failed(channel);
    return;
  }
  const tcp::endpoint endpoint = pump_->endpoints[at];
  log_line("Trying " + endpoint_text(endpoint) + "...");
  if (pump_->io.stopped()) return;
  boost::system::error_code ignored;
  // async_connect opens a closed socket itself, so each attempt begins with a new one.
  channel->socket.close(ignored);
  channel->socket.async_connect(
      endpoint, [this, channel, at, endpoint](const boost::system::error_code& error) {
        if (error) {
          log_line("Connect error: " + error.message());
          {
            std::lock_guard<std::mutex> guard(channel->state_lock);
            channel->connection = 0;
          }
          // An aborted connect comes from closing the socket during cleanup and must not trigger a
          // retry.
          if (error != asio::error::operation_aborted) channel_failed(channel);
          return;
        }
        if (!channel->socket.is_open()) {
          log_line("Connect timed out");
          try_endpoint(channel, at + 1);
          return;
        }
        log_line("Connected to " + endpoint_text(endpoint));
        {
          std::lock_guard<std::mutex> guard(channel->state_lock);
          channel->connection = 3;
        }
        if (channel->index == 0) {
          {
            std::lock_guard<std::mutex> guard(state_lock_);
            // Only failures in a row count towards the question.
            attempts_ = 0;
          }
          // start_write() connects a channel that has queued entries and leaves an empty one
          // closed.
          for (int i = 1; i < CHANNEL_COUNT; ++i) {
            if (auto other = channel_at(i)) start_write(other);
          }
        }
        start_read(channel);
        start_write(channel);
      });
}

// Closes the channel and decides what follows: a failure of channel 0 ends the whole run, while
// another channel is tried again after retry_pause as long as channel 0 is connected.
void Local_Message_Link::channel_failed(const std::shared_ptr<Link_Channel>& channel) {
  boost::system::error_code ignored;
  channel->socket.close(ignored);
  {
    std::lock_guard<std::mutex> guard(channel->state_lock);
    channel->connection = 0;
  }
  if (channel->index == 0) {
    // Without channel 0 the link is down: end the run so that the worker
    // connects again (and asks after six failures).
    pump_->io.stop();
    return;
  }
  if (channel_connection(0) != 3) return;
  channel->retry.expires_after(options_.retry_pause);
  channel->retry.async_wait([this, channel](const boost::system::error_code& error) {
    // Channel 0 may have gone down during the pause. The next run then starts this channel again
    // if entries are waiting.
    if (error || channel_connection(0) != 3) return;
    connect_channel(channel);
  });
}

// Sends the front entry if the channel is connected and no write is running, and otherwise
// returns. Each completion calls it again, so the queue drains one frame at a time and frames
// never mix on the socket.
void Local_Message_Link::start_write(const std::shared_ptr<Link_Channel>& channel) {
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    if (state_ != running) return;
  }
  Link_Channel::Entry entry;
  bool connect_first = false;
  {
    std::lock_guard<std::mutex> guard(channel->state_lock);
    if (channel->writing == 2) return;
    // A channel that is not connected yet writes once it is: channel 0
    // from its own connection, the others connect now when channel 0 is up.
    if (channel->connection != 3) {
      channel->writing = 0;
      // The queue lock is taken inside the channel's state lock, here and below. Taking them in
      // the opposite order elsewhere could deadlock.
      std::lock_guard<std::mutex> queue_guard(channel->queue_lock);
      connect_first = channel->index != 0 && channel->connection == 0 && !channel->queue.empty();
    }
  }
  // Called with no lock held, since both functions lock a channel's state_lock themselves.
  if (connect_first && channel_connection(0) == 3) connect_channel(channel);
  {
    std::lock_guard<std::mutex> guard(channel->state_lock);
    if (channel->writing == 2 || channel->connection != 3) return;
    std::lock_guard<std::mutex> queue_guard(channel->queue_lock);
    if (channel->queue.empty()) {
      channel->writing = 0;
      return;
    }
    channel->writing = 2;
    // Copied, not removed: the entry leaves the queue only after its write has succeeded.
    entry = channel->queue.front();
  }
  if (entry.reply) {
    std::lock_guard<std::mutex> guard(channel->handlers_lock);
    // Registered before the write, so that even an immediate reply finds its handler. Sequence 42
    // is stored as "42", the key deliver() looks up in k. When an entry is sent again, emplace
    // leaves the existing registration alone.
    channel->handlers.emplace(std::to_string(entry.sequence), entry.reply);
  }
  asio::async_write(
      channel->socket, asio::buffer(*entry.frame),
      [this, channel, frame = entry.frame](const boost::system::error_code& error, std::size_t) {
        {
          std::lock_guard<std::mutex> guard(channel->state_lock);
          // Must leave 2 before start_write() runs again, or that call would return without
          // sending the next entry.
          channel->writing = 3;
        }
        if (error) {
          // The entry stays queued and goes again after a
          // reconnection.
          if (error != asio::error::operation_aborted) channel_failed(channel);
          return;
        }
        {
          std::lock_guard<std::mutex> guard(channel->queue_lock);
          // New requests join at the back, so the front is normally this frame; comparing pointers
          // makes sure no other entry is removed.
          if (!channel->queue.empty() && channel->queue.front().frame == frame) {
            channel->queue.pop_front();
          }
        }
        start_write(channel);
      });
}

// Keeps one read pending per connected channel. The reading state prevents a second one, which
// would share read_buffer.
void Local_Message_Link::start_read(const std::shared_ptr<Link_Channel>& channel) {
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    if (state_ != running) return;
  }
  {
    std::lock_guard<std::mutex> guard(channel->state_lock);
    if (channel->connection != 3 || channel->reading == 2) return;
    channel->reading = 2;
  }
  channel->socket.async_read_some(
      asio::buffer(channel->read_buffer),
      [this, channel](const boost::system::error_code& error, std::size_t count) {
        {
          std::lock_guard<std::mutex> guard(channel->state_lock);
          channel->reading = 3;
        }
        if (error) {
          if (error != asio::error::operation_aborted) channel_failed(channel);
          return;
        }
        channel->received.append(channel->read_buffer.data(), count);
        std::vector<std::string> payloads;
        const Frame_Read result = take_frames(channel->received, payloads);
        // Handlers run here on the worker, so a slow one holds up every channel. Frames complete
        // before a broken one are still delivered.
        for (const auto& payload : payloads) deliver(channel, payload);
        if (count > 0) log_line("Received: " + std::to_string(count) + " bytes");
        if (result == Frame_Read::broken) {
          log_line("a frame that is no frame of this link; closing the " +
                   std::string(channel_name(channel->index)) + " channel");
          channel->received.clear();
          channel_failed(channel);
          // No new read is started here; reading resumes when the channel has connected again.
          return;
        }
        start_read(channel);
      });
}

// A packet with a non-empty k is a reply and is matched by that number; otherwise s names the
// message. Text that does not parse and keys without a handler are dropped.
void Local_Message_Link::deliver(const std::shared_ptr<Link_Channel>& channel,
                                 const std::string& payload) {
  Command_Packet packet;
  if (!Command_Packet::parse_text(payload, packet)) return;
  const std::string& key = packet.k.empty() ? packet.s : packet.k;
  Handler handler;
  {
    std::lock_guard<std::mutex> guard(channel->handlers_lock);
    auto found = channel->handlers.find(key);
    if (found == channel->handlers.end()) return;
    // Copied so that it runs outside the lock, which lets a handler call subscribe() or
    // send_request(). A reply handler is removed here, so a second packet with the same k is
    // ignored.
    handler = found->second;
    if (!packet.k.empty()) channel->handlers.erase(found);
  }
  try {
    if (handler) handler(packet);
  } catch (const std::exception& error) {
    bo_log(bo::common::LM_ERROR, "Local_Message_Link: Exception: %s\n", error.what());
  }
}

// Wakes the worker from wherever it waits (the io context, the question or the pause), joins it,
// and only then closes the sockets, which no other thread uses by that time. Once finished, later
// calls return at once.
void Local_Message_Link::stop() {
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    if (finished_) return;
    state_ = stopping;
    pump_->io.stop();
    if (pump_->question) {
      std::lock_guard<std::mutex> question_guard(pump_->question->lock);
      pump_->question->cancelled = true;
      pump_->question->answered_signal.notify_all();
    }
    wake_.notify_all();
  }
  {
    // Joined without the state lock, which the worker needs on its way out.
    std::lock_guard<std::mutex> guard(worker_lock_);
    if (worker_.joinable()) {
      if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();  // never: handlers do not stop the link
      } else {
        worker_.join();
      }
    }
  }
  std::map<int, std::shared_ptr<Link_Channel>> channels;
  {
    // From here on channel_at() finds nothing, so new requests and subscriptions get -1.
    std::lock_guard<std::mutex> guard(channels_lock_);
    channels.swap(channels_);
  }
  for (auto& [index, channel] : channels) {
    boost::system::error_code ignored;
    channel->socket.close(ignored);
    std::lock_guard<std::mutex> guard(channel->state_lock);
    channel->connection = 0;
  }
  // Completions still queued hold the channels; let them go now.
  pump_->io.restart();
  // Runs what is ready without waiting. Nothing new is started, because start_read() and
  // start_write() require the running state.
  pump_->io.poll();
  std::lock_guard<std::mutex> guard(state_lock_);
  finished_ = true;
}

}  // namespace legacy_link
