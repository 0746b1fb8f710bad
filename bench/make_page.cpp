// Writes a generated page of about SIZE bytes to standard output.
//   make_page SIZE [KIND]
// KIND is "page" (an indented page with comments, the default) or one of
// the hostile shapes: lf, blanks, blankline, open, partial, comment, lfevery.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Appends one block of an indented page: nested elements, text, comments.
void append_block(std::string& out, unsigned& seed) {
  static const char* const words[] = {
      "lorem",      "ipsum", "dolor", "sit", "amet",    "consectetur",
      "adipiscing", "elit",  "sed",   "do",  "eiusmod", "tempor"};
  // Steps the caller's seed, so successive blocks differ while each run repeats the same sequence.
  // Unsigned overflow wraps by definition. Seed 1 becomes 1103527590, whose upper bits give 16838;
  // results stay within 0 to 32767.
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  const auto indent = [&out](int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  };
  indent(2);
  out += "<div class=\"item\" id=\"i" + std::to_string(next()) + "\">\r\n";
  if (next() % 4 == 0) {
    indent(3);
    out += "<!-- item note " + std::to_string(next()) + " -->\r\n";
  }
  indent(3);
  out += "<h2><a href=\"/items/" + std::to_string(next()) +
         "\">Item title</a></h2>\r\n";
  indent(3);
  out += "<p>\r\n";
  for (int line = 0; line < 3; ++line) {
    indent(4);
    for (int w = 0; w < 8; ++w) {
      out += words[next() % 12];
      out += ' ';
    }
    out += "<b>bold</b> text.\r\n";
  }
  indent(3);
  out += "</p>\r\n";
  // About one block in eight gets this comment, which spans several lines and has markup inside.
  if (next() % 8 == 0) {
    indent(3);
    out += "<!--\r\n";
    indent(4);
    out += "<p>an old paragraph, commented out</p>\r\n";
    indent(3);
    out += "-->\r\n";
  }
  indent(2);
  out += "</div>\r\n";
}

// Returns the text to repeat for a kind. The empty result, also given for "page", makes main build
// page blocks instead.
std::string pattern_of(const char* kind) {
  if (std::strcmp(kind, "lf") == 0) return "\n";
  if (std::strcmp(kind, "blanks") == 0) return " \t  ";
  if (std::strcmp(kind, "blankline") == 0) return "   \t  x y ";
  if (std::strcmp(kind, "open") == 0) return "<!--";
  if (std::strcmp(kind, "partial") == 0) return "<!-";
  // Holds pieces of a comment's end but never "-->", not even where two copies meet, so the
  // comment main opens lasts until its own closing.
  if (std::strcmp(kind, "comment") == 0) return " text - > -- ";
  if (std::strcmp(kind, "lfevery") == 0) return "x\n";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_page SIZE [KIND]\n");
    return 2;
  }
  const unsigned long long size = std::strtoull(argv[1], nullptr, 10);
  const char* kind = argc > 2 ? argv[2] : "page";
  const std::string pattern = pattern_of(kind);
  std::string block;
  unsigned seed = 1;
  // Either way the block ends on a whole unit, so writing it repeatedly leaves no seam: "<!-"
  // stops at 1048578 bytes, the first multiple of 3 past 1 MiB.
  if (pattern.empty()) {
    while (block.size() < 1 << 20) append_block(block, seed);
  } else {
    while (block.size() < 1 << 20) block += pattern;
  }
  unsigned long long written = 0;
  if (std::strcmp(kind, "comment") == 0) {
    std::fputs("<!--", stdout);
    written += 4;
  }
  if (std::strcmp(kind, "page") == 0) {
    const char* head = "<!DOCTYPE html>\r\n<html>\r\n  <body>\r\n";
    std::fputs(head, stdout);
    written += std::strlen(head);
  }
  // The opening text already counts towards size. The last write is cut to what remains, possibly
  // in the middle of a tag.
  while (written < size) {
    const std::size_t n = static_cast<std::size_t>(
        size - written < block.size() ? size - written : block.size());
    std::fwrite(block.data(), 1, n, stdout);
    written += n;
  }
  // Not counted in written, so this kind comes out 3 bytes over size.
  if (std::strcmp(kind, "comment") == 0) std::fputs("-->", stdout);
  return 0;
}
