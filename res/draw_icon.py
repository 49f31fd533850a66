"""Draws tarvelin.ico: a clock face, 32 x 32 pixels in the 16 standard Windows colours.

Usage: draw_icon.py [ICO]. Run it from anywhere; without ICO it writes the icon beside itself,
where the build takes it from. The tests draw it elsewhere and compare.
"""
import math
import pathlib
import struct
import sys

SIZE = 32

# The 16-colour VGA palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, RED, WHITE = 0, 4, 8, 9, 15
TRANSPARENT = None


def hand(pixels, angle_deg, length, colour, width):
    """Paints a hand from the centre; 0 degrees points at twelve o'clock."""
    c = (SIZE - 1) / 2
    a = math.radians(angle_deg)
    for step in range(int(length * 4) + 1):
        r = step / 4
        x, y = c + r * math.sin(a), c - r * math.cos(a)
        for dx in range(-width, width + 1):
            for dy in range(-width, width + 1):
                px, py = round(x + dx * 0.5), round(y + dy * 0.5)
                if 0 <= px < SIZE and 0 <= py < SIZE:
                    pixels[py][px] = colour


def draw():
    c = (SIZE - 1) / 2
    pixels = [[TRANSPARENT] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            if d <= 15.6:
                pixels[y][x] = NAVY if d > 13.2 else WHITE
    for hour in range(12):
        a = math.radians(hour * 30)
        radii = (10.0, 10.8, 11.6, 12.4) if hour % 3 == 0 else (11.6, 12.4)
        for r in radii:
            x, y = round(c + r * math.sin(a)), round(c - r * math.cos(a))
            pixels[y][x] = BLACK if hour % 3 == 0 else GREY
    hand(pixels, 10 * 30 + 10, 6.5, BLACK, 1)  # hour hand at about ten past ten
    hand(pixels, 60, 10.0, BLACK, 1)
    hand(pixels, 200, 11.0, RED, 0)
    return pixels


def ico_bytes(pixels):
    xor = bytearray()
    mask = bytearray()
    for row in reversed(pixels):  # bitmaps are stored bottom-up
        colours = [BLACK if p is TRANSPARENT else p for p in row]
        xor += bytes((colours[i] << 4) | colours[i + 1] for i in range(0, SIZE, 2))
        bits = 0
        for p in row:
            bits = (bits << 1) | (p is TRANSPARENT)
        mask += bits.to_bytes(SIZE // 8, "big")
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 0, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).with_name(
        "tarvelin.ico")
    out.write_bytes(ico_bytes(draw()))
    print(f"wrote {out}")
