#!/usr/bin/python3
"""Draws the region gift pictures of the UI bundle from the gift table.

Reads core/gifts/region_gifts.tsv (the same table the runtime core embeds), gives every row the
slug the core gives it, and writes one 96x96 WebP badge per row to
ui/public/assets/tiktok-gifts/ae/<slug>.webp: a diagonal colour gradient (hue from the name), the
gift's initials and its price in coins. Files in that folder that no row names are removed, so the
bundle carries exactly the table's pictures.

The pictures are committed; run this again after editing the table:

    /usr/bin/python3 tools/gifts/make_gift_pictures.py

Needs Debian's python3-pil (with WebP support) and fonts-dejavu-core or fonts-noto-core.
"""

from __future__ import annotations

import argparse
import colorsys
import re
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont, features

ROOT = Path(__file__).resolve().parents[2]
TABLE = ROOT / "core" / "gifts" / "region_gifts.tsv"
OUT_DIR = ROOT / "ui" / "public" / "assets" / "tiktok-gifts" / "ae"
SIZE = 96
# Drawn at four times the size and scaled down, for smooth edges.
SCALE = 4
FONTS = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
]


def read_table(path: Path) -> list[tuple[str, int]]:
    lines = path.read_text(encoding="utf-8").splitlines()
    if not lines or lines[0] != "name\tcoins":
        raise SystemExit(f"{path}: the first line must be the header 'name<TAB>coins'")
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        if not line:
            continue
        name, sep, coins = line.partition("\t")
        if not sep or not name or not coins.isdigit():
            raise SystemExit(f"{path}:{number}: expected 'name<TAB>coins', got {line!r}")
        rows.append((name, int(coins)))
    return rows


def slug_of(name: str) -> str:
    # Same rule as giftSlug in core/gifts: "&" reads as "and", other runs become one "-".
    lowered = name.lower().replace("&", " and ")
    return re.sub(r"[^a-z0-9]+", "-", lowered).strip("-")


def slugs_of(names: list[str]) -> list[str]:
    seen: dict[str, int] = {}
    out = []
    for name in names:
        slug = slug_of(name)
        seen[slug] = seen.get(slug, 0) + 1
        out.append(slug if seen[slug] == 1 else f"{slug}-{seen[slug]}")
    return out


def name_hash(name: str) -> int:
    # The same hash as the seed badges of the core: hash * 31 + UTF-16 unit, 32-bit signed.
    data = name.encode("utf-16-le")
    value = 0
    for i in range(0, len(data), 2):
        value = (value * 31 + (data[i] | data[i + 1] << 8)) & 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def hsl(hue: float, saturation: float, lightness: float) -> tuple[int, int, int]:
    r, g, b = colorsys.hls_to_rgb(hue / 360.0, lightness, saturation)
    return (round(r * 255), round(g * 255), round(b * 255))


def initials(name: str) -> str:
    words = re.findall(r"[A-Za-z0-9]+", name)
    if not words:
        return name.strip()[:1].upper() or "G"
    return "".join(word[0] for word in words[:2]).upper()


def price_text(coins: int) -> str:
    return f"{coins // 1000}K" if coins >= 10000 and coins % 1000 == 0 else f"{coins:,}"


def font(size: int) -> ImageFont.FreeTypeFont:
    for path in FONTS:
        if Path(path).exists():
            return ImageFont.truetype(path, size)
    raise SystemExit("no bold sans font found; install fonts-dejavu-core")


def fitted_font(draw: ImageDraw.ImageDraw, text: str, size: int, width: int):
    while size > 8:
        face = font(size)
        left, _, right, _ = draw.textbbox((0, 0), text, font=face)
        if right - left <= width:
            return face
        size -= 2
    return font(size)


def draw_badge(name: str, coins: int) -> Image.Image:
    big = SIZE * SCALE
    hue = abs(name_hash(name)) % 360
    start = hsl(hue, 0.86, 0.60)
    end = hsl((hue + 48) % 360, 0.84, 0.48)

    # Diagonal gradient from the top left to the bottom right, drawn small and scaled up.
    gradient = Image.new("RGB", (SIZE, SIZE))
    pixels = gradient.load()
    for y in range(SIZE):
        for x in range(SIZE):
            t = (x + y) / (2 * (SIZE - 1))
            pixels[x, y] = tuple(round(a + (b - a) * t) for a, b in zip(start, end))
    gradient = gradient.resize((big, big), Image.BILINEAR)

    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, big - 1, big - 1), radius=22 * SCALE, fill=255)
    badge = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    badge.paste(gradient, (0, 0), mask)

    overlay = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(overlay)
    draw.ellipse(
        ((70 - 14) * SCALE, (24 - 14) * SCALE, (70 + 14) * SCALE, (24 + 14) * SCALE),
        fill=(255, 255, 255, 61),
    )
    letters = initials(name)
    face = fitted_font(draw, letters, 36 * SCALE, 72 * SCALE)
    draw.text((48 * SCALE, 44 * SCALE), letters, font=face, fill=(255, 255, 255, 255), anchor="mm")

    price = price_text(coins)
    small = fitted_font(draw, price, 13 * SCALE, 60 * SCALE)
    left, top, right, bottom = draw.textbbox((0, 0), price, font=small, anchor="mm")
    coin = 10 * SCALE
    pill_width = (right - left) + coin + 14 * SCALE
    pill_left = 48 * SCALE - pill_width // 2
    draw.rounded_rectangle(
        (pill_left, 66 * SCALE, pill_left + pill_width, 84 * SCALE),
        radius=9 * SCALE,
        fill=(0, 0, 0, 70),
    )
    coin_left = pill_left + 5 * SCALE
    draw.ellipse(
        (coin_left, 70 * SCALE, coin_left + coin, 70 * SCALE + coin),
        fill=(255, 204, 51, 255),
        outline=(204, 136, 0, 255),
        width=SCALE,
    )
    text_centre = coin_left + coin + 3 * SCALE + (right - left) // 2
    draw.text((text_centre, 75 * SCALE), price, font=small, fill=(255, 255, 255, 255), anchor="mm")

    badge = Image.alpha_composite(badge, overlay)
    return badge.resize((SIZE, SIZE), Image.LANCZOS)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=OUT_DIR, help="output folder")
    args = parser.parse_args()
    if not features.check("webp"):
        raise SystemExit("Pillow lacks WebP support; install Debian's python3-pil")

    rows = read_table(TABLE)
    slugs = slugs_of([name for name, _ in rows])
    args.out.mkdir(parents=True, exist_ok=True)
    wanted = set()
    for (name, coins), slug in zip(rows, slugs):
        target = args.out / f"{slug}.webp"
        wanted.add(target.name)
        draw_badge(name, coins).save(target, "WEBP", quality=80, method=6)
    for stale in args.out.glob("*.webp"):
        if stale.name not in wanted:
            stale.unlink()
    print(f"wrote {len(wanted)} pictures to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
