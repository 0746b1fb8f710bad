#include "convert/page_stream.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vorlamint {
namespace {

// The parser's whitespace: no vertical tab, and a carriage return counts
// (it becomes a line feed before tokenizing).
constexpr bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

constexpr bool is_alpha(char c) noexcept {
  const char folded = static_cast<char>(c | 0x20);
  return folded >= 'a' && folded <= 'z';
}

constexpr char to_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

// Whether [p, end) begins with `word` (given in lower case), in any case.
bool begins_folded(const char* p, const char* end,
                   std::string_view word) noexcept {
  if (static_cast<std::size_t>(end - p) < word.size()) {
    return false;
  }
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (to_lower(p[k]) != word[k]) {
      return false;
    }
  }
  return true;
}

bool begins(const char* p, const char* end, std::string_view word) noexcept {
  return static_cast<std::size_t>(end - p) >= word.size() &&
         std::memcmp(p, word.data(), word.size()) == 0;
}

// What the conversion needs to know of an element, by its name.
enum flag : std::uint16_t {
  // A block-level element (or table part) by a browser's default style
  // sheet: whitespace next to its tags starts or ends a line. Not li and p,
  // which style sheets often make inline, nor hidden ones.
  block = 1 << 0,
  // Blocks inside a table, tags the parser ignores outside one.
  table_part = 1 << 1,
  // Start tags the parser puts in the head.
  head_element = 1 << 2,
  // Start tags that end foreign content.
  ends_foreign = 1 << 3,
  // SVG's and MathML's integration points, whose content is HTML.
  integration_point = 1 << 4,
  // Elements the parser makes anew after a misnested end tag closed them.
  formatting = 1 << 5,
  void_element = 1 << 6,
  // Raw text and escapable raw text (but script, which has its own states).
  raw_text = 1 << 7,
  // Counted open as one: any heading's end tag closes any heading.
  heading = 1 << 8,
  cell = 1 << 9,  // a table's cell or caption: text in it stays in it
};

struct element_row {
  std::string_view name;
  std::uint16_t flags;
};

// Every element name the conversion tells apart, in order.
constexpr element_row elements[] = {
    {"a", formatting},
    {"address", block},
    {"annotation-xml", integration_point},
    {"area", void_element},
    {"article", block},
    {"aside", block},
    {"b", ends_foreign | formatting},
    {"base", head_element | void_element},
    {"basefont", head_element},
    {"bgsound", head_element},
    {"big", ends_foreign | formatting},
    {"blockquote", block | ends_foreign},
    {"body", ends_foreign},
    {"br", ends_foreign | void_element},
    {"caption", table_part | cell},
    {"center", block | ends_foreign},
    {"code", ends_foreign | formatting},
    {"col", table_part | void_element},
    {"colgroup", table_part},
    {"dd", block | ends_foreign},
    {"desc", integration_point},
    {"details", block},
    {"dir", block},
    {"div", block | ends_foreign},
    {"dl", block | ends_foreign},
    {"dt", block | ends_foreign},
    {"em", ends_foreign | formatting},
    {"embed", ends_foreign | void_element},
    {"fieldset", block},
    {"figcaption", block},
    {"figure", block},
    {"font", ends_foreign | formatting},
    {"footer", block},
    {"foreignobject", integration_point},
    {"form", block},
    {"h1", block | ends_foreign | heading},
    {"h2", block | ends_foreign | heading},
    {"h3", block | ends_foreign | heading},
    {"h4", block | ends_foreign | heading},
    {"h5", block | ends_foreign | heading},
    {"h6", block | ends_foreign | heading},
    {"head", head_element | ends_foreign},
    {"header", block},
    {"hgroup", block},
    {"hr", block | ends_foreign | void_element},
    {"html", head_element},
    {"i", ends_foreign | formatting},
    {"iframe", raw_text},
    {"img", ends_foreign | void_element},
    {"input", void_element},
    {"keygen", 0},
    {"legend", block},
    {"li", ends_foreign},
    {"link", head_element | void_element},
    {"listing", block | ends_foreign},
    {"main", block},
    {"math", 0},
    {"menu", block | ends_foreign},
    {"meta", head_element | ends_foreign | void_element},
    {"mi", integration_point},
    {"mn", integration_point},
    {"mo", integration_point},
    {"ms", integration_point},
    {"mtext", integration_point},
    {"nav", block},
    {"nobr", ends_foreign | formatting},
    {"noembed", raw_text},
    {"noframes", head_element | raw_text},
    {"noscript", head_element | raw_text},
    {"ol", block | ends_foreign},
    {"p", ends_foreign},
    {"plaintext", block},
    {"pre", block | ends_foreign},
    {"ruby", ends_foreign},
    {"s", ends_foreign | formatting},
    {"script", head_element},
    {"search", block},
    {"section", block},
    {"select", 0},
    {"small", ends_foreign | formatting},
    {"source", void_element},
    {"span", ends_foreign},
    {"strike", ends_foreign | formatting},
    {"strong", ends_foreign | formatting},
    {"style", head_element | raw_text},
    {"sub", ends_foreign},
    {"sup", ends_foreign},
    {"svg", 0},
    {"table", block | ends_foreign},
    {"tbody", table_part},
    {"td", table_part | cell},
    {"textarea", raw_text},
    {"tfoot", table_part},
    {"th", table_part | cell},
    {"thead", table_part},
    {"title", head_element | integration_point | raw_text},
    {"tr", table_part},
    {"track", void_element},
    {"tt", ends_foreign | formatting},
    {"u", ends_foreign | formatting},
    {"ul", block | ends_foreign},
    {"var", ends_foreign},
    {"wbr", void_element},
    {"xmp", block | raw_text},
};
constexpr int element_count = static_cast<int>(std::size(elements));

constexpr bool in_order() {
  for (int i = 1; i < element_count; ++i) {
    if (!(elements[i - 1].name < elements[i].name)) {
      return false;
    }
  }
  return true;
}
static_assert(in_order(), "the names' table is searched by halves");

constexpr int row_of(std::string_view name) {
  const auto* found = std::lower_bound(
      std::begin(elements), std::end(elements), name,
      [](const element_row& row, std::string_view n) { return row.name < n; });
  return found != std::end(elements) && found->name == name
             ? static_cast<int>(found - std::begin(elements))
             : -1;
}

// A name of up to 15 bytes, in lower case, as two words, its first byte
// lowest and its length in the last: what a tag's name is looked up by.
struct name_key {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  constexpr bool operator==(const name_key&) const = default;
};

constexpr name_key key_of(std::string_view name) {
  name_key key;
  for (std::size_t k = 0; k < name.size() && k < 15; ++k) {
    const auto byte = std::uint64_t{static_cast<unsigned char>(name[k])};
    (k < 8 ? key.low : key.high) |= byte << (8 * (k % 8));
  }
  // The length in the last byte: "pre" and "pre\0" are other names.
  key.high |= std::uint64_t{name.size()} << 56;
  return key;
}

// The names' table by hash: each row's slot, found by probing on from the
// slot of its key.
constexpr unsigned slot_bits = 9;
constexpr unsigned slot_count = 1U << slot_bits;

constexpr unsigned slot_of(const name_key& key) {
  return static_cast<unsigned>(
      (key.low * 0x9E3779B97F4A7C15 ^ key.high * 0xC2B2AE3D27D4EB4F) >>
      (64 - slot_bits));
}

struct name_index {
  std::array<name_key, std::size(elements)> keys{};
  std::array<std::int16_t, slot_count> rows{};
};

constexpr name_index make_index() {
  name_index index;
  for (auto& row : index.rows) {
    row = -1;
  }
  for (std::size_t r = 0; r < std::size(elements); ++r) {
    index.keys[r] = key_of(elements[r].name);
    unsigned slot = slot_of(index.keys[r]);
    while (index.rows[slot] >= 0) {
      slot = (slot + 1) % slot_count;
    }
    index.rows[slot] = static_cast<std::int16_t>(r);
  }
  return index;
}

constexpr name_index names = make_index();

// A word's bytes from 'A' to 'Z' made lower case, all eight at once.
constexpr std::uint64_t fold(std::uint64_t word) noexcept {
  constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
  constexpr std::uint64_t high = 0x8080808080808080;
  const std::uint64_t below = word & low7;
  // High bit set where the byte's low seven bits are at least 'A', and
  // where they are past 'Z'.
  const std::uint64_t from_a = below + 0x3f3f3f3f3f3f3f3f;
  const std::uint64_t past_z = below + 0x2525252525252525;
  const std::uint64_t upper = (from_a ^ past_z) & ~word & high;
  return word | upper >> 2;
}

// The key of the first `size` bytes of the 16 at `name`, in lower case.
name_key folded_key(const char* name, std::size_t size) noexcept {
  name_key key;
  std::memcpy(&key.low, name, 8);
  std::memcpy(&key.high, name + 8, 8);
  if constexpr (std::endian::native == std::endian::big) {
    key.low = __builtin_bswap64(key.low);
    key.high = __builtin_bswap64(key.high);
  }
  const auto first = [](std::size_t n) {
    return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  };
  return {fold(key.low) & first(size),
          (size > 8 ? fold(key.high) & first(size - 8) : 0) |
              std::uint64_t{size} << 56};
}

// The row of the name in `key`, or -1.
int row_of(const name_key& key) noexcept {
  for (unsigned slot = slot_of(key);; slot = (slot + 1) % slot_count) {
    const int row = names.rows[slot];
    if (row < 0 || names.keys[static_cast<std::size_t>(row)] == key) {
      return row;
    }
  }
}

// Classes of bytes, for the loops that skip ordinary ones.
enum byte_class : std::uint8_t {
  space_byte = 1,  // the parser's whitespace
  ends_name = 2,   // '/' and '>': end a tag's or an attribute's name
  equals = 4,      // '='
  greater = 8,     // '>'
};

constexpr std::array<std::uint8_t, 256> byte_classes = [] {
  std::array<std::uint8_t, 256> classes{};
  for (const char c : {' ', '\t', '\n', '\f', '\r'}) {
    classes[static_cast<unsigned char>(c)] = space_byte;
  }
  classes['/'] = ends_name;
  classes['>'] = ends_name | greater;
  classes['='] = equals;
  return classes;
}();

// The first byte in [p, end) of one of the classes in `stops`, or `end`.
const char* skip_to(const char* p, const char* end, unsigned stops) noexcept {
  while (p < end &&
         (byte_classes[static_cast<unsigned char>(*p)] & stops) == 0) {
    ++p;
  }
  return p;
}

constexpr int html = row_of("html");
constexpr int head = row_of("head");
constexpr int body_ = row_of("body");
constexpr int br = row_of("br");
constexpr int h1 = row_of("h1");
constexpr int input = row_of("input");
constexpr int keygen = row_of("keygen");
constexpr int listing = row_of("listing");
constexpr int math = row_of("math");
constexpr int plaintext = row_of("plaintext");
constexpr int pre = row_of("pre");
constexpr int script_ = row_of("script");
constexpr int select = row_of("select");
constexpr int style = row_of("style");
constexpr int svg = row_of("svg");
constexpr int table = row_of("table");
constexpr int textarea = row_of("textarea");
constexpr int title = row_of("title");

std::uint16_t flags_of(int row) noexcept {
  return row >= 0 ? elements[row].flags : 0;
}

bool has(int row, std::uint16_t f) noexcept { return (flags_of(row) & f) != 0; }

// The row a heading is counted open under.
int open_row(int row) noexcept { return has(row, heading) ? h1 : row; }

// Whether [p, end) holds, at p, the end tag of the element in row `e`: "</"
// and its name, in any case, followed by whitespace, '/' or '>'.
bool ends_with_tag(const char* p, const char* end, int e) noexcept {
  const std::string_view name = elements[e].name;
  if (!begins(p, end, "</") || !begins_folded(p + 2, end, name)) {
    return false;
  }
  const char* const after = p + 2 + name.size();
  return after < end && (is_space(*after) || *after == '/' || *after == '>');
}

// Whether the elements' tags, by row (and -1, for any other name, first),
// leave every count as it is and start no content of their own: most tags
// of a page.
constexpr auto quiet_rows = [] {
  std::array<bool, std::size(elements) + 1> quiet{};
  quiet[0] = true;
  for (int row = 0; row < element_count; ++row) {
    const std::uint16_t f = elements[row].flags;
    quiet[static_cast<std::size_t>(row + 1)] =
        (f & (block | table_part | formatting | raw_text)) == 0 &&
        row != select && row != input && row != keygen && row != textarea &&
        row != script_ && row != svg && row != math;
  }
  return quiet;
}();

// After a tag's name at p: the end of the tag, when before `limit` it is
// single spaces each followed by an attribute's name, with or without a
// double-quoted value, and its '>'; else null.
const char* plain_attributes(const char* p, const char* limit) noexcept {
  while (p < limit) {
    if (*p == '>') {
      return p + 1;
    }
    if (*p != ' ' || ++p == limit) {
      return nullptr;
    }
    const char* const name = p;
    p = skip_to(p, limit, space_byte | ends_name | equals);
    if (p == name || p == limit) {
      return nullptr;
    }
    if (*p == '=') {
      if (++p == limit || *p != '"') {
        return nullptr;
      }
      const auto* quote = static_cast<const char*>(
          std::memchr(p + 1, '"', static_cast<std::size_t>(limit - p - 1)));
      if (quote == nullptr) {
        return nullptr;
      }
      p = quote + 1;
    }
  }
  return nullptr;
}

// Conditional comments are read by old browsers as markup, so they stay
// whole: "<!--[if ...]>...<![endif]-->" and "<!--<![endif]-->".
bool is_conditional(const char* p, const char* end) noexcept {
  return begins(p, end, "<!--[if") || begins(p, end, "<!--<![endif]");
}

}  // namespace

static_assert(element_count <= 128, "open_ has a counter for each row");

page_stream::page_stream(output_sink sink, kernel k,
                         const allocator* memory) noexcept
    : sink_(sink), kernel_(functions_of(k)), out_(memory) {}

bool page_stream::fail(stream_status status) noexcept {
  status_ = status;
  return false;
}

// The batch is allocated once, with room for a batch past the one that
// waits and for a kernel's whole-block stores.
bool page_stream::make_batch() noexcept {
  if (!out_.reserve(batch_capacity)) {
    return fail(stream_status::no_memory);
  }
  limit_ = batch_size;
  return true;
}

void page_stream::put_slow(const char* p, std::size_t n) noexcept {
  while (n > 0 && status_ == stream_status::ok &&
         (out_.capacity() > 0 || make_batch())) {
    const std::size_t room = out_.capacity() - store_slack - out_.size();
    const std::size_t part = std::min(n, room);
    std::memcpy(out_.data() + out_.size(), p, part);
    out_.set_size(out_.size() + part);
    p += part;
    n -= part;
    if (out_.size() >= batch_size) {
      flush();
    }
  }
}

// Writes the first n bytes of the block at p, which are all there.
void page_stream::put_block(const char* p, std::size_t n) noexcept {
  if (out_.size() + block_size < limit_) {
    // The whole block at once: the batch has room past its limit.
    std::memcpy(out_.data() + out_.size(), p, block_size);
    out_.set_size(out_.size() + n);
  } else {
    put(p, n);
  }
}

bool page_stream::flush() noexcept {
  if (out_.empty()) {
    return true;
  }
  flushed_ += out_.size();
  last_flushed_ = out_.data()[out_.size() - 1];
  const stream_status written = sink_.write(sink_.context, out_.view());
  out_.clear();
  return written == stream_status::ok || fail(written);
}

// Writes the whitespace run seen before the token about to be written, as
// one space, unless it is not shown: in the head (or before it, where the
// parser drops it), or next to a block's tag, where it starts or ends a
// line.
void page_stream::settle(bool next_is_block) noexcept {
  if (pending_ && !in_head_ && !after_block_ && !next_is_block) {
    put(' ');
  }
  pending_ = false;
}

bool page_stream::in_cell() const noexcept {
  const std::size_t top = tables_ - 1;
  return ((cells_[top / 64] >> (top % 64)) & 1) != 0;
}

void page_stream::pass_rest() noexcept {
  if (pending_) {
    put(' ');
    pending_ = false;
  }
  mode_ = mode::as_is;
}

stream_status page_stream::feed(std::string_view raw) noexcept {
  const char* p = raw.data();
  const char* const end = p + raw.size();
  if (status_ != stream_status::ok || p == end) {
    return status_;
  }
  if (carried_ > 0) {
    // The bytes that waited, with enough of this piece to decide on them.
    const std::size_t n = std::min(raw.size(), sizeof carry_ - carried_);
    std::memcpy(carry_ + carried_, p, n);
    const char* const stop = run(carry_, carry_ + carried_ + n, false);
    const auto used = static_cast<std::size_t>(stop - carry_);
    if (used < carried_) {
      // All of the piece fitted, and still too little to decide on.
      std::memmove(carry_, stop, carried_ + n - used);
      carried_ = carried_ + n - used;
      return status_;
    }
    p += used - carried_;
    carried_ = 0;
  }
  const char* const stop = run(p, end, false);
  carried_ = static_cast<std::size_t>(end - stop);
  std::memcpy(carry_, stop, carried_);
  return status_;
}

stream_status page_stream::finish() noexcept {
  if (status_ != stream_status::ok) {
    return status_;
  }
  run(carry_, carry_ + carried_, true);
  carried_ = 0;
  if (mode_ == mode::tag && tag_space_) {
    // Whitespace still ends the name: "</script " at the end is no text, as
    // "</script" would be.
    put(' ');
  }
  if (mode_ == mode::tag_name) {
    // A tag the page does not close: the parser drops it, so what its
    // whitespace does makes no difference.
    end_name();
  }
  flush();
  return status_;
}

// Converts [p, end) and returns where it stopped: at `end`, or, unless
// `at_end`, where less than `lookahead` bytes are left and a decision needs
// more of them.
const char* page_stream::run(const char* p, const char* end,
                             bool at_end) noexcept {
  while (p < end && status_ == stream_status::ok) {
    const char* next = nullptr;
    switch (mode_) {
      case mode::start:
        next = start(p, end, at_end);
        break;
      case mode::data:
        next = data(p, end, at_end);
        break;
      case mode::tag_name:
        next = tag_name(p, end);
        break;
      case mode::tag:
        next = tag(p, end);
        break;
      case mode::comment:
      case mode::kept_comment:
        next = comment(p, end);
        break;
      case mode::after_comment:
        next = after_comment(p);
        break;
      case mode::bogus:
      case mode::kept_bogus:
        next = bogus(p, end);
        break;
      case mode::doctype:
        next = doctype(p, end);
        break;
      case mode::raw:
        next = raw(p, end, at_end);
        break;
      case mode::script:
        next = script(p, end, at_end);
        break;
      case mode::cdata:
        next = cdata(p, end, at_end);
        break;
      case mode::as_is:
        put(p, static_cast<std::size_t>(end - p));
        next = end;
        break;
    }
    if (next == nullptr) {
      return p;  // waits for more
    }
    p = next;
  }
  return end;
}

// A byte order mark: UTF-16 is not ASCII-compatible, so such a page passes
// as it is; a UTF-8 one is not text, and the browser drops it.
const char* page_stream::start(const char* p, const char* end,
                               bool at_end) noexcept {
  if (!at_end && end - p < 3) {
    return nullptr;
  }
  if (begins(p, end, "\xFF\xFE") || begins(p, end, "\xFE\xFF")) {
    mode_ = mode::as_is;
    return p;
  }
  mode_ = mode::data;
  if (begins(p, end, "\xEF\xBB\xBF")) {
    put(p, 3);
    return p + 3;
  }
  return p;
}

const char* page_stream::data(const char* p, const char* end,
                              bool at_end) noexcept {
  const char* const from = p;
  while (p < end && mode_ == mode::data) {
    if (*p == '<') {
      if (!at_end && static_cast<std::size_t>(end - p) < lookahead) {
        return p == from ? nullptr : p;
      }
      // The commonest markup: start and end tags.
      if (foreign_depth_ == 0 && end - p > 2 &&
          (is_alpha(p[1]) || (p[1] == '/' && is_alpha(p[2])))) {
        p = start_tag_at(p, end, p[1] == '/');
        continue;
      }
      const char* const after =
          foreign_depth_ > 0 ? foreign_markup(p, end) : markup(p, end);
      if (after != nullptr) {
        p = after;
        continue;
      }
      // The '<' is text.
    }
    p = text(p, end);
  }
  return p;
}

// Text from p, whose first byte may be a '<' that is text, up to the next
// '<' or whitespace run that markup may follow.
const char* page_stream::text(const char* p, const char* end) noexcept {
  if (foreign_depth_ > 0 || keep_depth_ > 0) {
    // SVG's and MathML's text, and pre's and listing's, as it is.
    const auto* lt = static_cast<const char*>(
        std::memchr(p + 1, '<', static_cast<std::size_t>(end - p - 1)));
    const char* const stop = lt == nullptr ? end : lt;
    put(p, static_cast<std::size_t>(stop - p));
    if (foreign_depth_ == 0) {
      in_head_ = false;
      after_block_ = false;
    }
    return stop;
  }
  if (is_space(*p)) {
    pending_ = true;
    while (p < end && is_space(*p)) {
      ++p;
    }
    return p;
  }
  // Text directly in a table goes before it, whitespace and all, next to
  // the text there: its whitespace stays.
  fostered_ = tables_ > 0 && !in_cell();
  if (fostered_) {
    after_block_ = false;
  }
  settle(false);
  in_head_ = false;
  after_block_ = false;
  put(*p);
  ++p;
  // From here on, each whitespace run between words is one space.
  while (p < end && status_ == stream_status::ok &&
         (out_.capacity() > 0 || make_batch())) {
    const std::size_t room = out_.capacity() - store_slack - out_.size();
    const char* const slice_end =
        p + std::min(static_cast<std::size_t>(end - p), room);
    char* const to = out_.data() + out_.size();
    const kept_text kept = kernel_.keep_text(p, slice_end, to);
    out_.set_size(out_.size() + static_cast<std::size_t>(kept.out - to));
    p = kept.stop;
    if (out_.size() >= batch_size && !flush()) {
      return end;
    }
    if (p != slice_end) {
      break;
    }
  }
  return p;
}

// The markup at a '<' outside SVG and MathML, with at least `lookahead`
// bytes or the rest of the page at hand; null when the '<' is text.
// Directly in a table a comment ends a run of text, which the parser moves
// out of the table only when it holds more than whitespace: whitespace
// alone before the comment stays in the table, where it is not shown, and
// must not join the text after it.
void page_stream::end_table_text() noexcept {
  if (tables_ > 0 && !in_cell()) {
    pending_ = pending_ && fostered_;
    fostered_ = false;
  }
}

const char* page_stream::markup(const char* p, const char* end) noexcept {
  if (end - p > 1 && is_alpha(p[1])) {
    return start_tag_at(p, end, false);
  }
  if (begins(p, end, "<!--")) {
    end_table_text();
    comment_state_ = comment_state::start;
    if (is_conditional(p, end)) {
      settle(false);
      put(p, 4);
      mode_ = mode::kept_comment;
    } else {
      mode_ = mode::comment;
    }
    return p + 4;
  }
  if (begins_folded(p, end, "<!doctype")) {
    // The doctype stays, its whitespace outside quotes made single spaces:
    // a quoted public or system identifier is compared as written.
    settle(false);
    mode_ = mode::doctype;
    doctype_quoted_by_ = 0;
    doctype_space_ = false;
    return p;
  }
  if (begins(p, end, "<![")) {
    // A bogus comment, but also the form of "<![if ...]>" and "<![endif]>"
    // that old browsers read: kept.
    settle(false);
    mode_ = mode::kept_bogus;
    return p;
  }
  const bool closing = begins(p, end, "</");
  if (begins(p, end, "<!") || begins(p, end, "<?") ||
      (closing && end - p > 2 && !is_alpha(p[2]))) {
    // Bogus comments ("<!x>", "<?x>", "</ x>") end at the first '>'; "</>"
    // is dropped by the parser.
    if (!begins(p, end, "</>")) {
      end_table_text();
    }
    mode_ = mode::bogus;
    return p;
  }
  const std::ptrdiff_t skip = closing ? 2 : 1;
  if (end - p <= skip || !is_alpha(p[skip])) {
    return nullptr;
  }
  return start_tag_at(p, end, closing);
}

// A tag whose '<' is at p: as a whole when it passes as it is, else a byte
// at a time.
const char* page_stream::start_tag_at(const char* p, const char* end,
                                      bool closing) noexcept {
  begin_tag(closing);
  const std::size_t skip = closing ? 2 : 1;
  plain_tag plain{0, 0};
  if (static_cast<std::size_t>(end - p) >= block_size) {
    // Most tags are a name and double-quoted values, one space apart,
    // which a plain walk finds; a kernel looks at the others.
    const char* const name_end =
        skip_to(p + skip, p + skip + max_name + 1, space_byte | ends_name);
    const char* const tag_end = plain_attributes(name_end, p + block_size);
    plain = tag_end != nullptr ? plain_tag{static_cast<unsigned>(tag_end - p),
                                           static_cast<unsigned>(name_end - p)}
                               : kernel_.plain_tag(p, end);
  }
  const std::size_t name_size = plain.name_end - skip;
  if (plain.length == 0 || name_size > max_name) {
    return p + skip;
  }
  // The block's bytes are all there: the whole name buffer at once.
  std::memcpy(name_, p + skip, sizeof name_);
  name_size_ = name_size;
  element_ = row_of(folded_key(name_, name_size_));
  decide_element();
  put_block(p, plain.length);
  end_tag(false);
  return p + plain.length;
}

// The markup at a '<' in SVG or MathML: comments and bogus comments stay,
// character data too.
const char* page_stream::foreign_markup(const char* p,
                                        const char* end) noexcept {
  if (begins(p, end, "<!--")) {
    comment_state_ = comment_state::start;
    put(p, 4);
    mode_ = mode::kept_comment;
    return p + 4;
  }
  if (begins(p, end, "<![CDATA[") && !left_) {
    // Character data, which in HTML would have been a bogus comment (in an
    // integration point it is still character data).
    put(p, 9);
    mode_ = mode::cdata;
    return p + 9;
  }
  const bool closing = begins(p, end, "</");
  if (begins(p, end, "<!") || begins(p, end, "<?") ||
      (closing && end - p > 2 && !is_alpha(p[2]))) {
    mode_ = mode::kept_bogus;
    return p;
  }
  if (end - p > 2 && (is_alpha(p[1]) || (closing && is_alpha(p[2])))) {
    return start_tag_at(p, end, closing);
  }
  return nullptr;
}

void page_stream::begin_tag(bool closing) noexcept {
  closing_ = closing;
  name_size_ = 0;
  element_ = -1;
  tag_state_ = tag_state::before_name;
  tag_space_ = false;
  mode_ = mode::tag_name;
}

// The tag's name, held while it may be one the conversion knows: what the
// tag does is known when it ends or is too long for any known one.
const char* page_stream::tag_name(const char* p, const char* end) noexcept {
  const char* const stop = skip_to(p, end, space_byte | ends_name);
  const std::size_t size = name_size_ + static_cast<std::size_t>(stop - p);
  if (size <= max_name) {
    std::memcpy(name_ + name_size_, p, static_cast<std::size_t>(stop - p));
  } else {
    if (name_size_ <= max_name) {
      // Too long for any known name: the tag begins.
      const std::size_t fits = max_name - name_size_;
      std::memcpy(name_ + name_size_, p, fits);
      name_size_ = max_name;
      element_ = -1;
      begin_element();
      p += fits;
    }
    put(p, static_cast<std::size_t>(stop - p));
  }
  name_size_ = size;
  if (stop < end) {
    end_name();
    mode_ = mode::tag;
  }
  return stop;
}

// A name that ends while held: the element it names, if known.
void page_stream::end_name() noexcept {
  if (name_size_ > max_name) {
    return;
  }
  element_ = row_of(folded_key(name_, name_size_));
  begin_element();
}

// Writes the beginning of the tag whose name is held: "<" or "</" and the
// name, which decide_element has weighed.
void page_stream::begin_element() noexcept {
  decide_element();
  const std::size_t start = closing_ ? 2 : 1;
  const std::size_t held = std::min(name_size_, max_name);
  if (out_.size() + start + sizeof name_ < limit_) {
    // The whole name buffer at once: the batch has room past its limit.
    char* const to = out_.data() + out_.size();
    to[0] = '<';
    to[1] = '/';
    std::memcpy(to + start, name_, sizeof name_);
    out_.set_size(out_.size() + start + held);
  } else {
    put(closing_ ? "</" : "<", start);
    put(name_, held);
  }
}

// What a start or end tag does to the whitespace before it, once its name
// is known.
void page_stream::decide_element() noexcept {
  const int e = element_;
  const std::uint16_t f = flags_of(e);
  if (foreign_depth_ == 0) {
    bool block = false;
    bool transparent = false;
    const bool table_tag = (f & table_part) != 0 || e == table;
    if (e == html || e == head || e == body_) {
      // Before the body, whitespace after these is at the body's start.
      // Once in the body, the parser ignores them or takes only their
      // attributes: the whitespace on their two sides is one run.
      block = in_head_;
      transparent = !in_head_;
    } else if (table_tag) {
      block = table_depth_ > 0 || (e == table && !closing_);
    } else if (e == br) {
      // A line break (also written "</br>"): whitespace on its two sides
      // ends one line or starts the next, where it is not shown.
      block = true;
    } else if (closing_) {
      block = (f & flag::block) != 0 && open_[open_row(e)] > 0;
    } else {
      block = (f & flag::block) != 0;
    }
    if (in_select_ && table_depth_ > 0 && table_tag) {
      // In a table, these end the select.
      in_select_ = false;
    }
    const bool fostered = tables_ > 0 && !in_cell() && !table_tag;
    if (fostered) {
      // Moved out of the table, before it, with the text around it.
      block = false;
    }
    if (formatting_ > 0 && e != br &&
        !(table_depth_ > 0 && (f & table_part) != 0)) {
      // An element the parser may make anew for whitespace would hold the
      // block that follows: the whitespace stays. (Whitespace directly in a
      // table makes none.)
      block = false;
    }
    if (in_select_ && e != select && e != input && e != keygen &&
        e != textarea) {
      // In a select the parser ignores all but its own tags.
      block = false;
    }
    if (in_head_) {
      // Until the body starts, no whitespace is shown.
      pending_ = false;
      in_head_ = closing_ ? e != body_ && e != html && e != br
                          : (f & head_element) != 0;
    }
    if (!transparent) {
      // Whitespace before a table may join text that the parser moves out
      // of the table, before it.
      settle(block && !fostered_ && (e != table || closing_));
      after_block_ = block;
      fostered_ = fostered;
    }
  }
}

// A tag after its name, by the tokenizer's attribute states. Each run of
// whitespace becomes one space, or goes where the states show that it
// changes nothing: before '>' unless a '/' comes before it, after '=',
// between a name and its '=', and before '/' unless an unquoted value ends
// there (where '/' would join the value).
const char* page_stream::tag(const char* p, const char* end) noexcept {
  tag_state& s = tag_state_;
  while (p < end) {
    if (s == tag_state::double_quoted || s == tag_state::single_quoted) {
      const char quote = s == tag_state::double_quoted ? '"' : '\'';
      const auto* found = static_cast<const char*>(
          std::memchr(p, quote, static_cast<std::size_t>(end - p)));
      const char* const stop = found == nullptr ? end : found + 1;
      put(p, static_cast<std::size_t>(stop - p));
      if (found != nullptr) {
        s = tag_state::after_quoted;
      }
      p = stop;
      continue;
    }
    if (!tag_space_ && (s == tag_state::name || s == tag_state::unquoted)) {
      // The bytes of an attribute's name or unquoted value that leave the
      // state as it is.
      const char* const stop =
          skip_to(p, end,
                  s == tag_state::name ? space_byte | ends_name | equals
                                       : space_byte | greater);
      put(p, static_cast<std::size_t>(stop - p));
      p = stop;
      if (p == end) {
        break;
      }
    }
    const char c = *p++;
    if (is_space(c)) {
      if (!tag_space_) {
        tag_space_ = true;
        space_after_ = s;
        s = s == tag_state::name || s == tag_state::after_name
                ? tag_state::after_name
            : s == tag_state::before_value ? tag_state::before_value
                                           : tag_state::before_name;
      }
      continue;
    }
    if (tag_space_) {
      tag_space_ = false;
      // "/ >" does not close the element itself, as "/>" does.
      const bool drop = s == tag_state::before_value ||
                        (c == '>' && space_after_ != tag_state::self_closing) ||
                        (c == '/' && space_after_ != tag_state::unquoted) ||
                        (c == '=' && s == tag_state::after_name);
      if (!drop) {
        put(' ');
      }
    }
    put(c);
    switch (s) {
      case tag_state::before_name:
      case tag_state::after_name:
      case tag_state::after_quoted:
      case tag_state::self_closing:
        if (c == '>') {
          end_tag(s == tag_state::self_closing);
          return p;
        }
        s = c == '/'                                 ? tag_state::self_closing
            : c == '=' && s == tag_state::after_name ? tag_state::before_value
                                                     : tag_state::name;
        break;
      case tag_state::name:
        if (c == '>') {
          end_tag(false);
          return p;
        }
        s = c == '/'   ? tag_state::self_closing
            : c == '=' ? tag_state::before_value
                       : tag_state::name;
        break;
      case tag_state::before_value:
        if (c == '>') {
          end_tag(false);
          return p;
        }
        s = c == '"'    ? tag_state::double_quoted
            : c == '\'' ? tag_state::single_quoted
                        : tag_state::unquoted;
        break;
      case tag_state::unquoted:
        if (c == '>') {
          end_tag(false);
          return p;
        }
        break;
      case tag_state::double_quoted:
      case tag_state::single_quoted:
        break;
    }
  }
  return p;
}

void page_stream::end_tag(bool self_closing) noexcept {
  mode_ = mode::data;
  if (foreign_depth_ == 0 &&
      quiet_rows[static_cast<std::size_t>(element_ + 1)]) {
    return;
  }
  if (foreign_depth_ > 0) {
    foreign_end_tag(self_closing);
    return;
  }
  if (count() && !closing_) {
    if ((element_ == svg || element_ == math) && !self_closing && !in_select_) {
      // (A select's content is HTML: the parser ignores these tags there.)
      foreign_depth_ = 1;
      outer_ = element_;
      left_ = false;
      foreign_opened_ = 0;
      integration_points_ = 0;
      html_in_point_ = 0;
    } else {
      body();
    }
  }
}

// Keeps the counts of open elements that decide whether an end tag is a
// block's (an end tag with nothing open to close is ignored). False when,
// past them, the rest of the page passes as it is.
bool page_stream::count() noexcept {
  const int e = element_;
  if (e == table) {
    table_depth_ =
        closing_ ? table_depth_ - (table_depth_ > 0 ? 1 : 0) : table_depth_ + 1;
  } else if (has(e, block) && !has(e, void_element)) {
    // A heading's start tag closes a heading just opened: counting headings
    // as one at most keeps the whitespace before an end tag that may be
    // ignored.
    std::uint64_t& open = open_[open_row(e)];
    open = closing_          ? open - (open > 0 ? 1 : 0)
           : has(e, heading) ? 1
                             : open + 1;
  }
  if (e == pre || e == listing) {
    keep_depth_ = open_[pre] + open_[listing];
    keeper_opened_at_ = closing_ ? none : written();
  }
  if (e == table) {
    if (!closing_) {
      if (tables_ == max_tables) {
        pass_rest();
        return false;
      }
      cells_[tables_ / 64] &= ~(std::uint64_t{1} << (tables_ % 64));
      ++tables_;
    } else if (tables_ > 0) {
      --tables_;
    }
  } else if (has(e, table_part) && tables_ > 0) {
    const std::size_t top = tables_ - 1;
    const std::uint64_t bit = std::uint64_t{1} << (top % 64);
    cells_[top / 64] = !closing_ && has(e, cell) ? cells_[top / 64] | bit
                                                 : cells_[top / 64] & ~bit;
  }
  if (has(e, formatting)) {
    formatting_ =
        closing_ ? formatting_ - (formatting_ > 0 ? 1 : 0) : formatting_ + 1;
  } else if (e == select) {
    in_select_ = !closing_;
  } else if (!closing_ && (e == input || e == keygen || e == textarea)) {
    in_select_ = false;
  }
  return true;
}

// The content of an element whose start tag was just written, when the
// parser reads it otherwise than as markup: passed on byte for byte.
void page_stream::body() noexcept {
  const int e = element_;
  if (e == script_) {
    mode_ = mode::script;
    script_state_ = script_state::data;
  } else if (has(e, raw_text)) {
    mode_ = mode::raw;
    raw_element_ = e;
  } else if (e == plaintext) {
    mode_ = mode::as_is;
  }
}

// SVG's and MathML's tags: which end the outermost element, and which open
// or close the elements that make HTML of what follows.
void page_stream::foreign_end_tag(bool self_closing) noexcept {
  if (!count()) {
    return;
  }
  const int e = element_;
  const bool reads_html = left_ || integration_points_ > 0;
  if (!closing_ && !self_closing && (e == svg || e == math)) {
    // Foreign content starts again.
    left_ = false;
  }
  if (e == outer_) {
    if (!closing_ || integration_points_ == 0) {
      foreign_depth_ = closing_       ? foreign_depth_ - 1
                       : self_closing ? foreign_depth_
                                      : foreign_depth_ + 1;
    }
  } else if (closing_) {
    // An end tag with nothing open to close is ignored.
    for (std::size_t k = foreign_opened_; k-- > 0;) {
      if (foreign_open_[k] == e) {
        if (html_in_point_ > 0) {
          for (std::size_t j = k; j < foreign_opened_; ++j) {
            if (has(foreign_open_[j], integration_point)) {
              // Which of the elements the tag closes is the parser's to
              // say: past it the tree is not followed.
              pass_rest();
              return;
            }
          }
        }
        for (std::size_t j = k; j < foreign_opened_; ++j) {
          integration_points_ -=
              has(foreign_open_[j], integration_point) ? 1 : 0;
        }
        foreign_opened_ = k;
        break;
      }
    }
  } else if (e != svg && e != math) {
    if (!left_ && integration_points_ > 0 && !self_closing &&
        !has(e, void_element)) {
      // HTML elements in an integration point, which its end tag may or may
      // not close.
      ++html_in_point_;
    }
    if (reads_html || (e != script_ && e != style && e != title)) {
      body();
    }
    left_ = left_ || (!reads_html && has(e, ends_foreign));
    if (!reads_html && !self_closing &&
        (has(e, integration_point) || e == script_ || e == style)) {
      if (foreign_opened_ == max_foreign_open) {
        pass_rest();
        return;
      }
      foreign_open_[foreign_opened_++] = static_cast<std::uint8_t>(e);
      integration_points_ += has(e, integration_point) ? 1 : 0;
    }
  }
  if (foreign_depth_ == 0) {
    in_head_ = false;
    after_block_ = false;
  }
}

// A comment, by the tokenizer's comment states: "<!-->" and "<!--->" are
// whole comments, and "-->" or "--!>" ends one.
const char* page_stream::comment(const char* p, const char* end) noexcept {
  const bool kept = mode_ == mode::kept_comment;
  const char* const from = p;
  comment_state& s = comment_state_;
  bool closed = false;
  while (p < end && !closed) {
    if (s == comment_state::text) {
      const auto* dash = static_cast<const char*>(
          std::memchr(p, '-', static_cast<std::size_t>(end - p)));
      if (dash == nullptr) {
        p = end;
        break;
      }
      p = dash;
    }
    const char c = *p++;
    switch (s) {
      case comment_state::start:
      case comment_state::start_dash:
        closed = c == '>';
        s = c != '-'                    ? comment_state::text
            : s == comment_state::start ? comment_state::start_dash
                                        : comment_state::end;
        break;
      case comment_state::text:
        s = comment_state::end_dash;  // at a '-'
        break;
      case comment_state::end_dash:
        s = c == '-' ? comment_state::end : comment_state::text;
        break;
      case comment_state::end:
        closed = c == '>';
        s = c == '!'   ? comment_state::end_bang
            : c == '-' ? comment_state::end
                       : comment_state::text;
        break;
      case comment_state::end_bang:
        closed = c == '>';
        s = c == '-' ? comment_state::end_dash : comment_state::text;
        break;
    }
  }
  if (kept) {
    put(from, static_cast<std::size_t>(p - from));
  }
  if (closed) {
    mode_ = kept ? mode::data : mode::after_comment;
  }
  return p;
}

// After a removed comment: a comment node shows nothing, and whitespace on
// its two sides joins into one run. Where the node matters, the shortest
// comment stands in for it: first in a pre or listing with a line feed
// after it, which the parser drops only when it comes first, and in them
// between a carriage return and a line feed, which would make one line
// break.
const char* page_stream::after_comment(const char* p) noexcept {
  const bool line_feed = *p == '\n';
  if ((written() == keeper_opened_at_ && (line_feed || *p == '\r')) ||
      (keep_depth_ > 0 && line_feed && written() > 0 && last() == '\r')) {
    put("<!-->", 5);
  }
  mode_ = mode::data;
  return p;
}

// A bogus comment, up to its first '>': removed, or kept as it is.
const char* page_stream::bogus(const char* p, const char* end) noexcept {
  const auto* gt = static_cast<const char*>(
      std::memchr(p, '>', static_cast<std::size_t>(end - p)));
  const char* const stop = gt == nullptr ? end : gt + 1;
  const bool kept = mode_ == mode::kept_bogus;
  if (kept) {
    put(p, static_cast<std::size_t>(stop - p));
  }
  if (gt != nullptr) {
    mode_ = kept ? mode::data : mode::after_comment;
  }
  return stop;
}

// The doctype, up to its first '>', its whitespace outside quotes made
// single spaces and none before the '>'.
const char* page_stream::doctype(const char* p, const char* end) noexcept {
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '>') {
      doctype_space_ = false;
      put(c);
      mode_ = mode::data;
      return p + 1;
    }
    if (doctype_quoted_by_ == 0 && is_space(c)) {
      doctype_space_ = true;
      continue;
    }
    if (doctype_space_) {
      put(' ');
      doctype_space_ = false;
    }
    if (c == doctype_quoted_by_) {
      doctype_quoted_by_ = 0;
    } else if (doctype_quoted_by_ == 0 && (c == '"' || c == '\'')) {
      doctype_quoted_by_ = c;
    }
    put(c);
  }
  return p;
}

// Raw text and escapable raw text: nothing in it is a tag or comment, up to
// its element's end tag.
const char* page_stream::raw(const char* p, const char* end,
                             bool at_end) noexcept {
  const char* const from = p;
  while (p < end) {
    const auto* lt = static_cast<const char*>(
        std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    const char* const stop = lt == nullptr ? end : lt;
    put(p, static_cast<std::size_t>(stop - p));
    p = stop;
    if (p == end) {
      break;
    }
    if (!at_end && static_cast<std::size_t>(end - p) < lookahead) {
      return p == from ? nullptr : p;
    }
    if (ends_with_tag(p, end, raw_element_)) {
      mode_ = mode::data;
      return p;
    }
    put('<');
    ++p;
  }
  return p;
}

// A script's text, by the tokenizer's script data states: a "<!--" starts
// escaped text, in which "<script" followed by whitespace, '/' or '>'
// starts double-escaped text, in which "</script" does not end the script
// but returns to escaped text; "-->" leaves either.
const char* page_stream::script(const char* p, const char* end,
                                bool at_end) noexcept {
  const char* const from = p;
  script_state& s = script_state_;
  while (p < end) {
    const char* stop = end;
    for (const char* q = p; q < end; ++q) {
      if (*q == '<' || (*q == '-' && s != script_state::data)) {
        stop = q;
        break;
      }
    }
    put(p, static_cast<std::size_t>(stop - p));
    p = stop;
    if (p == end) {
      break;
    }
    if (!at_end && static_cast<std::size_t>(end - p) < lookahead) {
      return p == from ? nullptr : p;
    }
    std::size_t step = 1;
    if (*p == '<') {
      const bool end_tag = ends_with_tag(p, end, script_);
      if (s != script_state::double_escaped && end_tag) {
        mode_ = mode::data;
        return p;
      }
      const bool opens = begins_folded(p, end, "<script") && end - p > 7 &&
                         (is_space(p[7]) || p[7] == '/' || p[7] == '>');
      if (s == script_state::data && begins(p, end, "<!--")) {
        // "<!--" and "<!-->" share their dashes: the "-->" may follow at
        // once.
        s = script_state::escaped;
        step = 2;
      } else if (s == script_state::escaped && opens) {
        s = script_state::double_escaped;
        step = 7;
      } else if (s == script_state::double_escaped && end_tag) {
        s = script_state::escaped;
        step = 8;
      }
    } else if (begins(p, end, "-->")) {
      s = script_state::data;
      step = 3;
    }
    put(p, step);
    p += step;
  }
  return p;
}

// SVG's and MathML's character data, up to "]]>".
const char* page_stream::cdata(const char* p, const char* end,
                               bool at_end) noexcept {
  const char* const from = p;
  while (p < end) {
    const auto* bracket = static_cast<const char*>(
        std::memchr(p, ']', static_cast<std::size_t>(end - p)));
    const char* const stop = bracket == nullptr ? end : bracket;
    put(p, static_cast<std::size_t>(stop - p));
    p = stop;
    if (p == end) {
      break;
    }
    if (!at_end && static_cast<std::size_t>(end - p) < lookahead) {
      return p == from ? nullptr : p;
    }
    if (begins(p, end, "]]>")) {
      put(p, 3);
      mode_ = mode::data;
      return p + 3;
    }
    put(']');
    ++p;
  }
  return p;
}

}  // namespace vorlamint
