#pragma once
// A libavfilter graph built from a filter-graph text, with buffer sources on
// the text's open inputs and a sink on its open output. The audio and video
// flavours create the sources and the sink; this class owns the graph and the
// frame traffic. Results are FFmpeg error codes (negative on failure).

#include <array>
#include <cstdint>
#include <limits>
#include <string>

struct AVFilterContext;
struct AVFilterGraph;
struct AVFilterInOut;
struct AVFrame;

namespace mev::svc::multimedia {

class CBaseStreamFilter2 {
 public:
  static constexpr int MAX_INPUTS = 4;
  static constexpr int64_t NO_TIME = std::numeric_limits<int64_t>::min();
  static constexpr int64_t UNLIMITED = std::numeric_limits<int64_t>::max();

  virtual ~CBaseStreamFilter2();
  CBaseStreamFilter2(const CBaseStreamFilter2&) = delete;
  CBaseStreamFilter2& operator=(const CBaseStreamFilter2&) = delete;

  // Builds the graph from text; an empty text is the pass-through filter.
  // May be called again: the previous graph is replaced.
  int configure(const std::string& text);

  // Sends a frame into input index; the caller keeps its reference.
  // -11 (try again) for an index outside the inputs or a frame without data.
  int push_frame(int index, AVFrame* frame);
  // Ends the stream of input 0.
  int push_eof();
  // Asks the graph to produce on its oldest sink link; -1 without a graph.
  int request_oldest();
  // Takes a finished frame without asking the graph to produce; its time
  // stamp comes out in microseconds. -1 without a sink.
  int pull_frame(AVFrame* frame);

  int input_count() const { return input_count_; }
  AVFilterGraph* graph() const { return graph_; }
  AVFilterContext* sink() const { return sink_; }
  AVFilterContext* input(int index) const;

 protected:
  CBaseStreamFilter2(int64_t duration_us, int64_t start_time_us, int input_count);

  // One open input of the parsed text, which becomes source number index.
  virtual int create_input(AVFilterInOut* open_input, int index) = 0;
  // The open output of the parsed text, linked through to the sink.
  virtual int create_output(AVFilterInOut* open_output) = 0;

  // Inserts a trim or atrim step after (last, last_pad) when a start time or
  // a limited duration is set; on success (last, last_pad) name the new end.
  int insert_trim(AVFilterContext*& last, int& last_pad, const char* instance_name);

  // The text used for an empty graph text ("null" or "anull").
  virtual const char* empty_text() const = 0;

  AVFilterGraph* graph_ = nullptr;
  std::array<AVFilterContext*, MAX_INPUTS> inputs_{};
  int input_count_ = 0;
  AVFilterContext* sink_ = nullptr;
  int64_t start_time_us_ = NO_TIME;
  int64_t duration_us_ = UNLIMITED;
};

}  // namespace mev::svc::multimedia
