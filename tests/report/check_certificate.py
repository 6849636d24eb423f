#!/usr/bin/env python3
"""Checks a certificate that certificate_test wrote (in either build) against what it must show.

    check_certificate.py FILE.pdf FILE.json

The JSON file says what: the number of pages; the largest size; texts that must and must not be in
it (compared with any run of white space as one space); embedded fonts whose names must and must not
appear; table rows whose cells must stand in order on one line of a page; and the header text that
every page holding such a row repeats. Besides, on the build machine's PDF tools:

- qpdf finds no fault; every font is embedded, with every part of its composite glyphs
  (tests/deps/embedded_glyphs.py);
- page i of N says "Page i of N"; the end mark stands once, on the last page;
- no word lies outside the text area or in the footer's band but the footer's own.
"""
import json
import os
import re
import subprocess
import sys

# The page and its text area in points, as report/page_flow.h sets them (y from the top here).
PAGE_WIDTH = 595.276
PAGE_HEIGHT = 841.89
MARGIN_SIDE = 56.7
MARGIN_TOP = 56.7
MARGIN_BOTTOM = 62.0
FOOTER_BAND = PAGE_HEIGHT - 52.0  # the footer's words start below this
SLACK = 1.5  # poppler's boxes use the font's ascent and descent, a little beyond the glyphs
END_MARK = "— End of certificate —"

HERE = os.path.dirname(os.path.abspath(__file__))
EMBEDDED_GLYPHS = os.path.join(HERE, "..", "deps", "embedded_glyphs.py")


def tool(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout.decode("utf-8")


def collapse(text):
    return " ".join(text.split())


def row_pattern(cells):
    parts = [r"\s+".join(re.escape(word) for word in cell.split()) for cell in cells]
    return re.compile(r"(?:^|\s)" + r"\s+".join(parts) + r"(?:\s|$)")


def words_off_the_text_area(pdf):
    """Words (with their page) that lie outside the text area or stray into the footer's band."""
    html = tool("pdftotext", "-bbox", "-enc", "UTF-8", pdf, "-")
    wrong = []
    page = 0
    for line in html.splitlines():
        if "<page " in line:
            page += 1
        m = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)</word>', line)
        if not m:
            continue
        x_min, y_min, x_max, y_max = (float(v) for v in m.groups()[:4])
        inside = MARGIN_SIDE - SLACK <= x_min and x_max <= PAGE_WIDTH - MARGIN_SIDE + SLACK
        if y_min >= FOOTER_BAND:
            inside = inside and y_max <= PAGE_HEIGHT - 20
        else:
            inside = inside and y_min >= MARGIN_TOP - 4 * SLACK and y_max <= PAGE_HEIGHT - MARGIN_BOTTOM + SLACK
        if not inside:
            wrong.append(f"page {page}: {m.group(5)!r} at x {x_min:.1f}..{x_max:.1f}, y {y_min:.1f}..{y_max:.1f}")
    return wrong


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_certificate.py FILE.pdf FILE.json")
    pdf, expected_file = sys.argv[1:]
    with open(expected_file, encoding="utf-8") as f:
        expected = json.load(f)
    problems = []

    if expected["pages"] < 1:
        sys.exit(f"{expected_file}: names no pages: the program did not make the certificate")
    subprocess.run(["qpdf", "--check", pdf], check=True, capture_output=True)
    pages = int(re.search(r"^Pages:\s+(\d+)", tool("pdfinfo", pdf), re.M).group(1))
    if pages != expected["pages"]:
        problems.append(f"{pages} pages, the program counted {expected['pages']}")

    font_lines = tool("pdffonts", pdf).splitlines()[2:]
    names = [line.split()[0] for line in font_lines]
    for line in font_lines:
        if line.split()[-5] != "yes":
            problems.append(f"font not embedded: {line}")
    for wanted in expected["fonts"]:
        if not any(wanted in name for name in names):
            problems.append(f"no embedded font {wanted} among {names}")
    for unwanted in expected["no_fonts"]:
        if any(unwanted in name for name in names):
            problems.append(f"font {unwanted} embedded, though not needed: {names}")
    glyphs = subprocess.run([sys.executable, EMBEDDED_GLYPHS, pdf], capture_output=True, text=True)
    if glyphs.returncode != 0:
        problems.append(f"an embedded font lacks glyphs: {glyphs.stderr.strip()}")

    page_texts = [tool("pdftotext", "-layout", "-enc", "UTF-8", "-f", str(i), "-l", str(i), pdf, "-")
                  for i in range(1, pages + 1)]
    for i, text in enumerate(page_texts, 1):
        if f"Page {i} of {pages}" not in text:
            problems.append(f"page {i} does not say \"Page {i} of {pages}\"")
    marks = [i for i, text in enumerate(page_texts, 1) for _ in range(text.count(END_MARK))]
    if marks != [pages]:
        problems.append(f"the end mark stands on pages {marks}, not once on the last page ({pages})")

    text = collapse(tool("pdftotext", "-enc", "UTF-8", pdf, "-"))
    layout = collapse(" ".join(page_texts))
    for wanted in expected["contains"]:
        if collapse(wanted) not in text:
            problems.append(f"lacks {wanted!r}")
    for unwanted in expected["absent"]:
        if collapse(unwanted) in text or collapse(unwanted) in layout:
            problems.append(f"holds {unwanted!r}")

    pages_with_rows = set()
    for cells in expected["rows"]:
        pattern = row_pattern(cells)
        found = [i for i, page in enumerate(page_texts, 1) if any(pattern.search(line) for line in page.splitlines())]
        if not found:
            problems.append(f"no line holds the row {cells}")
        pages_with_rows.update(found)
    if expected["rows"] and expected["header"]:
        for i in sorted(pages_with_rows):
            if expected["header"] not in page_texts[i - 1]:
                problems.append(f"page {i} holds table rows without the header row ({expected['header']!r})")

    problems += words_off_the_text_area(pdf)[:20]

    size = os.path.getsize(pdf)
    if size > expected["max_bytes"]:
        problems.append(f"{size} bytes, more than {expected['max_bytes']}")

    print(f"{pdf}: {pages} pages, {size} bytes, fonts {', '.join(names)}, {len(expected['rows'])} rows checked")
    for p in problems:
        print(f"check_certificate: {pdf}: {p}", file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
