#!/usr/bin/env python3
"""The page as one file: index.html with the program's script in it and the
program itself (intro-web.wasm) as gzip in base64, so that the page plays
opened straight from a disk, fetching nothing.

    single_file.py INDEX_HTML INTRO_WEB_JS INTRO_WEB_WASM OUT_HTML

The parts the served page fetches (between "<!-- parts" and "<!-- /parts -->")
are left out, and its script element becomes the two scripts inline.
"""
import base64
import gzip
import re
import sys


def main(index_path, script_path, wasm_path, out_path):
    with open(index_path, encoding="utf-8") as f:
        html = f.read()
    with open(script_path, encoding="utf-8") as f:
        script = f.read()
    with open(wasm_path, "rb") as f:
        wasm = f.read()

    html, parts = re.subn(r"<!-- parts.*?<!-- /parts -->\n", "", html, flags=re.S)
    if parts != 1:
        sys.exit("single_file.py: index.html has no <!-- parts --> ... <!-- /parts --> block")
    # A script's text ends at the first "</script"; the program's has none
    # but in strings, where "<\/script" means the same.
    script = script.replace("</script", "<\\/script").replace("<!--", "<\\!--")
    packed = base64.b64encode(gzip.compress(wasm, compresslevel=9, mtime=0)).decode("ascii")
    inline = ('<script>window.INTRO_WASM_GZIP = "' + packed + '";</script>\n'
              "<script>\n" + script + "\n</script>")
    html, scripts = re.subn(r'<script src="intro-web\.js"[^>]*></script>', lambda _: inline, html)
    if scripts != 1:
        sys.exit("single_file.py: index.html has no <script src=\"intro-web.js\"> element")
    html = html.replace(
        "<html lang=\"en\">",
        "<!-- The page in one file: the program and its font are in it; it fetches nothing. -->\n"
        "<html lang=\"en\">", 1)
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(html)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: single_file.py INDEX_HTML INTRO_WEB_JS INTRO_WEB_WASM OUT_HTML")
    main(*sys.argv[1:])
