#!/usr/bin/python3
"""Loads the web remote's pages in headless Chromium and prints what a test
compares with its own walk of the parameter list.

  page_check.py PORT WIDTH [--deep | --click ID | PAGE...]

First the start page "/":
  start SECONDS FRAMES ENTRIES PROBLEMS
(FRAMES the frame names; ENTRIES the index's ids, "*" after the selected one,
"b" after one in black, "w" in white; PROBLEMS the exceptions, failed loads,
statuses of 400 and above and dialogs, counted.)  With --click, a click on the index entry of ID, then
  click PATH ENTRIES PROBLEMS
(PATH the right frame's path afterwards, ENTRIES the index as above.)
Else every page the index
lists at the start and for each top page (--deep: every page any index
lists; or the PAGEs given), through "/left/ID" and "/right/ID,WIDTH":
  page ID BOXES BOXWIDTH COLUMNS FLAT SECONDS PROBLEMS
(BOXES the div.box elements, BOXWIDTH the style's width of one, COLUMNS
the widths of div.column-1-cols .. -8-cols, FLAT 1 when the first box shows
one colour only, SECONDS the right page's load.)
"""
import io
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402

from PIL import Image  # noqa: E402

ENTRIES = """(function(d) {
  var out = [];
  d.querySelectorAll('div').forEach(function(e) {
    var a = e.querySelector('a'), f = e.querySelector('font');
    if (!a || !f) return;
    var id = a.getAttribute('href').replace('/left/', '');
    var sel = e.style.backgroundImage.indexOf('headerselected') >= 0 ? '*' : '';
    var colour = getComputedStyle(f).color == 'rgb(0, 0, 0)' ? 'b' : 'w';
    out.push(id + sel + colour);
  });
  return out.join(',');
})(%s)"""

PROBES = """(function() {
  function width(cls) {
    var d = document.createElement('div'); d.className = cls; document.body.appendChild(d);
    var w = getComputedStyle(d).width; d.remove(); return w.replace('px', '');
  }
  var cols = [];
  for (var n = 1; n <= 8; n++) cols.push(width('column-' + n + '-cols'));
  var first = document.querySelector('div.box'), r = first ? first.getBoundingClientRect() : null;
  return [document.querySelectorAll('div.box').length, width('box'), cols.join(','),
          r ? [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height].join(',') : ''].join(' ');
})()"""


def counted(b):
    p = b.problems()
    # The browser asks for "/favicon.ico" on its own; the server answers it 404 by design.
    statuses = [s for s in p["statuses"] if not s[1].endswith("/favicon.ico")]
    return "%d,%d,%d,%d" % (len(p["exceptions"]), len(p["failed"]), len(statuses), len(p["dialogs"]))


def details(b):
    p = b.problems()
    return "; ".join(str(x) for k in ("exceptions", "failed", "statuses", "dialogs") for x in p[k]
                     if not (k == "statuses" and x[1].endswith("/favicon.ico")))


def flat(b, rect):
    if not rect:
        return 1
    x, y, w, h = (float(v) for v in rect.split(","))
    if w < 2 or h < 2:
        return 1
    png = b.screenshot(x, y, w, h)
    colours = Image.open(io.BytesIO(png)).convert("RGB").getcolors(1 << 20)
    return 1 if colours is None or len(colours) <= 1 else 0


def click(b, page):
    b.clear()
    frame = "document.querySelector('frame[name=%s]')"
    at = b.evaluate("(function() { var f = %s, a = f.contentDocument.querySelector('a[href=\"/left/%d\"]');"
                    " var r = a.getBoundingClientRect(), o = f.getBoundingClientRect();"
                    " return [o.left + r.left + 10, o.top + r.top + r.height / 2]; })()" % (frame % "left", page))
    b.click(at[0], at[1])
    path = ""
    for _ in range(100):
        b.pump(0.05)
        path = b.evaluate(frame % "right" + ".contentWindow.location.pathname")
        left = b.evaluate(frame % "left" + ".contentWindow.location.pathname")
        ready = b.evaluate(frame % "left" + ".contentDocument.readyState")
        if path.startswith("/right/%d," % page) and left == "/left/%d" % page and ready == "complete":
            break
    b.pump(0.3)
    entries = b.evaluate(ENTRIES % (frame % "left" + ".contentDocument"))
    print("click %s %s %s" % (path, entries, counted(b)), details(b), flush=True)
    return 0


def main():
    port, width = int(sys.argv[1]), int(sys.argv[2])
    base = "http://127.0.0.1:%d" % port
    with Browser(width=width + 200, height=900) as b:
        took = b.navigate(base + "/", settle=0.3)
        frames = b.evaluate("Array.from(document.querySelectorAll('frame')).map(f => f.name).join(',')")
        entries = b.evaluate(ENTRIES % "document.querySelector('frame[name=left]').contentDocument")
        print("start %.3f %s %s %s" % (took or -1, frames, entries, counted(b)), details(b), flush=True)
        if sys.argv[3:4] == ["--click"]:
            return click(b, int(sys.argv[4]))
        deep = "--deep" in sys.argv[3:]
        pages = [int(p) for p in sys.argv[3:] if p != "--deep"]
        crawl = not pages
        tops = {10178, 10177, 10707}
        seen = set(pages)
        if crawl:
            for e in entries.split(","):
                pages.append(int(e.rstrip("*bw")))
            seen = set(pages)
        i = 0
        while i < len(pages):
            page = pages[i]
            i += 1
            b.clear()
            b.navigate("%s/left/%d" % (base, page), settle=0)
            listed = b.evaluate(ENTRIES % "document")
            if crawl and (deep or page in tops):
                for e in listed.split(","):
                    n = int(e.rstrip("*bw"))
                    if n not in seen:
                        seen.add(n)
                        pages.append(n)
            took = b.navigate("%s/right/%d,%d" % (base, page, width), settle=0.05)
            boxes, box_width, columns, rect = (b.evaluate(PROBES).split(" ") + [""])[:4]
            print("page %d %s %s %s %d %.3f %s" % (page, boxes, box_width, columns, flat(b, rect), took or -1,
                                                   counted(b)), details(b), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
