#!/usr/bin/env python3
"""The parser differential: does the page-keeping mode change the tree?

    compare.py [--reference] TOOL FAILURES ORIGINAL COMPACTED [NAME...]

compares each page ORIGINAL/NAME with COMPACTED/NAME: both are parsed as a browser would (bytes in, read as
UTF-8, scripting on), and the two trees, each normalised in the same way,
must be equal. A page that differs is shrunk, by running TOOL (which compacts
files in place) on smaller and smaller parts of it while they still differ,
and saved in FAILURES, the whole page and the shrunk one (--reference is
passed on to TOOL). Exits 1 when any page differs.

The normalisation allows what the mode may change, and nothing else:

- comments go, except conditional ones ("[if ...]", "<![endif]");
- in text outside the elements that keep their text as written, each run
  of whitespace is one space;
- a space is dropped where it starts or ends a line or is otherwise never
  shown: text in head and around it, and a space with only a block's or a
  table part's boundary, a line break, or the body's start or end beside it
  (seen past the tags of inline elements, past elements hidden by default,
  past comments and whitespace-only text);
- a formatting element (b, em, a, ...) that holds nothing is dropped: the
  parser makes one anew for whitespace after a misnested end tag.

Paragraphs and list items count as inline: style sheets often make them so,
and the mode keeps the whitespace between them. Elements that hold content of
their own (images, form controls, foreign content) stop the look-out.
Text in pre, listing, plaintext, textarea, title, xmp, script, style, iframe,
noembed, noframes and noscript, in SVG's and MathML's script and style and
under xml:space="preserve", and attribute values are compared as parsed.
"""

import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

import html5lib
from xml.etree import ElementTree

# Whitespace after the body's end tag is read by the body's rules, which
# first make anew the formatting elements a misnested end tag closed (as
# html5lib does after the html end tag, and browsers after both): html5lib
# inserts it as it is, so that the mode, which may move whitespace across
# "</body>", would seem to take it out of such an element.
def _after_body_whitespace(phase, token):
    return phase.parser.phases["inBody"].processSpaceCharacters(token)


html5lib.html5parser.getPhases(False)["afterBody"].processSpaceCharacters = \
    _after_body_whitespace

HTML = "http://www.w3.org/1999/xhtml"
ENCODING = "utf-8"

# Elements whose text stays as written (in HTML).
KEEP = {"pre", "listing", "plaintext", "textarea", "title", "xmp", "script",
        "style", "iframe", "noembed", "noframes", "noscript"}
# The block-level elements (by a browser's default style sheet) that the
# mode counts as blocks, and table parts.
BLOCK = {"address", "article", "aside", "blockquote", "center", "dd",
         "details", "dir", "div", "dl", "dt", "fieldset", "figcaption",
         "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6",
         "header", "hgroup", "hr", "legend", "listing", "main", "menu", "nav",
         "ol", "plaintext", "pre", "search", "section", "table", "ul", "xmp",
         "caption", "colgroup", "col", "thead", "tbody", "tfoot", "tr", "td",
         "th", "br", "html", "head", "body"}
# Elements with content of their own (replaced elements, form controls,
# elements with a marker): a look-out for a line's end stops at them. Other
# elements not listed here are inline (unknown ones too), and a look-out
# passes their tags.
ATOM = {"img", "input", "button", "select", "textarea", "iframe", "embed",
        "object", "applet", "video", "audio", "canvas", "meter", "progress",
        "wbr", "image", "keygen", "marquee", "summary", "option", "optgroup",
        "dialog", "frame", "frameset", "datalist", "area", "param", "math",
        "svg"}
# Elements hidden by default: a look-out passes them whole.
HIDDEN = {"script", "style", "template", "title", "meta", "link", "base",
          "basefont", "bgsound", "noscript", "noframes", "noembed", "head"}
SPACES = re.compile("[ \t\n\f\r]+")


class Node:
    def __init__(self, kind, name="", ns=HTML, attrs=(), data=""):
        self.kind = kind  # document, doctype, element, comment, text
        self.name = name
        self.ns = ns
        self.attrs = list(attrs)
        self.data = data
        self.children = []
        self.mode = "html"  # for text: html, foreign or exact


def parse(data):
    """The tree a browser builds from the page's bytes."""
    builder = html5lib.getTreeBuilder("etree", fullTree=True)
    parser = html5lib.HTMLParser(tree=builder, namespaceHTMLElements=True)
    root = parser.parse(data, scripting=True, override_encoding=ENCODING)
    return convert(root)


def convert(element):
    tag = element.tag
    if tag == "DOCUMENT_ROOT":
        node = Node("document")
    elif tag == "<!DOCTYPE>":
        node = Node("doctype", data=repr((element.text, element.get("publicId"),
                                          element.get("systemId"))))
    elif tag is ElementTree.Comment:
        node = Node("comment", data=element.text or "")
    else:
        ns, name = tag[1:].split("}", 1)
        node = Node("element", name, ns, element.attrib.items())
    if element.text and node.kind in ("element", "document"):
        node.children.append(Node("text", data=element.text))
    for child in element:
        node.children.append(convert(child))
        if child.tail:
            node.children.append(Node("text", data=child.tail))
    return node


# Conditional comments, whole: "<!--[if ...]>...<![endif]-->", and the two
# halves of "<!--[if ...]><!-->...<!--<![endif]-->".
CONDITIONAL = re.compile(r"\[if [^\]]*\](>.*<!\[endif\]|><!)|<!\[endif\]", re.S)


def is_conditional(comment):
    return CONDITIONAL.fullmatch(comment.data) is not None


def drop_comments(node):
    """Removes the comments the mode removes, joining the text around them."""
    children = []
    for child in node.children:
        if child.kind == "comment" and not is_conditional(child):
            continue
        if child.kind == "text" and children and children[-1].kind == "text":
            children[-1].data += child.data
            continue
        children.append(child)
        drop_comments(child)
    node.children = children


def mark(node, mode="html"):
    """Sets each text's mode: exact, foreign (SVG, MathML) or html."""
    for child in node.children:
        if child.kind == "text":
            child.mode = mode
        elif child.kind == "element":
            inner = mode
            if mode != "exact":
                if child.ns == HTML:
                    inner = "exact" if child.name in KEEP else "html"
                elif child.name in ("script", "style") or \
                        dict(child.attrs).get("xml:space") == "preserve":
                    inner = "exact"
                else:
                    inner = "foreign"
            mark(child, inner)


def events(node, out):
    """The tree in document order: (what, node), what one of open, close,
    text, atom (an element a look-out stops at), hidden (passed whole)."""
    for child in node.children:
        if child.kind == "text":
            out.append(("text", child))
        elif child.kind != "element":
            out.append(("atom", child))
        elif child.ns != HTML:
            out.append(("atom", child))
        elif child.name in HIDDEN:
            out.append(("hidden", child))
        elif child.name in ATOM:
            out.append(("atom", child))
        else:
            out.append(("open", child))
            events(child, out)
            out.append(("close", child))
    return out


def at_line_end(seq, at, step, ends):
    """Whether a look-out from seq[at] in direction step meets a line's
    start or end before anything shown; `ends` tells whether the sequence's
    own start and end are such."""
    at += step
    while 0 <= at < len(seq):
        what, node = seq[at]
        if what in ("open", "close"):
            if node.name in BLOCK:
                return True
        elif what == "text":
            if node.data.strip(" "):
                return False
        elif what == "atom" and node.kind != "comment":
            return False
        at += step
    return ends[0] if step < 0 else ends[1]


# Whether the start and the end of an element's content, looked at on its
# own, start or end a line: a list box or menu shows its options' labels,
# whose whitespace at the ends is dropped; a summary's marker comes before
# its text, its end ends a line; a dialog, a button and SVG's and MathML's
# HTML holders lay out their content as blocks.
ENDS = {"select": (True, True), "datalist": (True, True),
        "optgroup": (True, True), "option": (True, True),
        "summary": (False, True), "dialog": (True, True),
        "button": (True, True), "foreignObject": (True, True),
        "annotation-xml": (True, True)}


def trim(root, ends):
    """Drops the spaces under root that are never shown (texts already
    collapsed). The content of atoms and hidden elements is looked at on its
    own, its start and end taken as shown unless ENDS tells otherwise."""
    seq = events(root, [])
    for at, (what, node) in enumerate(seq):
        if what == "text" and node.mode == "html":
            if at_line_end(seq, at, -1, ends):
                node.data = node.data.lstrip(" ")
            if at_line_end(seq, at, 1, ends):
                node.data = node.data.rstrip(" ")
        elif what in ("atom", "hidden"):
            trim(node, ENDS.get(node.name, (False, False)))
    # Text in html and head elements is whitespace the parser keeps there.
    if root.kind == "element" and root.ns == HTML and root.name == "head":
        for child in root.children:
            if child.kind == "text":
                child.data = child.data.strip(" ")


# Formatting elements: a misnested end tag closes them, and the parser
# makes a new one in the next text, whitespace too.
FORMATTING = {"a", "b", "big", "code", "em", "font", "i", "nobr", "s",
              "small", "strike", "strong", "tt", "u"}


def drop_empty_formatting(node):
    """Drops formatting elements left with nothing in them: those the parser
    made for whitespace that is not shown, and any other, showing nothing
    either."""
    for child in node.children:
        drop_empty_formatting(child)
    node.children = [
        child for child in node.children
        if not (child.kind == "text" and not child.data) and
        not (child.kind == "element" and child.ns == HTML and
             child.name in FORMATTING and not child.children)]


def walk(node):
    yield node
    for child in node.children:
        yield from walk(child)


def normalise(document):
    drop_comments(document)
    mark(document)
    for node in walk(document):
        if node.kind == "text" and node.mode != "exact":
            node.data = SPACES.sub(" ", node.data)
    trim(document, (True, True))
    drop_empty_formatting(document)
    return document


def lines(node, depth=0, out=None):
    """The tree as text, a node a line, for comparing and showing."""
    out = [] if out is None else out
    pad = "  " * depth
    if node.kind == "element":
        ns = "" if node.ns == HTML else node.ns.rsplit("/", 1)[-1] + " "
        out.append(f"{pad}<{ns}{node.name}>")
        for name, value in node.attrs:
            out.append(f"{pad}  @{name}={value!r}")
    elif node.kind == "text":
        if node.data:
            out.append(f"{pad}{node.data!r}")
        return out
    elif node.kind != "document":
        out.append(f"{pad}{node.kind} {node.data!r}")
    for child in node.children:
        lines(child, depth + 1, out)
    return out


def difference(before, after):
    """The normalised trees' difference, as a diff, or None."""
    a = lines(normalise(parse(before)))
    b = lines(normalise(parse(after)))
    if a == b:
        return None
    return "\n".join(difflib.unified_diff(a, b, "before", "after", lineterm="", n=2))


class Tool:
    """Runs the compacting tool on a page, through a scratch file."""

    def __init__(self, command):
        self.command = command
        self.folder = tempfile.mkdtemp()
        self.file = os.path.join(self.folder, "page.html")

    def compact(self, page):
        with open(self.file, "wb") as out:
            out.write(page)
        subprocess.run(self.command + [self.file], check=True)
        with open(self.file, "rb") as result:
            return result.read()

    def differs(self, page):
        return difference(page, self.compact(page)) is not None

    def close(self):
        shutil.rmtree(self.folder)


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def shrink(page, differs):
    """A smaller page that still differs: removes chunks, halving their size,
    while the difference stays. Characters are not cut in two: the parser
    here drops a cut character at the end of a page, where a browser shows
    a replacement character."""
    whole = is_utf8(page)
    size = max(len(page) // 2, 1)
    while size >= 1:
        at = 0
        while at < len(page):
            candidate = page[:at] + page[at + size:]
            if candidate != page and (is_utf8(candidate) or not whole) and \
                    differs(candidate):
                page = candidate
            else:
                at += size
        size //= 2
    return page


def main():
    args = sys.argv[1:]
    options = [args.pop(0)] if args[:1] == ["--reference"] else []
    if len(args) < 4:
        sys.exit("usage: compare.py [--reference] TOOL FAILURES ORIGINAL COMPACTED [NAME...]")
    tool = Tool([args[0]] + options)
    failures, original, compacted = args[1:4]
    names = args[4:]
    failed = 0
    try:
        for name in names:
            with open(os.path.join(original, name), "rb") as f:
                before = f.read()
            with open(os.path.join(compacted, name), "rb") as f:
                after = f.read()
            diff = difference(before, after)
            if diff is None:
                continue
            failed += 1
            small = shrink(before, tool.differs)
            small_after = tool.compact(small)
            base = os.path.join(failures, os.path.splitext(name)[0].replace("/", "_"))
            os.makedirs(failures, exist_ok=True)
            for suffix, data in ((".html", before), (".min.html", small),
                                 (".min.kept.html", small_after)):
                with open(base + suffix, "wb") as out:
                    out.write(data)
            print(f"DIFFERS: {name} (saved as {base}.*)")
            print(f"  shrunk:  {small!r}")
            print(f"  kept as: {small_after!r}")
            print("  " + difference(small, small_after).replace("\n", "\n  "))
    finally:
        tool.close()
    print(f"{len(names) - failed} of {len(names)} pages parse alike")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
