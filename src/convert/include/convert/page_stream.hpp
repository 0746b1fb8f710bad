// The page-keeping conversion of a text that arrives in pieces: compacts an
// HTML page without changing what a browser shows. Comments go (conditional
// ones stay), each run of whitespace outside attribute values and
// whitespace-keeping elements becomes one space, or nothing where a
// browser's parser or default style sheet would not show it, and the
// whitespace inside tags becomes single spaces. Works on bytes; a page that
// begins with a UTF-16 byte order mark passes unchanged.
//
// It follows the tokenizer's states one byte at a time where markup is, and
// runs of text, attribute values and raw text a kernel's block at a time.
// No decision waits for more than a few bytes: memory stays bounded, and
// past the open tables and foreign elements it counts, the rest of the page
// passes as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/compact_stream.hpp"
#include "convert/kernels.hpp"

namespace vorlamint {

class page_stream {
 public:
  // Converts with `k`, which must be one of supported_kernels().
  explicit page_stream(output_sink sink, kernel k = fastest_kernel(),
                       const allocator* memory = nullptr) noexcept;

  // Converts the next piece. Once a call has failed, the stream is spent.
  stream_status feed(std::string_view raw) noexcept;

  // Ends the page: converts what waited and hands everything to the sink.
  stream_status finish() noexcept;

  // How many tables, and SVG or MathML scripts, styles and integration
  // points, may be open at once.
  static constexpr std::size_t max_tables = 1024;
  static constexpr std::size_t max_foreign_open = 256;
  // The most bytes a decision looks ahead.
  static constexpr std::size_t lookahead = 16;

 private:
  // What the bytes at hand are.
  enum class mode : std::uint8_t {
    start,          // the first bytes: a byte order mark?
    data,           // text and markup
    tag_name,       // a tag's name, held until it ends
    tag,            // a tag after its name
    comment,        // a comment that goes
    kept_comment,   // a comment that stays
    after_comment,  // a removed comment: its node may matter
    bogus,          // a bogus comment that goes, up to '>'
    kept_bogus,     // one that stays
    doctype,
    raw,     // raw or escapable raw text, up to its end tag
    script,  // a script's text
    cdata,   // SVG's or MathML's character data
    as_is,   // the rest of the page passes as it is
  };
  // The tokenizer's states in a tag, after its name.
  enum class tag_state : std::uint8_t {
    before_name,
    name,
    after_name,
    before_value,
    double_quoted,
    single_quoted,
    unquoted,
    after_quoted,
    self_closing
  };
  // The comment states, from the byte after "<!--".
  enum class comment_state : std::uint8_t {
    start,
    start_dash,
    text,
    end_dash,
    end,
    end_bang
  };
  enum class script_state : std::uint8_t { data, escaped, double_escaped };

  static constexpr std::size_t max_name = 15;
  static constexpr std::uint64_t none = ~std::uint64_t{0};

  const char* run(const char* p, const char* end, bool at_end) noexcept;
  const char* start(const char* p, const char* end, bool at_end) noexcept;
  const char* data(const char* p, const char* end, bool at_end) noexcept;
  const char* markup(const char* p, const char* end) noexcept;
  const char* foreign_markup(const char* p, const char* end) noexcept;
  const char* text(const char* p, const char* end) noexcept;
  const char* tag_name(const char* p, const char* end) noexcept;
  const char* tag(const char* p, const char* end) noexcept;
  const char* comment(const char* p, const char* end) noexcept;
  const char* after_comment(const char* p) noexcept;
  const char* bogus(const char* p, const char* end) noexcept;
  const char* doctype(const char* p, const char* end) noexcept;
  const char* raw(const char* p, const char* end, bool at_end) noexcept;
  const char* script(const char* p, const char* end, bool at_end) noexcept;
  const char* cdata(const char* p, const char* end, bool at_end) noexcept;

  const char* start_tag_at(const char* p, const char* end,
                           bool closing) noexcept;
  void begin_tag(bool closing) noexcept;
  void end_name() noexcept;
  void decide_element() noexcept;
  void begin_element() noexcept;
  void end_tag(bool self_closing) noexcept;
  bool count() noexcept;
  void body() noexcept;
  void foreign_end_tag(bool self_closing) noexcept;
  void pass_rest() noexcept;
  void settle(bool next_is_block) noexcept;
  bool in_cell() const noexcept;
  void end_table_text() noexcept;

  void put(char c) noexcept {
    if (out_.size() < limit_) {
      out_.data()[out_.size()] = c;
      out_.set_size(out_.size() + 1);
    } else {
      put_slow(&c, 1);
    }
  }
  void put(const char* p, std::size_t n) noexcept {
    if (n < limit_ - std::min(out_.size(), limit_)) {
      std::memcpy(out_.data() + out_.size(), p, n);
      out_.set_size(out_.size() + n);
    } else {
      put_slow(p, n);
    }
  }
  void put_block(const char* p, std::size_t n) noexcept;
  void put_slow(const char* p, std::size_t n) noexcept;
  bool make_batch() noexcept;
  bool flush() noexcept;
  // Bytes put so far, and the last of them.
  std::uint64_t written() const noexcept { return flushed_ + out_.size(); }
  char last() const noexcept {
    return out_.empty() ? last_flushed_ : out_.data()[out_.size() - 1];
  }
  bool fail(stream_status status) noexcept;

  output_sink sink_;
  kernel_functions kernel_;
  stream_status status_ = stream_status::ok;
  // Converted bytes go to the sink in batches of about batch_size; the
  // batch has room for one more and for a kernel's whole-block stores.
  static constexpr std::size_t batch_size = std::size_t{64} * 1024;
  static constexpr std::size_t batch_capacity = 2 * batch_size + store_slack;
  byte_buffer out_;        // allocated by the first byte put
  std::size_t limit_ = 0;  // batch_size once allocated
  std::uint64_t flushed_ = 0;
  char last_flushed_ = 0;
  char carry_[2 * lookahead] = {};
  std::size_t carried_ = 0;  // bytes of a piece that waited for more

  mode mode_ = mode::start;
  bool in_head_ = true;       // before the body: no whitespace is shown
  bool pending_ = false;      // a whitespace run read and not yet written
  bool after_block_ = false;  // the last thing written is a block's tag
  bool fostered_ = false;     // the last thing written is text moved out of
                              // a table
  bool in_select_ = false;
  std::uint64_t keep_depth_ = 0;  // open pre and listing elements
  std::uint64_t formatting_ = 0;  // formatting elements not closed by their
                                  // end tags
  std::uint64_t table_depth_ = 0;
  std::uint64_t keeper_opened_at_ = none;  // where a pre's content begins
  // For each open table, whether in a cell.
  std::uint64_t cells_[max_tables / 64] = {};
  std::size_t tables_ = 0;
  // Open elements that decide whether an end tag is a block's, by name.
  std::uint64_t open_[128] = {};

  // The tag under way.
  char name_[max_name + 1] = {};  // its name, in lower case, while short
  std::size_t name_size_ = 0;     // its length, however long
  int element_ = -1;              // its row in the names' table, or -1
  bool closing_ = false;
  tag_state tag_state_ = tag_state::before_name;
  bool tag_space_ = false;  // a whitespace run in the tag waits
  tag_state space_after_ = tag_state::before_name;  // the state before it

  comment_state comment_state_ = comment_state::start;
  script_state script_state_ = script_state::data;
  int raw_element_ = -1;  // whose end tag ends the raw text
  bool doctype_quote_ = false;
  char doctype_quoted_by_ = 0;
  bool doctype_space_ = false;

  // SVG or MathML under way: how deep its outermost element is nested in
  // itself (0 outside), which it is, whether HTML is read after a tag that
  // ends foreign content, and its open scripts, styles and integration
  // points.
  std::uint64_t foreign_depth_ = 0;
  int outer_ = -1;
  bool left_ = false;
  std::uint8_t foreign_open_[max_foreign_open] = {};
  std::size_t foreign_opened_ = 0;
  std::size_t integration_points_ = 0;
  std::uint64_t html_in_point_ = 0;  // HTML elements opened in them
};

}  // namespace vorlamint
