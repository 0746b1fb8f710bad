"""compact() and Compactor: the library's cases through each call, the
command line's results on random texts, pieces of every size, threads."""

import array
import random
import threading

import pytest

import vorlamint
from conftest import PAGES, random_text, run_cli

# (input, result), as "What it does exactly" in the README says.
CASES = [
    (b"", b""),
    (b"  <p>Hi</p>\n  <!-- note -->\n  <b>x</b>\n", b"<p>Hi</p><b>x</b>"),
    (b"  a\n  b", b"a  b"),  # the last line keeps its indentation
    (b"  a\n  b\n", b"ab"),
    (b"\t \tx\n", b"x"),
    (b"a\n   \nb", b"ab"),
    (b"a  \nb", b"a  b"),  # trailing blanks stay
    (b"a<!--b-->c<!--d-->e", b"ace"),
    (b"x<!-- a\nb -->y", b"xy"),
    (b"<!-->x", b"x"),
    (b"<!--->x", b"x"),
    (b"<!-- <!-- x --> y -->", b" y -->"),  # comments do not nest
    (b"<!-- a -->  b\n", b"  b"),  # indentation goes before comments
    (b"a\n<!-- x\n  y", b"a<!-- x  y"),  # an unclosed comment is kept
    (b"a\0b\n  \0c\n", b"a\0b\0c"),
    (b"\x80\xff\n  \xc3\xa9\n", b"\x80\xff\xc3\xa9"),
    (b"a\r\nb\r\n", b"ab"),
    (b"a\rb", b"ab"),  # every carriage return goes
    (b"ab\x1a  cd\n", b"ab"),  # Ctrl-Z ends the text
]


def feed_in_pieces(data: bytes, size: int, **options) -> bytes:
    with vorlamint.Compactor(**options) as compactor:
        out = [compactor.feed(data[i : i + size]) for i in range(0, len(data), size)]
        return b"".join(out) + compactor.finish()


def through_file(tmp_path, data: bytes, **options) -> bytes:
    page = tmp_path / "page.htm"
    page.write_bytes(data)
    vorlamint.compact_file(page, **options)
    return page.read_bytes()


def through_files(tmp_path, data: bytes, **options) -> bytes:
    page, out = tmp_path / "in.htm", tmp_path / "out.htm"
    page.write_bytes(data)
    assert vorlamint.compact_files([(page, out)], **options) == [None]
    return out.read_bytes()


# Each way a text goes through the package, with the options given.
WAYS = {
    "bytes": lambda tmp_path, data, **options: vorlamint.compact(data, **options),
    "bytearray": lambda tmp_path, data, **options: vorlamint.compact(bytearray(data), **options),
    "memoryview": lambda tmp_path, data, **options: vorlamint.compact(memoryview(b"#" + data + b"#")[1:-1], **options),
    "Compactor": lambda tmp_path, data, **options: feed_in_pieces(data, max(len(data), 1), **options),
    "Compactor, bytes one by one": lambda tmp_path, data, **options: feed_in_pieces(data, 1, **options),
    "compact_file": through_file,
    "compact_files": through_files,
}


@pytest.mark.parametrize("way", WAYS)
def test_cases_through_each_call(tmp_path, way):
    for data, expected in CASES:
        assert WAYS[way](tmp_path, data) == expected, data


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("keep_page", [True, False])
def test_keep_page_through_each_call(tmp_path, way, keep_page):
    for data, kept, compacted in PAGES:
        assert WAYS[way](tmp_path, data, keep_page=keep_page) == (kept if keep_page else compacted), data


def test_keep_page_on_str_and_large_texts():
    for data, kept, _ in PAGES:
        assert vorlamint.compact(data.decode(), keep_page=True) == kept.decode(), data
    # From 1 MiB up, compact() measures the result first, with the same
    # conversion.
    data, kept, _ = PAGES[0]
    many = (1 << 20) // len(data) + 1
    assert vorlamint.compact(data * many, keep_page=True) == kept * many


def test_str_gives_str_as_utf8():
    for data, expected in CASES:
        try:
            text = data.decode()
        except UnicodeDecodeError:
            continue
        result = vorlamint.compact(text)
        assert type(result) is str and result == expected.decode(), data
    assert vorlamint.compact("  <p>é☃😀</p>\n<!--ü-->\n") == "<p>é☃😀</p>"


def test_lone_surrogates_raise():
    with pytest.raises(UnicodeEncodeError):
        vorlamint.compact("a\udc80b")


def test_any_contiguous_buffer():
    assert vorlamint.compact(array.array("b", b" x\n y")) == b"x y"
    with pytest.raises(BufferError):
        vorlamint.compact(memoryview(b"a b c")[::2])


@pytest.mark.parametrize("call", [vorlamint.compact, vorlamint.Compactor().feed])
@pytest.mark.parametrize("wrong", [None, 1, 1.5, ["a"], object()])
def test_wrong_types_raise_type_error(call, wrong):
    with pytest.raises(TypeError):
        call(wrong)


@pytest.mark.parametrize("wrong", [None, 1, 0, "yes", [True]])
def test_keep_page_must_be_a_bool(tmp_path, wrong):
    page = tmp_path / "page.htm"
    page.write_bytes(b"<p>a\nb</p>")
    for call in (lambda: vorlamint.compact(b"x", keep_page=wrong), lambda: vorlamint.Compactor(keep_page=wrong),
                 lambda: vorlamint.compact_file(page, keep_page=wrong),
                 lambda: vorlamint.compact_files([page], keep_page=wrong)):
        with pytest.raises(TypeError, match="must be bool"):
            call()
    assert page.read_bytes() == b"<p>a\nb</p>"
    for call in (lambda: vorlamint.compact(b"x", True), lambda: vorlamint.Compactor(True),
                 lambda: vorlamint.compact_files([page], True)):
        with pytest.raises(TypeError):  # keep_page is given by name only
            call()


def test_feed_refuses_str():
    with pytest.raises(TypeError):
        vorlamint.Compactor().feed("x")


def test_random_texts_as_the_command_line(tmp_path, cli):
    rng = random.Random(20)
    page = tmp_path / "page.htm"
    for _ in range(150):
        text = random_text(rng)
        data = text.encode() if rng.random() < 0.7 else bytes(rng.randrange(256) for _ in range(rng.randrange(100)))
        page.write_bytes(data)
        expected = run_cli(cli, page)
        assert vorlamint.compact(data) == expected, data
        assert vorlamint.compact(bytearray(data)) == expected, data
        assert vorlamint.compact(memoryview(data)) == expected, data
        assert feed_in_pieces(data, rng.randrange(1, 40)) == expected, data
        if data == text.encode():
            assert vorlamint.compact(text) == expected.decode(), text


def test_large_texts_as_the_command_line(tmp_path, cli):
    # Around and above 1 MiB, from which compact() measures the result first.
    rng = random.Random(5)
    text = random_text(rng) * 30000
    page = tmp_path / "page.htm"
    for data in (text.encode(), b"a\n<!--" + b" z\n" * 400000, b"x" * (1 << 20), b" \n" * (1 << 19) + b"y",
                 b"  x\n" * ((1 << 18) - 1)):
        page.write_bytes(data)
        expected = run_cli(cli, page)
        assert vorlamint.compact(data) == expected
        assert vorlamint.compact(bytearray(data)) == expected
    assert vorlamint.compact(text) == vorlamint.compact(text.encode()).decode()


def test_pieces_of_every_size():
    rng = random.Random(7)
    texts = [random_text(rng).encode() for _ in range(5)]
    for data in texts:
        expected = vorlamint.compact(data)
        for size in range(1, len(data) + 1):
            assert feed_in_pieces(data, size) == expected, (data, size)


def test_long_text_in_pieces_across_buffers():
    # Held blanks and an open comment across the engine's 128 KiB chunks.
    data = b" " * 5000 + b"x\n" + b"y" * 70000 + b"<!--" + b"z" * 300000 + b"-->\n  end\n"
    for size in (1 << 17, 4096 + 3, 65537):
        assert feed_in_pieces(data, size) == b"x" + b"y" * 70000 + b"end"
    unclosed = b"a\n<!--" + b" z\n" * 200000
    assert feed_in_pieces(unclosed, 10007) == vorlamint.compact(unclosed) == b"a<!-- " + b"z" * 200000


def test_a_compactor_is_ready_again_after_finish():
    compactor = vorlamint.Compactor()
    assert compactor.feed(b"  a\n  <!--") + compactor.finish() == b"a  <!--"
    assert compactor.feed(b"  b\n") + compactor.finish() == b"b"


def test_a_closed_compactor_refuses_calls():
    with vorlamint.Compactor() as compactor:
        assert compactor.kernel == vorlamint.kernel
    for call in (lambda: compactor.feed(b"x"), compactor.finish, lambda: compactor.kernel, compactor.__enter__):
        with pytest.raises(ValueError):
            call()


def test_threads_at_once():
    rng = random.Random(3)
    texts = [(random_text(rng) * 400).encode() for _ in range(8)]
    expected = [vorlamint.compact(t) for t in texts]
    failures = []

    def convert(i):
        for _ in range(30):
            if vorlamint.compact(texts[i]) != expected[i] or feed_in_pieces(texts[i], 1000 + i) != expected[i]:
                failures.append(i)

    threads = [threading.Thread(target=convert, args=(i,)) for i in range(len(texts))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_version_and_kernel():
    assert vorlamint.__version__ == "0.1.0"
    assert vorlamint.kernel == vorlamint.kernels[0]
    assert "portable" in vorlamint.kernels
