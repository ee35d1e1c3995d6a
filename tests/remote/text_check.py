#!/usr/bin/python3
"""Loads pages in headless Chromium and prints, one line a page: the
problems counted (exceptions, failed loads, statuses of 400 and above,
dialogs), the div.box elements, and the hex bytes (Latin-1) of the text the
page shows.

  text_check.py PORT PATH...
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402


def main():
    port = int(sys.argv[1])
    with Browser() as b:
        for path in sys.argv[2:]:
            b.clear()
            b.navigate("http://127.0.0.1:%d%s" % (port, path), settle=0.2)
            p = b.problems()
            statuses = [s for s in p["statuses"] if not s[1].endswith("/favicon.ico")]
            boxes = b.evaluate("document.querySelectorAll('div.box').length")
            text = b.evaluate("document.body.innerText")
            print("%d,%d,%d,%d %d %s" % (len(p["exceptions"]), len(p["failed"]), len(statuses),
                                         len(p["dialogs"]), boxes,
                                         text.encode("latin-1", "replace").hex()), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
