#!/usr/bin/env python3
"""ui_snap --help-dump against the list of ids with a help text: exactly
those ids, 748 distinct texts, the shared groups with one text each, and
every id an element of the plug-in or the stand-alone catalogue.

    help_dump_test.py UI_SNAP DUMP_CATALOGUE
"""
import os
import subprocess
import sys
import tempfile

HELP_IDS = (
    "1, 6-8, 10, 11, 13, 16-25, 27, 29, 31, 33, 35, 45, 55, 65, 75, 85, 87-92, 98-100, 105, 107, 109-127, "
    "152-154, 156-159, 161, 204, 205, 218, 225-231, 237, 238, 242-244, 247-263, 270, 271, 274, 276-280, "
    "290-292, 294, 311, 312, 315-320, 330-333, 335, 337-339, 349-377, 379-387, 389, 394-400, 404, "
    "406-411, 416, 419, 420, 422, 424-446, 449-454, 457-468, 500-505, 508-512, 515-526, 529, 533-540, "
    "542, 544-549, 551-563, 821-824, 826, 828-831, 833, 853, 863, 873, 883, 893, 903, 913, 923, 933, 943, "
    "953, 963, 984, 993, 1003, 1004, 1260, 1262-1265, 1267-1269, 1272, 1273, 1531-1533, 1535, 1545-1547, "
    "1804-1810, 1820, 1830, 1840, 1850-1856, 1866, 1867, 1877-1882, 1884, 1885, 1887, 1888, 1890, 1891, "
    "1893, 1894, 2151-2156, 2158, 2160, 2161, 2164, 2168-2173, 2176, 2178-2182, 2194, 2204, 2215, 2224, "
    "2234, 2244, 2254, 2264, 2274, 2314, 2324, 2334, 2344, 2354, 2364, 2374, 2404, 2414, 2424, 2434, "
    "2444, 2455-2460, 2470, 2493-2495, 2505-2507, 2517, 2518, 2584-2590, 2592-2594, 2607-2611, 2613-2621, "
    "2631, 2641, 2651, 2661, 2671, 2681, 2691, 2701-2703, 2714-2718, 2728-2732, 2746, 2750, 2751, 2754, "
    "2756-2759, 2770, 2771, 2782-2785, 2788-2800, 2802-2806, 2813-2817, 2820, 2822-2824, 2826, 2828, "
    "2829, 2831, 2832, 2860-2868, 2870, 2871, 2873-2876, 2879, 3003, 3004, 3009, 3010, 3015, 3016, 3030, "
    "3031, 3034, 3181-3195, 3198-3201, 3207, 3217, 3227, 3237, 3247, 3257, 3267, 3277, 3287, 3297, 3307, "
    "3317, 3327, 3337, 3347, 3357, 3387, 3397, 3407, 3417, 3427, 3438, 3447, 3457, 3617, 3647, 3657, "
    "3667, 3677, 3687, 3699, 3707, 3709, 3714, 3715, 3726, 3736, 3766, 3776, 3796-3798, 3802, 3803, 3809, "
    "3811, 3812, 3817, 3821-3823, 3825-3827, 3834-3846, 3912, 3914, 3915, 3918-3925, 3940, 9041, 9042, "
    "9046-9053, 10050-10055, 10057-10064, 10066-10078, 10081-10086, 10092, 10093, 10101-10110, "
    "10115-10120, 10125-10131, 10134-10138, 10149-10153, 10155-10157, 10164-10171, 10174, 10176-10178, "
    "10181, 10183-10192, 10194, 10197, 10199-10201, 10206, 10212-10215, 10217-10219, 10221-10223, 10228, "
    "10229, 10231, 10233-10239, 10241-10243, 10245-10250, 10299, 10425, 10426, 10438-10442, 10444, 10448, "
    "10450, 10452, 10454, 10455, 10457, 10461, 10462, 10474, 10479, 10480, 10484, 10485, 10487, 10489, "
    "10490, 10492-10499, 10502, 10503, 10506-10508, 10517-10519, 10522-10525, 10555-10559, 10563, 10567, "
    "10568, 10570-10575, 10598, 10599, 10601-10608, 10610-10613, 10623, 10624, 10626, 10628, 10630, "
    "10633, 10634, 10636, 10638, 10640, 10642-10645, 10649, 10661-10664, 10670, 10672, 10676, 10678, "
    "10695, 10699-10703, 10715, 10718, 10719, 10724, 10764, 10766, 10769, 10781-10787, 10789, 10791, "
    "10797, 10798, 10816, 10831, 10843-10845, 10848, 10851-10855, 10858, 10860, 10861, 10864, 10880, "
    "10882-10884, 10886 "
)

SHARED = [[3192, 10497, 10557, 10797, 10798], [460, 464], [10496, 10559, 10785]]


def listed():
    out = set()
    for item in HELP_IDS.split(","):
        a, _, b = item.strip().partition("-")
        out.update(range(int(a), int(b or a) + 1))
    return out


def main():
    ui_snap, dump_catalogue = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "help.tsv")
        subprocess.run([ui_snap, "--help-dump", path], check=True)
        with open(path, "rb") as f:
            lines = f.read().split(b"\n")
    assert lines[-1] == b"", "the dump ends with a line break"
    texts = {}
    for line in lines[:-1]:
        ident, tab, text = line.partition(b"\t")
        assert tab and text, line[:60]
        assert int(ident) not in texts, ident
        texts[int(ident)] = text
    problems = []
    if set(texts) != listed():
        problems.append("ids: missing %s, extra %s" % (sorted(listed() - set(texts))[:10], sorted(set(texts) - listed())[:10]))
    distinct = set(texts.values())
    if len(distinct) != 748:
        problems.append("%d distinct texts, not 748" % len(distinct))
    for group in SHARED:
        if len({texts.get(i) for i in group}) != 1:
            problems.append("group %s has more than one text" % group)
    for group in SHARED[1:]:
        if sum(1 for t in texts.values() if t == texts.get(group[0])) != len(group):
            problems.append("the text of %s serves other ids too" % group)
    elements = set()
    for flavour in ("plugin", "standalone"):
        out = subprocess.run([dump_catalogue, flavour], check=True, capture_output=True).stdout
        for row in out.split(b"\n")[1:]:
            if row:
                elements.add(int(row.split(b"\t")[1]))
    stray = sorted(set(texts) - elements)
    if stray:
        problems.append("ids that are no catalogue element: %s" % stray[:10])
    if texts.get(512) != b"ASIO right channel normal output.\\n\\nSee [[511]." or b"&mu;" not in texts.get(111, b""):
        problems.append("the markers of 512 and 111 are not as written")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
