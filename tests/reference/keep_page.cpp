#include "reference/keep_page.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vorlamint {
namespace {

constexpr std::size_t none = std::string_view::npos;

// How many tables and foreign elements (SVG's scripts, styles and
// integration points) may be open at once: past either, the rest of the
// page passes as it is.
constexpr std::size_t max_tables = 1024;
constexpr std::size_t max_foreign_open = 256;

// The parser's whitespace: no vertical tab, and a carriage return counts
// (it becomes a line feed before tokenizing).
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_alpha(char c) {
  const char folded = static_cast<char>(c | 0x20);
  return folded >= 'a' && folded <= 'z';
}

char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

// Whether `text` at `at` begins with `word` (given in lower case), in any case.
bool begins_folded(std::string_view text, std::size_t at,
                   std::string_view word) {
  if (text.size() - at < word.size()) {
    return false;
  }
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (to_lower(text[at + k]) != word[k]) {
      return false;
    }
  }
  return true;
}

bool is_one_of(std::string_view name,
               std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that a browser's default style sheet makes block-level (or table
// parts): whitespace next to their tags is at the start or end of a line, or
// between boxes, where it is never shown. Elements hidden by default (head's
// elements, template, dialog) are not here: whitespace on both sides of a
// hidden element still joins into one visible space. Nor are summary (its
// marker is inside, before the text) and option. Nor are li and p: style
// sheets often make them inline (list items in navigation bars, a note's
// title and its first paragraph), and then the whitespace between them shows.
bool is_block(std::string_view name) {
  return is_one_of(
      name, {"address", "article",   "aside",      "blockquote", "center",
             "dd",      "details",   "dir",        "div",        "dl",
             "dt",      "fieldset",  "figcaption", "figure",     "footer",
             "form",    "h1",        "h2",         "h3",         "h4",
             "h5",      "h6",        "header",     "hgroup",     "hr",
             "legend",  "listing",   "main",       "menu",       "nav",
             "ol",      "plaintext", "pre",        "search",     "section",
             "table",   "ul",        "xmp"});
}

// Table parts: blocks inside a table, but tags the parser ignores outside one.
bool is_table_part(std::string_view name) {
  return is_one_of(name, {"caption", "colgroup", "col", "thead", "tbody",
                          "tfoot", "tr", "td", "th"});
}

// Start tags the parser puts in the head: before any other start tag or text,
// all whitespace is either dropped by the parser or inside head.
bool is_head_element(std::string_view name) {
  return is_one_of(
      name, {"html", "head", "base", "basefont", "bgsound", "link", "meta",
             "noframes", "script", "style", "title", "noscript"});
}

// Start tags that end foreign content: the parser reads HTML after them.
bool ends_foreign(std::string_view name) {
  return is_one_of(
      name,
      {"b",    "big",    "blockquote", "body", "br",      "center", "code",
       "dd",   "div",    "dl",         "dt",   "em",      "embed",  "font",
       "h1",   "h2",     "h3",         "h4",   "h5",      "h6",     "head",
       "hr",   "i",      "img",        "li",   "listing", "menu",   "meta",
       "nobr", "ol",     "p",          "pre",  "ruby",    "s",      "small",
       "span", "strong", "strike",     "sub",  "sup",     "table",  "tt",
       "u",    "ul",     "var"});
}

// SVG's and MathML's integration points, whose content is HTML.
bool is_integration_point(std::string_view name) {
  return is_one_of(name, {"foreignobject", "desc", "title", "mi", "mo", "mn",
                          "ms", "mtext", "annotation-xml"});
}

// The name under which an element is counted open: any heading's end tag
// closes any heading.
std::string open_name(const std::string& name) {
  return is_one_of(name, {"h1", "h2", "h3", "h4", "h5", "h6"}) ? "h1" : name;
}

// Elements the parser makes anew, in the next text (whitespace too), when a
// misnested end tag has closed them.
bool is_formatting(std::string_view name) {
  return is_one_of(name, {"a", "b", "big", "code", "em", "font", "i", "nobr",
                          "s", "small", "strike", "strong", "tt", "u"});
}

bool is_void(std::string_view name) {
  return is_one_of(name, {"area", "base", "br", "col", "embed", "hr", "img",
                          "input", "link", "meta", "source", "track", "wbr"});
}

// Where the text of a raw-text or escapable raw-text element ends: at "</"
// and its name, in any case, followed by whitespace, "/" or ">". Returns the
// position of that "<", or the end of the page.
std::size_t raw_text_end(std::string_view page, std::size_t from,
                         std::string_view name) {
  for (std::size_t at = page.find("</", from); at != none;
       at = page.find("</", at + 1)) {
    const std::size_t after = at + 2 + name.size();
    if (begins_folded(page, at + 2, name) && after < page.size() &&
        (is_space(page[after]) || page[after] == '/' || page[after] == '>')) {
      return at;
    }
  }
  return page.size();
}

// Where a script's text ends, by the tokenizer's script data states: a
// "<!--" starts escaped text, in which "<script" followed by whitespace, "/"
// or ">" starts double-escaped text, in which "</script" does not end the
// script but returns to escaped text; "-->" leaves either. Returns the
// position of the "<" of the end tag, or the end of the page.
std::size_t script_end(std::string_view page, std::size_t from) {
  enum class state { data, escaped, double_escaped };
  state s = state::data;
  const auto ends_word = [&](std::size_t at) {
    return at < page.size() &&
           (is_space(page[at]) || page[at] == '/' || page[at] == '>');
  };
  for (std::size_t at = from; at < page.size(); ++at) {
    if (page[at] == '<') {
      if (s != state::double_escaped && begins_folded(page, at, "</script") &&
          ends_word(at + 8)) {
        return at;
      }
      if (s == state::data && page.substr(at).starts_with("<!--")) {
        s = state::escaped;
        // "<!--" and "<!-->" share their dashes: the "-->" may follow at once.
        at += 1;
      } else if (s == state::escaped && begins_folded(page, at, "<script") &&
                 ends_word(at + 7)) {
        s = state::double_escaped;
        at += 6;
      } else if (s == state::double_escaped &&
                 begins_folded(page, at, "</script") && ends_word(at + 8)) {
        s = state::escaped;
        at += 7;
      }
    } else if (s != state::data && page.substr(at).starts_with("-->")) {
      s = state::data;
      at += 2;
    }
  }
  return page.size();
}

// Where a comment whose "<!--" ends before `from` ends, by the tokenizer's
// comment states: "<!-->" and "<!--->" are whole comments, and "-->" or
// "--!>" ends one. Returns the position after it, or none when the page ends
// first.
std::size_t comment_end(std::string_view page, std::size_t from) {
  enum class state { start, start_dash, text, end_dash, end, end_bang };
  state s = state::start;
  for (std::size_t at = from; at < page.size(); ++at) {
    const char c = page[at];
    switch (s) {
      case state::start:
      case state::start_dash:
        if (c == '>') {
          return at + 1;
        }
        s = c != '-'            ? state::text
            : s == state::start ? state::start_dash
                                : state::end;
        break;
      case state::text:
        if (c == '-') {
          s = state::end_dash;
        }
        break;
      case state::end_dash:
        s = c == '-' ? state::end : state::text;
        break;
      case state::end:
        if (c == '>') {
          return at + 1;
        }
        s = c == '!' ? state::end_bang : c == '-' ? state::end : state::text;
        break;
      case state::end_bang:
        if (c == '>') {
          return at + 1;
        }
        s = c == '-' ? state::end_dash : state::text;
        break;
    }
  }
  return none;
}

// Conditional comments are read by old browsers as markup, so they stay
// whole: "<!--[if ...]>...<![endif]-->" and "<!--<![endif]-->".
bool is_conditional(std::string_view comment) {
  return comment.starts_with("<!--[if") || comment.starts_with("<!--<![endif]");
}

struct tag {
  std::size_t end = none;  // after its ">"; none when the page ends first
  bool closing = false;
  bool self_closing = false;
  std::string name;  // in lower case
  std::string text;  // as written out
};

// Reads the tag whose "<" is at `at` (a start tag, or an end tag whose
// attributes the parser ignores), following the tokenizer's attribute
// states. Each run of whitespace becomes one space, or goes where the states
// show that it changes nothing: before ">" unless a "/" comes before it,
// after "=", between a name and its "=", and before "/" unless an unquoted
// value ends there (where "/" would join the value).
tag read_tag(std::string_view page, std::size_t at) {
  enum class state {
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
  tag t;
  t.closing = page[at + 1] == '/';
  std::size_t i = at + (t.closing ? 2 : 1);
  const std::size_t name_end =
      std::min(page.find_first_of(" \t\n\f\r/>", i), page.size());
  for (; i < name_end; ++i) {
    t.name += to_lower(page[i]);
  }
  t.text = page.substr(at, name_end - at);
  state s = state::before_name;
  while (i < page.size()) {
    const char c = page[i];
    if (is_space(c) && s != state::double_quoted && s != state::single_quoted) {
      std::size_t next = i;
      while (next < page.size() && is_space(page[next])) {
        ++next;
      }
      if (next == page.size()) {
        // Whitespace still ends the name: "</script " at the end is no
        // text, as "</script" would be.
        t.text += ' ';
        return t;
      }
      const state was = s;
      s = s == state::name || s == state::after_name ? state::after_name
          : s == state::before_value                 ? state::before_value
                                                     : state::before_name;
      const char after = page[next];
      // "/ >" does not close the element itself, as "/>" does.
      const bool drop = s == state::before_value ||
                        (after == '>' && was != state::self_closing) ||
                        (after == '/' && was != state::unquoted) ||
                        (after == '=' && s == state::after_name);
      if (!drop) {
        t.text += ' ';
      }
      i = next;
      continue;
    }
    t.text += c;
    ++i;
    switch (s) {
      case state::before_name:
      case state::after_name:
      case state::after_quoted:
      case state::self_closing:
        if (c == '>') {
          t.self_closing = s == state::self_closing;
          t.end = i;
          return t;
        }
        s = c == '/'                             ? state::self_closing
            : c == '=' && s == state::after_name ? state::before_value
                                                 : state::name;
        break;
      case state::name:
        if (c == '>') {
          t.end = i;
          return t;
        }
        s = c == '/'   ? state::self_closing
            : c == '=' ? state::before_value
                       : state::name;
        break;
      case state::before_value:
        if (c == '>') {
          t.end = i;
          return t;
        }
        s = c == '"'    ? state::double_quoted
            : c == '\'' ? state::single_quoted
                        : state::unquoted;
        break;
      case state::double_quoted:
        if (c == '"') {
          s = state::after_quoted;
        }
        break;
      case state::single_quoted:
        if (c == '\'') {
          s = state::after_quoted;
        }
        break;
      case state::unquoted:
        if (c == '>') {
          t.end = i;
          return t;
        }
        break;
    }
  }
  return t;
}

class keeper {
 public:
  explicit keeper(std::string_view page) : page_(page) {
    out_.reserve(page.size());
  }

  std::string run() {
    // A UTF-8 byte order mark is not text: the browser drops it.
    if (page_.starts_with("\xEF\xBB\xBF")) {
      out_ = page_.substr(0, 3);
      at_ = 3;
    }
    while (at_ < page_.size()) {
      if (page_[at_] == '<' && markup()) {
        continue;
      }
      const char c = page_[at_++];
      if (keep_depth_ > 0) {
        // pre and listing show their whitespace as it is.
        out_ += c;
        in_head_ = false;
        after_block_ = false;
      } else if (is_space(c)) {
        pending_ = true;
      } else {
        // Text directly in a table goes before it, whitespace and all, next
        // to the text there: its whitespace stays.
        fostered_ = !cells_.empty() && !cells_.back();
        if (fostered_) {
          after_block_ = false;
        }
        settle(false);
        out_ += c;
        in_head_ = false;
        after_block_ = false;
      }
    }
    // Trailing whitespace ends the body's last line, where it is not shown.
    settle(true);
    return std::move(out_);
  }

 private:
  // Writes the whitespace run seen before the token about to be written, as
  // one space, unless it is not shown: in the head (or before it, where the
  // parser drops it), or next to a block's tag, where it starts or ends a
  // line.
  void settle(bool next_is_block) {
    if (pending_ && !in_head_ && !after_block_ && !next_is_block) {
      out_ += ' ';
    }
    pending_ = false;
  }

  void copy(std::size_t end) {
    out_.append(page_.substr(at_, end - at_));
    at_ = end;
  }

  // Removes the comment from at_ to `end`: a comment node shows nothing, and
  // whitespace on its two sides joins into one run. Where the node matters,
  // the shortest comment stands in for it: first in a pre or listing with a
  // line feed after it, which the parser drops only when it comes first, and
  // in them between a carriage return and a line feed, which would make one
  // line break.
  void drop_comment(std::size_t end) {
    const bool line_feed = end < page_.size() && page_[end] == '\n';
    if ((out_.size() == keeper_opened_at_ &&
         (line_feed || (end < page_.size() && page_[end] == '\r'))) ||
        (keep_depth_ > 0 && line_feed && out_.ends_with('\r'))) {
      out_ += "<!-->";
    }
    at_ = end;
  }

  // Directly in a table a comment ends a run of text, which the parser moves
  // out of the table only when it holds more than whitespace: whitespace
  // alone before the comment stays in the table, where it is not shown, and
  // must not join the text after it.
  void end_table_text() {
    if (!cells_.empty() && !cells_.back()) {
      pending_ = pending_ && fostered_;
      fostered_ = false;
    }
  }

  // Handles the markup at a "<"; false when the "<" is text.
  bool markup() {
    const std::string_view rest = page_.substr(at_);
    if (rest.starts_with("<!--")) {
      end_table_text();
      // A comment the page does not close runs to its end.
      std::size_t end = comment_end(page_, at_ + 4);
      end = end == none ? page_.size() : end;
      if (is_conditional(rest)) {
        settle(false);
        copy(end);
      } else {
        drop_comment(end);
      }
      return true;
    }
    if (begins_folded(page_, at_, "<!doctype")) {
      settle(false);
      doctype();
      return true;
    }
    const std::size_t gt = std::min(page_.find('>', at_), page_.size() - 1) + 1;
    if (rest.starts_with("<![")) {
      // A bogus comment, but also the form of "<![if ...]>" and "<![endif]>"
      // that old browsers read: kept.
      settle(false);
      copy(gt);
      return true;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?") ||
        (rest.starts_with("</") && rest.size() > 2 && !is_alpha(rest[2]))) {
      // Bogus comments ("<!x>", "<?x>", "</ x>") end at the first ">";
      // "</>" is dropped by the parser.
      if (!rest.starts_with("</>")) {
        end_table_text();
      }
      drop_comment(gt);
      return true;
    }
    const bool closing = rest.starts_with("</");
    if (rest.size() <= (closing ? 2U : 1U) ||
        !is_alpha(rest[closing ? 2 : 1])) {
      return false;
    }
    element(read_tag(page_, at_));
    return true;
  }

  // The doctype stays, its whitespace outside quotes made single spaces: a
  // quoted public or system identifier is compared as written to choose the
  // page's mode.
  void doctype() {
    const std::size_t end = std::min(page_.find('>', at_), page_.size());
    char quote = 0;
    while (at_ < end) {
      const char c = page_[at_];
      if (quote == 0 && is_space(c)) {
        std::size_t next = at_;
        while (next < end && is_space(page_[next])) {
          ++next;
        }
        if (next < end) {
          out_ += ' ';
        }
        at_ = next;
        continue;
      }
      if (c == quote) {
        quote = 0;
      } else if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      }
      out_ += c;
      ++at_;
    }
    copy(std::min(end + 1, page_.size()));
  }

  void element(const tag& t) {
    // A tag the page does not close is dropped by the parser: it shows
    // nothing, whatever its whitespace.
    at_ = t.end == none ? page_.size() : t.end;
    const std::string& name = t.name;
    bool block = false;
    bool transparent = false;
    if (is_one_of(name, {"html", "head", "body"})) {
      // Before the body, whitespace after these is at the body's start. Once
      // in the body, the parser ignores them or takes only their attributes:
      // the whitespace on their two sides is one run.
      block = in_head_;
      transparent = !in_head_;
    } else if (is_table_part(name) || name == "table") {
      block = table_depth_ > 0 || (name == "table" && !t.closing);
    } else if (name == "br") {
      // A line break (also written "</br>"): whitespace on its two sides
      // ends one line or starts the next, where it is not shown.
      block = true;
    } else if (t.closing) {
      block = is_block(name) && open_[open_name(name)] > 0;
    } else {
      block = is_block(name);
    }
    if (in_select_ && table_depth_ > 0 &&
        (is_table_part(name) || name == "table")) {
      // In a table, these end the select.
      in_select_ = false;
    }
    const bool fostered = !cells_.empty() && !cells_.back() &&
                          !is_table_part(name) && name != "table";
    if (fostered) {
      // Moved out of the table, before it, with the text around it.
      block = false;
    }
    if (formatting_ > 0 && name != "br" &&
        !(table_depth_ > 0 && is_table_part(name))) {
      // An element the parser may make anew for whitespace would hold the
      // block that follows: the whitespace stays. (Whitespace directly in a
      // table makes none.)
      block = false;
    }
    if (in_select_ &&
        !is_one_of(name, {"select", "input", "keygen", "textarea"})) {
      // In a select the parser ignores all but its own tags.
      block = false;
    }
    if (in_head_) {
      // Until the body starts, no whitespace is shown.
      pending_ = false;
      in_head_ = t.closing ? !is_one_of(name, {"body", "html", "br"})
                           : is_head_element(name);
    }
    if (!transparent) {
      // Whitespace before a table may join text that the parser moves out of
      // the table, before it.
      settle(block && !fostered_ && (name != "table" || t.closing));
      after_block_ = block;
      fostered_ = fostered;
    }
    out_ += t.text;
    count(t);
    if (!t.closing) {
      body(t);
    }
  }

  // Keeps the counts of open elements that decide whether an end tag is a
  // block's (an end tag with nothing open to close is ignored).
  void count(const tag& t) {
    const std::string& name = t.name;
    if (name == "table") {
      table_depth_ =
          t.closing ? std::max(table_depth_ - 1, 0) : table_depth_ + 1;
    } else if (is_block(name) && !is_void(name)) {
      // A heading's start tag closes a heading just opened: counting headings
      // as one at most keeps the whitespace before an end tag that may be
      // ignored.
      int& open = open_[open_name(name)];
      open = t.closing                 ? std::max(open - 1, 0)
             : open_name(name) == "h1" ? 1
                                       : open + 1;
    }
    if (name == "pre" || name == "listing") {
      keep_depth_ = open_["pre"] + open_["listing"];
      keeper_opened_at_ = t.closing ? none : out_.size();
    }
    if (name == "table") {
      if (!t.closing) {
        if (cells_.size() == max_tables) {
          pass_rest();
          return;
        }
        cells_.push_back(false);
      } else if (!cells_.empty()) {
        cells_.pop_back();
      }
    } else if (is_table_part(name) && !cells_.empty()) {
      cells_.back() = !t.closing && is_one_of(name, {"td", "th", "caption"});
    }
    if (is_formatting(name)) {
      formatting_ = t.closing ? std::max(formatting_ - 1, 0) : formatting_ + 1;
    } else if (name == "select") {
      in_select_ = !t.closing;
    } else if (!t.closing && is_one_of(name, {"input", "keygen", "textarea"})) {
      in_select_ = false;
    }
  }

  // The content of an element whose start tag was just written, when the
  // parser reads it otherwise than as markup: passed on byte for byte.
  void body(const tag& t) {
    const std::string& name = t.name;
    if (name == "script") {
      copy(script_end(page_, at_));
    } else if (is_one_of(name, {"style", "xmp", "iframe", "noembed", "noframes",
                                "noscript", "title", "textarea"})) {
      // Raw text, and escapable raw text: nothing in it is a tag or comment.
      copy(raw_text_end(page_, at_, name));
    } else if (name == "plaintext") {
      copy(page_.size());
    } else if ((name == "svg" || name == "math") && !t.self_closing &&
               !in_select_) {
      // (A select's content is HTML: the parser ignores these tags there.)
      foreign(name);
    }
  }

  // SVG and MathML up to their end tag: their tags as any other, their text
  // and comments as they are. (Their text's whitespace would mostly collapse
  // as SVG's and MathML's own style shows it, but a pre, xml:space or HTML's
  // whitespace-keeping elements in an integration point keep it, which only
  // the end of the element would tell.) The content of an element that
  // would be raw text in HTML passes as it is too.
  void foreign(std::string_view outer) {
    int depth = 1;
    // Where HTML is read (after a tag that ends foreign content, in an
    // integration point): SVG's script, style and title are not raw text,
    // HTML's are; and an end tag of `outer` in an integration point is
    // ignored.
    bool left = false;
    int html_in_point = 0;
    std::vector<std::string> open;  // SVG's scripts, styles and integration
                                    // points, as the parser opened them
    const auto any_open = [&](bool (*which)(std::string_view)) {
      return std::any_of(open.begin(), open.end(),
                         [&](const std::string& name) { return which(name); });
    };
    while (at_ < page_.size() && depth > 0) {
      const std::string_view rest = page_.substr(at_);
      if (rest.starts_with("<!--")) {
        const std::size_t end = comment_end(page_, at_ + 4);
        copy(end == none ? page_.size() : end);
      } else if (rest.starts_with("<![CDATA[") && !left) {
        // Character data, which in HTML would have been a bogus comment (in
        // an integration point it is still character data).
        const std::size_t end = page_.find("]]>", at_ + 9);
        copy(end == none ? page_.size() : end + 3);
      } else if (rest.starts_with("<!") || rest.starts_with("<?") ||
                 (rest.starts_with("</") && rest.size() > 2 &&
                  !is_alpha(rest[2]))) {
        copy(std::min(page_.find('>', at_), page_.size() - 1) + 1);
      } else if (rest.size() > 2 && rest[0] == '<' &&
                 (is_alpha(rest[1]) || (rest[1] == '/' && is_alpha(rest[2])))) {
        const tag t = read_tag(page_, at_);
        out_ += t.text;
        if (t.end == none) {
          at_ = page_.size();
          break;
        }
        at_ = t.end;
        count(t);
        const bool html = left || any_open(is_integration_point);
        if (!t.closing && !t.self_closing &&
            (t.name == "svg" || t.name == "math")) {
          // Foreign content starts again.
          left = false;
        }
        if (t.name == outer) {
          if (!t.closing || !any_open(is_integration_point)) {
            depth += t.closing ? -1 : t.self_closing ? 0 : 1;
          }
        } else if (t.closing) {
          // An end tag with nothing open to close is ignored.
          const auto match = std::find(open.rbegin(), open.rend(), t.name);
          if (match != open.rend()) {
            const auto closed = std::prev(match.base());
            if (html_in_point > 0 &&
                std::any_of(closed, open.end(), is_integration_point)) {
              // Which of the elements the tag closes is the parser's to
              // say: past it the tree is not followed.
              pass_rest();
              return;
            }
            open.erase(closed, open.end());
          }
        } else if (t.name != "svg" && t.name != "math") {
          if (!left && any_open(is_integration_point) && !t.self_closing &&
              !is_void(t.name)) {
            // HTML elements in an integration point, which its end tag may
            // or may not close.
            ++html_in_point;
          }
          if (html || !is_one_of(t.name, {"script", "style", "title"})) {
            body(t);
          }
          left = left || (!html && ends_foreign(t.name));
          if (!html && !t.self_closing &&
              (is_integration_point(t.name) ||
               is_one_of(t.name, {"script", "style"}))) {
            if (open.size() == max_foreign_open) {
              pass_rest();
              return;
            }
            open.push_back(t.name);
          }
        }
      } else {
        copy(at_ + 1);
      }
    }
    in_head_ = false;
    after_block_ = false;
  }

  // Beyond what the counts follow, the rest of the page passes as it is.
  void pass_rest() {
    if (pending_) {
      out_ += ' ';
      pending_ = false;
    }
    copy(page_.size());
  }

  std::string_view page_;
  std::string out_;
  std::size_t at_ = 0;
  bool in_head_ = true;       // before the body: no whitespace is shown
  bool pending_ = false;      // a whitespace run read and not yet written
  bool after_block_ = false;  // the last thing written is a block's tag
  int keep_depth_ = 0;        // open pre and listing elements
  bool in_select_ = false;
  int formatting_ = 0;       // formatting elements not closed by their end tags
  std::vector<bool> cells_;  // for each open table, whether in a cell
  bool fostered_ = false;    // the last thing written is text moved out of a
                             // table
  int table_depth_ = 0;
  std::size_t keeper_opened_at_ = none;  // where a pre's content begins
  std::map<std::string, int, std::less<>> open_;
};

}  // namespace

std::string keep_page(std::string_view page) {
  // UTF-16 is not ASCII-compatible: such a page is left alone.
  if (page.starts_with("\xFF\xFE") || page.starts_with("\xFE\xFF")) {
    return std::string(page);
  }
  return keeper(page).run();
}

}  // namespace vorlamint
