#!/usr/bin/env python3
"""Real HTML pages for the title test: a sample of Debian's HTML
documentation, some of it re-encoded into the charsets the web still uses,
served from a loopback origin with or without a charset in the header.

  corpus.py prepare DIR   writes DIR/site/... and DIR/manifest.tsv
  corpus.py serve DIR PORTFILE
                          serves DIR/site on 127.0.0.1 (a free port, written
                          to PORTFILE); gzip where the manifest says so and
                          the client accepts it

manifest.tsv, one page a line: path, Content-Type, gzip (0/1), client
(wget, wget-gzip asking for gzip, or chromium), the expected title as hex of its Windows-1251 bytes. The
expected title is an independent reading: Python's html.parser on the bytes
decoded with the charset a browser uses, the program's own texts for its
fourteen named references, converted to Windows-1251 with "?" for what it
lacks, white space folded as the program folds it.
"""
import glob
import gzip
import html
import html.parser
import http.server
import os
import random
import re
import sys

HANDBOOK = "/usr/share/doc/debian-handbook/html"
PYTHON_DOCS = "/usr/share/doc/python3.11/html"

OWN_CHOICES = {"nbsp": " ", "quot": '"', "apos": "'", "lt": "<", "middot": "*", "gt": ">", "amp": "&",
               "trade": "(TM)", "reg": "(R)", "copy": "(C)", "hellip": "...", "mdash": "---", "laquo": '"',
               "raquo": '"'}

# Python's codec for the encoding a browser uses for each charset.
CODECS = {"utf-8": "utf-8", "windows-1251": "cp1251", "koi8-r": "koi8_r", "euc-kr": "cp949",
          "shift_jis": "cp932", "iso-8859-1": "cp1252"}


class TitleReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.svg = 0
        self.inside = False
        self.done = False
        self.parts = []

    def handle_starttag(self, tag, attrs):
        if tag == "svg":
            self.svg += 1
        elif tag == "title" and not self.done and not self.svg:
            self.inside = True

    def handle_endtag(self, tag):
        if tag == "svg":
            self.svg = max(0, self.svg - 1)
        elif tag == "title" and self.inside:
            self.inside = False
            self.done = True

    def handle_data(self, data):
        if self.inside:
            self.parts.append(data)

    def handle_entityref(self, name):
        if self.inside:
            self.parts.append(OWN_CHOICES.get(name, html.unescape("&" + name + ";")))

    def handle_charref(self, name):
        if self.inside:
            self.parts.append(html.unescape("&#" + name + ";"))


def expected_title(text):
    reader = TitleReader()
    reader.feed(text)
    reader.close()
    title = "".join(reader.parts).encode("cp1251", errors="replace")
    for old, new in ((b"\t", b" "), (b"\n", b" "), (b"\r", b" "), (b"     ", b" "), (b"    ", b" "),
                     (b"   ", b" "), (b"  ", b" ")):
        title = title.replace(old, new)
    return title.strip(bytes(range(33)))


META_CHARSET = re.compile(rb'<meta http-equiv="Content-Type" content="text/html; charset=UTF-8" ?/?>', re.I)
XML_DECLARATION = re.compile(rb'<\?xml[^>]*\?>')


def reencode(data, charset, declare_in_meta):
    """A UTF-8 page in another charset: characters it lacks become numeric
    references, as a browser sends them; the charset goes into the meta tag,
    or the meta tag goes and the header alone names it."""
    text = data.decode("utf-8")
    body = text.encode(CODECS[charset], errors="xmlcharrefreplace")
    body = XML_DECLARATION.sub(b"", body)
    meta = b'<meta http-equiv="Content-Type" content="text/html; charset=' + charset.encode() + b'" />'
    return META_CHARSET.sub(meta if declare_in_meta else b"", body, count=1)


def sample(pattern, count, rng):
    files = sorted(f for f in glob.glob(pattern, recursive=True) if os.path.getsize(f) > 0)
    return rng.sample(files, min(count, len(files)))


def prepare(out):
    rng = random.Random(18)
    site = os.path.join(out, "site")
    lines = []

    def add(path, data, content_type, charset, client):
        target = os.path.join(site, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        title = expected_title(data.decode(CODECS[charset], errors="replace"))
        packed = "1" if client == "wget-gzip" or (client == "chromium" and len(lines) % 16 == 0) else "0"
        lines.append("\t".join(["/" + path, content_type, packed, client, title.hex()]))

    def client_of(i):
        return "chromium" if i % 8 == 0 else "wget-gzip" if i % 4 == 1 else "wget"

    # UTF-8 pages as they are: the charset in the meta tag, and for every
    # other page in the header too.
    originals = []
    for lang, count in (("en-US", 30), ("ru-RU", 40), ("de-DE", 30), ("ar-MA", 30), ("ja-JP", 30),
                        ("ko-KR", 30), ("fr-FR", 15), ("zh-CN", 15)):
        originals += [(lang, f) for f in sample(os.path.join(HANDBOOK, lang, "*.html"), count, rng)]
    originals += [("python", f) for f in sample(os.path.join(PYTHON_DOCS, "**", "*.html"), 120, rng)]
    for i, (lang, source) in enumerate(originals):
        root = HANDBOOK if lang != "python" else os.path.dirname(PYTHON_DOCS)
        path = "utf8/" + os.path.relpath(source, root)
        with open(source, "rb") as f:
            data = f.read()
        header = "text/html; charset=utf-8" if i % 2 else "text/html"
        add(path, data, header, "utf-8", client_of(i))

    # Real pages re-encoded: Russian in windows-1251 and koi8-r, Korean in
    # EUC-KR, German and English in ISO-8859-1, Japanese in Shift_JIS; the
    # charset named in the meta tag only, or in the header only.
    variants = (("ru-RU", "windows-1251", 25), ("ru-RU", "koi8-r", 25), ("ko-KR", "euc-kr", 20),
                ("de-DE", "iso-8859-1", 15), ("en-US", "iso-8859-1", 10), ("ja-JP", "shift_jis", 15))
    i = 0
    for lang, charset, count in variants:
        for j, source in enumerate(sample(os.path.join(HANDBOOK, lang, "*.html"), count, rng)):
            in_meta = j % 2 == 0
            with open(source, "rb") as f:
                data = reencode(f.read(), charset, in_meta)
            where = "meta" if in_meta else "header"
            path = "%s/%s/%s/%s" % (charset, where, lang, os.path.basename(source))
            add(path, data, "text/html" if in_meta else "text/html; charset=" + charset, charset, client_of(i))
            i += 1

    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")


def serve(out, port_file):
    site = os.path.join(out, "site")
    entries = {}
    with open(os.path.join(out, "manifest.tsv")) as f:
        for line in f:
            path, content_type, packed = line.rstrip("\n").split("\t")[:3]
            entries[path] = (content_type, packed == "1")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = self.path.split("?")[0]
            if path.startswith("http://"):
                path = "/" + path.split("/", 3)[3]
            entry = entries.get(path)
            file = os.path.join(site, path.lstrip("/"))
            if entry is None and path.endswith("/index-of-pages.html"):
                entry = ("text/html; charset=utf-8", False)
            if entry is None or not os.path.isfile(file):
                self.send_error(404)
                return
            with open(file, "rb") as f:
                body = f.read()
            content_type, packed = entry
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            if packed and "gzip" in self.headers.get("Accept-Encoding", ""):
                body = gzip.compress(body)
                self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "prepare":
        prepare(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
