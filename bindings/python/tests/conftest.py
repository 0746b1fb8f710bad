"""The command line to compare with: --vorlamint-cli PATH, else
VORLAMINT_CLI, else the release build's build/release/Vorlamint; random
texts; pages the two conversions give apart."""

import os
import random
import subprocess
from pathlib import Path

import pytest

root = Path(__file__).resolve().parents[3]

# Pieces the random texts are made of: what the conversion reacts to,
# and text around it, ASCII and not.
_parts = ["<!--", "-->", "\n", "\r", "\r\n", " ", "\t", "  ", "<p>", "x", "-", "!", "<", ">", "\x1a", "é", "☃", "😀"]

# Pages the two conversions give apart: (input, its result with keep_page
# (the page-keeping reference's), its result without).
PAGES = [
    (b"<p>a\nb</p>", b"<p>a b</p>", b"<p>ab</p>"),  # words across a line break
    (b"<pre>\n  x\n    y\n</pre>\n", b"<pre>\n  x\n    y\n</pre>", b"<pre>xy</pre>"),
    (b"<script>\n  // note\n  go();\n</script>\n", b"<script>\n  // note\n  go();\n</script>",
     b"<script>// notego();</script>"),
    (b"<!--[if IE]>x<![endif]-->\n", b"<!--[if IE]>x<![endif]-->", b""),  # a conditional comment
    (b"<p>a <!-- c --> b</p>", b"<p>a b</p>", b"<p>a  b</p>"),  # a plain one
    (b"<p>a\r\nb\x1a c</p>\r\n", b"<p>a b\x1a c</p>", b"<p>ab"),  # bytes as they stand
    ("<p>é\n  €</p>\n".encode(), "<p>é €</p>".encode(), "<p>é€</p>".encode()),
]


def pytest_addoption(parser):
    parser.addoption("--vorlamint-cli", help="the Vorlamint command to compare with")


@pytest.fixture(scope="session")
def cli(request):
    path = request.config.getoption("--vorlamint-cli") or os.environ.get("VORLAMINT_CLI") or root / "build" / "release" / "Vorlamint"
    if not os.access(path, os.X_OK):
        pytest.skip(f"no command line to compare with at {path}: build it with cmake --preset release")
    return Path(path)


def run_cli(cli, page: Path) -> bytes:
    """The command line's result for the file `page`."""
    return subprocess.run([cli, page, "/dev/stdout"], check=True, capture_output=True).stdout


def run_cli_many(cli, pages: list[Path], folder: Path) -> list[bytes]:
    """The command line's results for `pages`, files of distinct names, from
    one run of vorlamint-many (beside `cli`) into the new folder `folder`."""
    folder.mkdir()
    subprocess.run([cli.parent / "vorlamint-many", "-o", folder, "--", *pages], check=True)
    return [(folder / page.name).read_bytes() for page in pages]


def random_text(rng: random.Random) -> str:
    return "".join(rng.choice(_parts) for _ in range(rng.randrange(200)))
