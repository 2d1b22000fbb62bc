"""Contrast of what a control shows against what it is drawn on, read from the screen's pixels in
the control's box (found on the accessibility bus), as WCAG 2 measures it."""

from collections import Counter

# WCAG AA: body text 4.5:1; large text (18 pt, 24 px and more) and icons 3:1.
BODY, LARGE = 4.5, 3.0
# Text of 24 px has strokes from its capitals' tops to its descenders' ends over some 18 rows or
# more; an icon or picture that tall is large too.
LARGE_INK = 18
# Fewer pixels than this that stand out are edge shading, not a stroke of the text.
STROKE_PIXELS = 6


def luminance(rgb):
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(first, second):
    a, b = sorted((luminance(first), luminance(second)), reverse=True)
    return (a + 0.05) / (b + 0.05)


def inner(pixels, width, inset=2):
    """The box without its outer rows and columns (a button's or a field's border is no text),
    when the box is large enough to keep an inside."""
    height = len(pixels) // width
    if width <= 4 * inset or height <= 4 * inset:
        return pixels, width
    rows = [pixels[y * width + inset:(y + 1) * width - inset] for y in range(inset, height - inset)]
    return [p for row in rows for p in row], width - 2 * inset


def measure(pixels, width):
    """(background, foreground, ratio, ink rows) of a box's pixels (rows of `width`): the
    background is its commonest colour inside its border, the foreground the colour of the
    pixels that stand out from it most, counting only a contrast that STROKE_PIXELS pixels reach
    (the core of a glyph's strokes, where anti-aliasing has left the pure colour, and not a stray
    pixel of edge shading); the ink rows how many rows, first to last, hold what stands out at
    least half as much; None for a box with nothing drawn on its background."""
    pixels, width = inner(pixels, width)
    counts = Counter(pixels)
    if len(counts) < 2:
        return None
    background, _ = counts.most_common(1)[0]
    drawn = sorted(((ratio(colour, background), colour, n) for colour, n in counts.items() if colour != background),
                   reverse=True)
    reached = 0
    for best, colour, n in drawn:
        reached += n
        if reached >= STROKE_PIXELS:
            break
    else:
        return None
    strong = {c for r, c, _ in drawn if r >= 1 + (best - 1) * 0.5}
    rows = [y for y in range(len(pixels) // width)
            if any(p in strong for p in pixels[y * width:(y + 1) * width])]
    ink = rows[-1] - rows[0] + 1 if rows else 0
    return background, colour, best, ink


def threshold(ink):
    return LARGE if ink >= LARGE_INK else BODY


# A row of a list draws several things side by side (a picture, a name, a date, a preview): its
# columns apart by more than COLUMN_GAP columns of bare ground, and in a line of a column runs of
# ink apart by more than APART, are separate things, each read on its own;
# lines of text are apart by more than LINE_GAP bare rows (thin strokes of a light text may leave
# a row or two of its middle unmarked).
COLUMN_GAP, APART = 8, 12
LINE_GAP = 3
# A part of a row this tall is its picture (a person's avatar), which carries no text to read.
PICTURE = 32
# The room of ground kept around a part, so that measure's border trim leaves its strokes whole.
MARGIN = 3


def _ground(pixels):
    """The ground of a box: its commonest colours (a fine pattern has a few) that together cover
    most of it."""
    counts = Counter(pixels).most_common(4)
    ground, covered = [], 0
    for colour, n in counts:
        ground.append(colour)
        covered += n
        if covered * 2 >= len(pixels) + len(pixels) // 3:
            break
    return ground


def _runs(lit, apart):
    """The runs of true in `lit`, joined over gaps narrower than `apart`, as (first, last)."""
    runs = []
    for i, on in enumerate(lit):
        if not on:
            continue
        if runs and i - runs[-1][1] <= apart:
            runs[-1][1] = i
        else:
            runs.append([i, i])
    return [tuple(r) for r in runs]


def parts(pixels, width):
    """The boxes (x, y, w, h, inside the given box) of what a row draws on its ground: columns of
    ink apart from each other, each cut into its lines, each line into its runs of ink; a tall
    column (a picture beside the texts) stays whole."""
    height = len(pixels) // width
    ground = _ground(pixels)

    def ink(colour):
        return all(sum(abs(a - b) for a, b in zip(colour, g)) > 60 for g in ground)

    inked = [[ink(pixels[y * width + x]) for x in range(width)] for y in range(height)]
    boxes = []
    for left, right in _runs([any(inked[y][x] for y in range(height)) for x in range(width)], COLUMN_GAP):
        for top, bottom in _runs([any(inked[y][left:right + 1]) for y in range(height)], LINE_GAP):
            for first, last in _runs([any(inked[y][x] for y in range(top, bottom + 1))
                                      for x in range(left, right + 1)], APART):
                boxes.append((left + first, top, last - first + 1, bottom - top + 1))
    return boxes


def measure_parts(pixels, width):
    """measure() of each text of a row (parts() short of PICTURE rows), each with a margin of its
    ground around it: [(box, measured)], measured None where nothing stands out."""
    height = len(pixels) // width
    out = []
    for x, y, w, h in parts(pixels, width):
        if h >= PICTURE:
            continue
        x0, y0 = max(0, x - MARGIN), max(0, y - MARGIN)
        x1, y1 = min(width, x + w + MARGIN), min(height, y + h + MARGIN)
        box = [pixels[row * width + col] for row in range(y0, y1) for col in range(x0, x1)]
        out.append(((x, y, w, h), measure(box, x1 - x0)))
    return out
