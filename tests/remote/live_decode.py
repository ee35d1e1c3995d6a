#!/usr/bin/env python3
"""Decodes a live data reply ("/update") into its records, from the record
tables alone (not from the server's code nor the page's script).

Usage: live_decode.py [--flat] [FILE]   (the reply, header included or
not; stdin without FILE).  Prints one JSON object a line: first
{"header": ...}, then one per record with "kind" (number), "name", "count",
"id", "idx" and the kind's fields by name.  A malformed reply prints
{"error": ...} as its last line and exits 1.  --flat prints each record as
"NAME id idx field=value ..." (texts as JSON strings) after a line
"header N" (N: the header's bytes), and an error as "error TEXT".
"""
import json
import sys

END = 9999

NAMES = {1: "WAVE", 2: "MPX", 3: "RF", 4: "PEQ", 5: "DISPLAYONE", 6: "DISPLAYTWO", 10: "SLIDER",
         11: "BOOL_CHECK", 14: "STRING", 15: "ENUM", 16: "BOOL_SWITCH", 17: "ENUMACTION2",
         19: "MBBANDS", 20: "BUTTON", 21: "SPECTRUM"}


class Malformed(Exception):
    pass


def text_of(words):
    """Two characters a word, high byte first; a zero low byte ends an odd text."""
    out = bytearray()
    for w in words:
        out.append(w >> 8)
        out.append(w & 0xFF)
    if out and out[-1] == 0:
        out.pop()
    return out.decode("latin-1")


def u32(words, at):
    return words[at] | words[at + 1] << 16


def s32(words, at):
    v = u32(words, at)
    return v - (1 << 32) if v & 0x80000000 else v


def fields(kind, f):
    """The fields of one record (f: the words after idx, terminator excluded)."""
    def need(n):
        if len(f) != n:
            raise Malformed("kind %d: %d field words, expected %d" % (kind, len(f), n))

    if kind in (11, 16):
        need(4)
        return dict(width=f[0], height=f[1], active=f[2], value=f[3])
    if kind in (15, 17):
        need(3)
        return dict(active=f[0], value=s32(f, 1))
    if kind == 20:
        need(1)
        return dict(active=f[0])
    if kind == 14:
        if len(f) < 3:
            raise Malformed("string record too short")
        return dict(width=f[0], height=f[1], active=f[2], text=text_of(f[3:]))
    if kind == 10:
        if len(f) < 11:
            raise Malformed("slider record too short")
        r = dict(width=f[0], height=f[1], active=f[2], number_slider_pos=u32(f, 3),
                 current_slider_pos=u32(f, 5), preset_default_slider_pos=u32(f, 7))
        n = f[9]
        at = 10
        w = (n + 1) // 2
        r["text"] = text_of(f[at:at + w])[:n]
        at += w
        if at >= len(f):
            raise Malformed("slider record ends in its text")
        m = f[at]
        at += 1
        w2 = (m + 1) // 2
        r["text_numonly"] = text_of(f[at:at + w2])[:m]
        if at + w2 != len(f):
            raise Malformed("slider texts do not fill the record")
        return r
    if kind == 5:
        if len(f) < 11:
            raise Malformed("DisplayOne record too short")
        t = f[10]
        need(11 + t)
        return dict(width=f[0], height=f[1], active=f[2], dbs=f[3], align_right=f[4], actual=f[5],
                    gray=f[6], black=f[7], median=f[8], color=f[9], text=text_of(f[11:]))
    if kind == 6:
        need(17)
        keys = ["width", "height", "active", "dbs", "align_right", "show", "actual1", "actual2", "gray1",
                "gray2", "black1", "black2", "median1", "median2", "gate_mode", "overflow1", "overflow2"]
        return dict(zip(keys, f))
    if kind == 1:
        if len(f) < 4:
            raise Malformed("wave record too short")
        need(4 + 8 * f[0])
        return dict(width=f[0], height=f[1], active=f[2], ghosting=f[3],
                    columns=[list(f[at:at + 8]) for at in range(4, len(f), 8)])
    if kind == 2:
        if len(f) < 3:
            raise Malformed("MPX record too short")
        need(3 + 6 * f[0])
        return dict(width=f[0], height=f[1], active=f[2],
                    columns=[list(f[at:at + 6]) for at in range(3, len(f), 6)])
    if kind in (3, 4, 19, 21):
        if len(f) < 3:
            raise Malformed("kind %d: record too short" % kind)
        r = dict(width=f[0], height=f[1], active=f[2])
        r.update(PAYLOADS[kind](f[0], f[1], list(f[3:])))
        return r
    return dict(words=list(f))


def rf_payload(w, h, p):
    """The mask (w words), then two rows a column; nothing for w = 0."""
    if len(p) != 3 * w:
        raise Malformed("RF payload of %d words at width %d" % (len(p), w))
    return dict(mask=p[:w], curves=[p[w + 2 * i:w + 2 * i + 2] for i in range(w)])


def meter(p, at):
    """A band meter: 0 alone, or 33 then 33 values."""
    if at >= len(p):
        raise Malformed("band meter missing")
    if p[at] == 0:
        return None, at + 1
    if p[at] != 33 or at + 34 > len(p):
        raise Malformed("band meter of %d values" % p[at])
    return p[at + 1:at + 34], at + 34


def signed512(w):
    """A value written as int(v x 512 + 0.5) - 32768."""
    return ((w + 32768) & 0xFFFF) / 512.0


def peq_payload(w, h, p):
    if len(p) < 3:
        raise Malformed("PEQ payload too short")
    r = dict(range=p[0], mode=p[1])
    r["meter"], at = meter(p, 2)
    if at >= len(p):
        raise Malformed("PEQ band count missing")
    bands = p[at]
    at += 1
    r["bands"] = [signed512(v) for v in p[at:at + bands]]
    at += bands
    curves = []
    while at < len(p):
        n = p[at]
        curves.append([signed512(v) for v in p[at + 1:at + 1 + n]])
        if at + 1 + n > len(p):
            raise Malformed("PEQ curve cut")
        at += 1 + n
    if bands and len(curves) != 2:
        raise Malformed("PEQ with %d curves" % len(curves))
    r["curves"] = curves
    return r


def mbbands_payload(w, h, p):
    if len(p) < 2:
        raise Malformed("multiband payload too short")
    mode, bands = p[0], p[1]
    at = 2
    curves = []
    for _ in range(mode):
        curve = []
        for _ in range(bands):
            if at + 1 + w > len(p):
                raise Malformed("multiband curve cut")
            curve.append(dict(shown=p[at], rows=p[at + 1:at + 1 + w]))
            at += 1 + w
        curves.append(curve)
    m1, at = meter(p, at)
    m2, at = meter(p, at)
    if at != len(p):
        raise Malformed("multiband payload: %d words left" % (len(p) - at))
    return dict(mode=mode, bands=bands, curves=curves, meters=[m1, m2])


def spectrum_payload(w, h, p):
    """Per column n, then n + 1 row bytes padded to even, the earlier low."""
    columns = []
    at = 0
    while at < len(p):
        n = p[at]
        words = (n + 2) // 2
        if at + 1 + words > len(p):
            raise Malformed("spectrum column cut")
        rows = []
        for v in p[at + 1:at + 1 + words]:
            rows += [v & 0xFF, v >> 8]
        columns.append(dict(n=n, rows=rows))
        at += 1 + words
    return dict(columns=columns)


PAYLOADS = {3: rf_payload, 4: peq_payload, 19: mbbands_payload, 21: spectrum_payload}


def decode(data):
    """The header text and the records of a reply."""
    header = ""
    cut = data.find(b"\r\n\r\n")
    if data.startswith(b"HTTP/") and cut >= 0:
        header = data[:cut + 4].decode("latin-1")
        data = data[cut + 4:]
    if len(data) % 2:
        raise Malformed("odd byte count %d" % len(data))
    words = [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]
    records = []
    at = 0
    while at < len(words):
        if at + 4 > len(words):
            raise Malformed("record head cut at word %d" % at)
        kind, count, rid, idx = words[at:at + 4]
        end = at + 4 + count
        if count < 1 or end > len(words):
            raise Malformed("record at word %d: count %d runs past the reply" % (at, count))
        if words[end - 1] != END:
            raise Malformed("record at word %d does not end in 9999" % at)
        r = dict(kind=kind, name=NAMES.get(kind, "?"), count=count, id=rid, idx=idx)
        r.update(fields(kind, words[at + 4:end - 1]))
        records.append(r)
        at = end
    return header, records


def flat(r):
    head = "%s %d %d" % (r["name"], r["id"], r["idx"])
    rest = " ".join("%s=%s" % (k, json.dumps(v) if isinstance(v, (str, list)) else v)
                    for k, v in r.items() if k not in ("kind", "name", "count", "id", "idx"))
    return head + (" " + rest if rest else "")


def main():
    args = sys.argv[1:]
    flat_out = bool(args) and args[0] == "--flat"
    if flat_out:
        args = args[1:]
    data = open(args[0], "rb").read() if args else sys.stdin.buffer.read()
    try:
        header, records = decode(data)
    except Malformed as e:
        print("error " + str(e) if flat_out else json.dumps({"error": str(e)}))
        return 1
    print("header %d" % len(header) if flat_out else json.dumps({"header": header}))
    for r in records:
        print(flat(r) if flat_out else json.dumps(r))
    return 0


if __name__ == "__main__":
    sys.exit(main())
