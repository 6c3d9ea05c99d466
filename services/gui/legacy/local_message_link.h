#pragma once
// Client of the companion download accelerator's local message server: up
// to six TCP connections to 127.0.0.1, one per channel (basic, download,
// upload, transcode, play, interaction), carrying command packets in the
// frames of local_frame.h. Replies are matched to requests by their
// sequence number ("k"); packets without one go to the handler subscribed
// under their message name ("s").
//
//   auto& link = Local_Message_Link::instance();
//   link.subscribe([](const Command_Packet& p) { ... }, "box.state");
//   link.send_request("download.add", {{"url", url}},
//                     [](const Command_Packet& reply) { ... });
//
// The link connects on first use and reconnects after losing channel 0;
// after six failed attempts in a row it asks the user before going on. One
// worker thread, owned by the link, runs every socket operation; stop()
// closes the sockets and joins it, after which sends give -1.
//
// Handlers run on the worker thread, without any lock of the link held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/xml/command_packet.h"

namespace legacy_link {

struct Link_Channel;

class Local_Message_Link {
 public:
  using Handler = std::function<void(const Command_Packet&)>;
  using Params = std::vector<std::pair<std::string, std::string>>;
  // A list parameter: an element named name holding one child element
  // (named item) per record, the record's pairs as attributes.
  struct List_Param {
    std::string name;
    std::string item = "item";
    std::vector<Command_Packet::Fields> records;
  };
  // Asks the user whether to go on connecting; the answer may come later
  // and from any thread. The default asks with a warning box on the UI
  // thread.
  using Answer = std::function<void(bool reconnect)>;
  using Reconnect_Question = std::function<void(Answer answer)>;

  struct Options {
    // The server's port; the accelerator's published one (or 8909) by
    // default.
    std::function<uint16_t()> port;
    Reconnect_Question ask_reconnect;
    // Pause before a new attempt after channel 0 was lost.
    std::chrono::milliseconds retry_pause{1000};
  };

  enum State { idle = 0, connecting = 1, running = 2, stopping = 3 };

  // The process's link, made on first use; stop_instance() stops it (at
  // the plug-in's stop) when it was ever made.
  static Local_Message_Link& instance();
  static void stop_instance();

  Local_Message_Link();
  explicit Local_Message_Link(Options options);
  ~Local_Message_Link();
  Local_Message_Link(const Local_Message_Link&) = delete;
  Local_Message_Link& operator=(const Local_Message_Link&) = delete;

  // Queues the request on the channel of its name, connecting when idle: 0,
  // or -1 after stop. reply, when set, is called once with the reply.
  int send_request(const std::string& name, const Params& params, Handler reply = {},
                   const List_Param* list = nullptr);
  // Hands every packet without k whose s is name to handler; a name keeps
  // its first handler. -1 after stop, else 0.
  int subscribe(Handler handler, const std::string& name);
  // Closes every channel and joins the worker; the link stays unusable.
  void stop();

  int state() const;
  int attempts() const;
  // The connection state of a channel: 0 closed, 1 connecting, 3 connected
  // (-1 without that channel).
  int channel_connection(int index) const;

  // The accelerator's published port, or 8909.
  static uint16_t published_port();

 private:
  struct Pump;
  void connect();
  void worker_main();
  bool ask_to_go_on();
  void connect_channel(const std::shared_ptr<Link_Channel>& channel);
  void try_endpoint(const std::shared_ptr<Link_Channel>& channel, std::size_t at);
  void channel_failed(const std::shared_ptr<Link_Channel>& channel);
  void start_write(const std::shared_ptr<Link_Channel>& channel);
  void start_read(const std::shared_ptr<Link_Channel>& channel);
  void deliver(const std::shared_ptr<Link_Channel>& channel, const std::string& payload);
  std::shared_ptr<Link_Channel> channel_at(int index) const;

  Options options_;
  std::unique_ptr<Pump> pump_;
  mutable std::mutex state_lock_;
  int state_ = idle;
  int attempts_ = 0;
  bool finished_ = false;  // stop() has run: no channels, no worker
  std::condition_variable wake_;
  std::string host_;
  std::string port_;
  mutable std::mutex channels_lock_;
  std::map<int, std::shared_ptr<Link_Channel>> channels_;
  std::mutex worker_lock_;  // serialises starting and joining the worker
  std::thread worker_;
};

// Builds the first-site add packet (next shared sequence number, s =
// method, the pairs, the list, or the placeholder a = "a") and hands it to
// the upload service as "upload_vs.add". Nothing calls it.
void send_vs_add_packet(const std::string& method, const Local_Message_Link::List_Param* list,
                        const Local_Message_Link::Params& pairs);

// The packet text of a request: k, s, the pairs, the list, and the pair
// a = "a" when there is neither.
std::string build_link_packet(uint32_t sequence, const std::string& name,
                              const Local_Message_Link::Params& params,
                              const Local_Message_Link::List_Param* list);

}  // namespace legacy_link
