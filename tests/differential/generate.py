#!/usr/bin/env python3
"""Random HTML pages from a grammar, for the parser differential.

    generate.py SEED COUNT FOLDER

writes COUNT pages, FOLDER/SEED-INDEX.html. Page INDEX of seed SEED is the
same on every run: each page has its own random source, seeded from both.

The grammar leans on the places where reading HTML as text and reading it as
a parser goes wrong: raw text and its end tags, script's escaped states,
comments of every shape, tags the page does not close, odd attribute
quoting, tables (whose text the parser moves), foreign content, and the
whitespace the parser itself drops or moves.
"""

import os
import random
import sys

BLOCKS = ["div", "p", "ul", "ol", "li", "dl", "dt", "dd", "blockquote",
          "section", "article", "nav", "header", "footer", "main", "aside",
          "h1", "h2", "h3", "h4", "h5", "h6", "address", "center", "details",
          "summary", "fieldset", "legend", "figure", "figcaption", "form",
          "hgroup", "menu", "dir", "search", "dialog", "option", "select",
          "optgroup", "button", "label"]
INLINES = ["a", "b", "i", "em", "strong", "span", "code", "small", "sub",
           "sup", "abbr", "cite", "kbd", "q", "s", "u", "tt", "font", "nobr",
           "mark", "var", "big", "time", "x-custom", "ruby", "rt", "rp"]
VOIDS = ["br", "hr", "img", "input", "wbr", "meta", "link", "col", "area",
         "embed", "source", "track", "base", "param", "keygen"]
TABLE_PARTS = ["table", "caption", "colgroup", "col", "thead", "tbody",
               "tfoot", "tr", "td", "th"]
RAW_TEXT = ["style", "xmp", "iframe", "noembed", "noframes", "noscript",
            "title", "textarea"]

WORDS = ["a", "b", "x", "word", "Hello", "caf\u00e9", "\u65e5\u672c",
         "\U0001f600", "na\u00efve", "\u00a0", "\u2003", "\u0430\u0431",
         "&amp;", "&nbsp;", "&#32;", "&#x20;", "&#10;", "&#x0A;", "&lt;",
         "&gt;", "&copy", "&notin;", "&#0;", "&#x9;", "&bogus;", "&", "1",
         "<", "a < b", "<3", "a<b", "-->", "]]>", "\x00", "\x1a", "\v",
         "'", '"', "=", "/", ">"]
SPACE = " \t\n\r\f"
SCRIPT_BODIES = [
    "var a = 1;", "if (a<b) x = '<!-- c -->';", "// line comment\nx();",
    "/* block\n  comment */", "<!--", "-->", "<!-- x", "<script>",
    "</script", "<!--<script>", "</script>-->", "<SCRIPT/>", "</scripty>",
    "document.write('<script><\\/script>');", "<!-- <script> y </script> -->",
    "a  =  b ;\n\n\t", "'</scr' + 'ipt>'", "<!-->", "<!--->", "//<![CDATA[",
    "//]]>", "<\\/script>"]


class Page:
    """One page: a random source and the pieces written so far."""

    def __init__(self, rng):
        self.rng = rng
        self.parts = []
        self.budget = rng.choice([20, 60, 150, 400])

    def out(self, *pieces):
        self.parts.extend(pieces)

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, seq):
        return self.rng.choice(seq)

    # Terminals.

    def ws(self, allow_empty=True):
        r = self.rng.random()
        if allow_empty and r < 0.25:
            return ""
        if r < 0.9:
            return "".join(self.pick(SPACE) for _ in range(self.rng.randint(1, 4)))
        if r < 0.97:
            return self.pick(SPACE) * self.rng.randint(20, 200)
        return "".join(self.pick(SPACE) for _ in range(self.rng.randint(500, 3000)))

    def text(self):
        pieces = []
        for _ in range(self.rng.randint(1, 4)):
            pieces.append(self.pick(WORDS))
            pieces.append(self.ws())
        return "".join(pieces)

    def case(self, name):
        r = self.rng.random()
        if r < 0.85:
            return name
        if r < 0.93:
            return name.upper()
        return "".join(c.upper() if self.chance(0.5) else c for c in name)

    def attr_value(self):
        return self.pick(["x", "a b", "a/b", "a=b", "x y  z", "http://e.org/a?b=c&d=e",
                          "", "\u00e9", "a\nb", "a\tb  ", " ", "&amp;",
                          "'", '"', ">", "a/", "/", "\x00", "a\r\nb", "=="])

    def attributes(self):
        out = []
        names = ["class", "id", "title", "href", "data-x", "style", "src",
                 "alt", "value", "open", "hidden", "xml:space", "lang"]
        for _ in range(self.rng.choice([0, 0, 1, 1, 2, 3])):
            name = self.pick(names)
            value = self.attr_value()
            sep = self.pick(["", " ", " ", "\n  ", "\t"]) if out else self.pick([" ", " ", "\n", "\t "])
            r = self.rng.random()
            if r < 0.15:
                attr = name
            elif r < 0.4:
                quoted = value.replace('"', "")
                attr = f'{name}{self.ws()}={self.ws()}"{quoted}"'
            elif r < 0.6:
                quoted = value.replace("'", "")
                attr = f"{name}={self.ws()}'{quoted}'"
            else:
                bare = "".join(c for c in value if c not in " \t\n\r\f>\"'") or "v"
                attr = f"{name}={bare}"
            if not out and sep == "":
                sep = " "
            out.append(sep + attr)
            if self.chance(0.05):
                out.append(" " + name + "=dup")
        tail = self.pick(["", "", "", " ", "\n", "/", " /", "\n/ ", " \t"])
        return "".join(out) + tail

    def start(self, name, attrs=True):
        self.out("<", self.case(name), self.attributes() if attrs else "", ">")

    def end(self, name):
        self.out("</", self.case(name), self.pick(["", "", "", " ", "\n", " x=y"]), ">")

    # Pieces of markup.

    def comment(self):
        self.out(self.pick([
            "<!-- c -->", "<!---->", "<!-- a -- b -->", "<!--\n  x\n-->",
            "<!--[if IE]><p>ie</p><![endif]-->", "<!--[if lt IE 9]>\n<script src=x></script>\n<![endif]-->",
            "<!--[if !IE]><!-->", "<!--<![endif]-->", "<![if !IE]>", "<![endif]>",
            "<!-->", "<!--->", "<!-- x --!>", "<!----!>", "<!---!>", "<!--!>",
            "<!x>", "<!DOCTYPEx>", "<?x y?>", "<?php echo 1 ?>", "</ x>",
            "</>", "</3>", "<!-- <!-- nested -->", "<!--a--b-->",
            "<![CDATA[ x ]]>", "<!-- -- -->", "<!--\r\n-->", "<!--->-->"]))

    def stray(self):
        self.out(self.pick(["<", "</", "< p>", "<<", "<a", "a<", "<!", "<!-",
                            "\"", "'", ">", "</ p", "< /p>", "&", "<1>"]))

    def odd_structure(self):
        name = self.pick(["html", "head", "body", "/body", "/html", "/head",
                          "HTML", "/BODY"])
        if name.startswith("/"):
            self.end(name[1:])
        else:
            self.start(name)

    def keeper(self, name):
        # pre, listing and textarea: the parser drops a line feed right
        # after the start tag.
        self.start(name)
        self.out(self.pick(["", "\n", "\r\n", "\r", "\n\n", " \n", "\r\r", "\f\n"]))
        for _ in range(self.rng.randint(0, 4)):
            r = self.rng.random()
            if r < 0.4:
                self.out(self.text())
            elif r < 0.55:
                self.out(self.ws())
            elif r < 0.7 and name != "textarea":
                self.comment()
            elif name != "textarea":
                self.inline(1)
            else:
                self.out(self.pick(["<b>", "</textarea x>", "</textareax>", "<!-- c -->"]))
        if self.chance(0.9):
            self.end(name)

    def raw_text(self, name):
        self.start(name)
        for _ in range(self.rng.randint(0, 3)):
            self.out(self.pick([
                self.text(), self.ws(), "<b> x </b>", "<!-- c -->", f"</{name}x>",
                f"</{name[:-1]}>", "<p>", "</div>", "<![CDATA[ x ]]>",
                "-->", "a  {  b: c  }"]))
        if self.chance(0.92):
            self.end(name)

    def script(self):
        self.start("script")
        for _ in range(self.rng.randint(0, 4)):
            self.out(self.pick(SCRIPT_BODIES), self.ws())
        if self.chance(0.92):
            self.end("script")

    def foreign(self, depth):
        outer = self.pick(["svg", "math"])
        self.start(outer)
        for _ in range(self.rng.randint(0, 5)):
            r = self.rng.random()
            self.out(self.ws())
            if r < 0.15:
                self.out(self.pick(["<![CDATA[ a  <b> ]]>", "<![CDATA[\n x", "<![CDATA[]]>"]))
            elif r < 0.3:
                self.out("<foreignObject>" if outer == "svg" else "<annotation-xml encoding=text/html>")
                self.content(depth + 1, 2)
                if self.chance(0.8):
                    self.out("</foreignObject>" if outer == "svg" else "</annotation-xml>")
            elif r < 0.45:
                self.out(self.pick(["<text>", "<mi>", "<title>", "<desc>", "<g>", "<mtext>"]),
                         self.text(), self.pick(["</text>", "</mi>", "</title>", "</desc>", "</g>", "</mtext>"]))
            elif r < 0.55:
                self.out(self.pick(["<style>", "<script>"]), self.text(), self.ws(),
                         self.pick(["</style>", "</script>"]))
            elif r < 0.62:
                self.out(self.pick(["<path d='M 0\n 0'/>", "<circle r=1 />", "<svg/>", "<math/>",
                                    "<text xml:space=\"preserve\"> a  b </text>"]))
            elif r < 0.7:
                self.comment()
            elif r < 0.78:
                # A tag that ends foreign content.
                self.out(self.pick(["<p>", "<b>", "<div>", "<br>", "<pre>\n x", "<font color=red>"]))
            else:
                self.out(self.text())
        if self.chance(0.85):
            self.end(outer)

    def table(self, depth):
        self.start("table")
        for _ in range(self.rng.randint(0, 6)):
            self.out(self.ws())
            r = self.rng.random()
            if r < 0.1:
                self.start("caption")
                self.out(self.text())
                if self.chance(0.7):
                    self.end("caption")
            elif r < 0.18:
                self.out(self.pick(["<colgroup>", "<colgroup><col>", "<col span=2>", "</colgroup>"]))
            elif r < 0.3:
                self.start(self.pick(["thead", "tbody", "tfoot"]))
            elif r < 0.75:
                if self.chance(0.8):
                    self.start("tr")
                for _ in range(self.rng.randint(0, 3)):
                    self.out(self.ws())
                    cell = self.pick(["td", "th"])
                    self.start(cell)
                    self.content(depth + 1, 3)
                    if self.chance(0.7):
                        self.end(cell)
                if self.chance(0.7):
                    self.end("tr")
            elif r < 0.85:
                # Text or tags where the parser moves them out of the table.
                self.out(self.pick([self.text(), "<b>x</b>", "<div>y</div>", " x ", "<p>", "<br>"]))
            elif r < 0.92:
                self.comment()
            else:
                self.end(self.pick(["tbody", "tr", "td", "thead", "caption", "table"]))
        if self.chance(0.85):
            self.end("table")

    def inline(self, depth):
        name = self.pick(INLINES)
        self.start(name)
        self.content(depth + 1, 2)
        if self.chance(0.85):
            self.end(name)

    def block(self, depth):
        name = self.pick(BLOCKS)
        self.start(name)
        self.content(depth + 1, 4)
        if self.chance(0.8):
            self.end(name)

    def item(self, depth):
        self.budget -= 1
        r = self.rng.random()
        if depth > 6 or self.budget <= 0:
            r = self.rng.random() * 0.3
        if r < 0.15:
            self.out(self.text())
        elif r < 0.3:
            self.out(self.ws())
        elif r < 0.4:
            self.inline(depth)
        elif r < 0.52:
            self.block(depth)
        elif r < 0.58:
            self.start(self.pick(VOIDS))
        elif r < 0.64:
            self.comment()
        elif r < 0.68:
            self.keeper(self.pick(["pre", "pre", "listing", "textarea"]))
        elif r < 0.73:
            self.raw_text(self.pick(RAW_TEXT))
        elif r < 0.78:
            self.script()
        elif r < 0.83:
            self.table(depth)
        elif r < 0.87:
            self.foreign(depth)
        elif r < 0.9:
            self.odd_structure()
        elif r < 0.93:
            self.end(self.pick(BLOCKS + INLINES + TABLE_PARTS + ["br", "pre", "script"]))
        elif r < 0.96:
            self.start(self.pick(TABLE_PARTS[1:]))
        else:
            self.stray()

    def content(self, depth, most):
        for _ in range(self.rng.randint(0, most)):
            self.item(depth)

    def head(self):
        for _ in range(self.rng.randint(0, 4)):
            self.out(self.ws())
            r = self.rng.random()
            if r < 0.3:
                self.raw_text("title")
            elif r < 0.5:
                self.out(self.pick(["<meta charset=utf-8>", "<meta name=a content='b  c'>",
                                    "<link rel=stylesheet href=a.css>", "<base href=/>"]))
            elif r < 0.65:
                self.raw_text(self.pick(["style", "noscript", "noframes"]))
            elif r < 0.8:
                self.script()
            else:
                self.comment()

    def page(self):
        if self.chance(0.05):
            self.out("\ufeff")
        self.out(self.ws())
        if self.chance(0.1):
            self.comment()
            self.out(self.ws())
        if self.chance(0.6):
            self.out(self.pick([
                "<!DOCTYPE html>", "<!doctype html >", "<!DOCTYPE\nhtml>",
                '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0  Strict//EN"\n  "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">',
                '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">',
                "<!DOCTYPE html SYSTEM 'about:legacy-compat'>", "<!DOCTYPE>"]))
            self.out(self.ws())
        if self.chance(0.6):
            self.start("html")
            self.out(self.ws())
        if self.chance(0.6):
            self.start("head")
            self.head()
            self.out(self.ws())
            if self.chance(0.8):
                self.end("head")
            self.out(self.ws())
        if self.chance(0.6):
            self.start("body")
        self.content(0, 12)
        if self.chance(0.05):
            self.keeper("plaintext")
        self.out(self.ws())
        if self.chance(0.5):
            self.end("body")
            self.out(self.ws())
        if self.chance(0.5):
            self.end("html")
            self.out(self.ws())
        if self.chance(0.15):
            self.out(self.pick(["<", "</", "<!--", "<!-- x", "<a", "<a href=\"x", "<p title='", "<!DOCTYPE",
                                "<?", "<b c", "&", "<![CDATA["]))
        return "".join(self.parts).encode("utf-8")


def generate(seed, index):
    """Page `index` of seed `seed`, as bytes."""
    return Page(random.Random(f"{seed}-{index}")).page()


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: generate.py SEED COUNT FOLDER")
    seed, count, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    for index in range(count):
        with open(os.path.join(folder, f"{seed}-{index}.html"), "wb") as out:
            out.write(generate(seed, index))


if __name__ == "__main__":
    main()
