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
