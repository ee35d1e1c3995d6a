#!/usr/bin/python3
"""Loads each page in headless Chromium through DevTools and prints, one line
a page: the dialogs opened, the exceptions thrown, the img elements and the
hex bytes of the expression given.

  chromium_pages.py DEVTOOLS_PORT PROFILE_DIR EXPRESSION PAGE...

(The browser picks its own DevTools port and profile now; the first two
arguments are kept for the callers.)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402


def main():
    expression, pages = sys.argv[3], sys.argv[4:]
    try:
        b = Browser()
    except RuntimeError:
        print("no browser")
        return 1
    with b:
        for page in pages:
            b.clear()
            b.navigate("file://" + page, settle=0.3)
            imgs = b.evaluate("document.getElementsByTagName('img').length")
            value = b.evaluate("(function(s){var h='';for(var i=0;i<s.length;i++)"
                               "h+=('0'+s.charCodeAt(i).toString(16)).slice(-2);return h;})(String(" +
                               expression + "))")
            p = b.problems()
            print(len(p["dialogs"]), len(p["exceptions"]), imgs, value)
    return 0


if __name__ == "__main__":
    sys.exit(main())
