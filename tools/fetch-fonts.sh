#!/usr/bin/env bash
# Fetches and converts the fonts the plug-in embeds into a cache outside the repository:
#   Monaspace Krypton (SIL Open Font License 1.1), from the npm package @fontsource/monaspace-krypton,
#   Bebas Neue (SIL Open Font License 1.1), from Debian's fonts-bebas-neue, as the title face.
# Both ship CFF outlines (the npm package inside WOFF2); they become plain TrueType files.
# Idempotent: does nothing when every file is already there.
# Usage: tools/fetch-fonts.sh [cache-dir]   (default: $ZINDRAVEL_FONT_DIR or ~/.cache/zindravel/fonts)
set -euo pipefail

dest="${1:-${ZINDRAVEL_FONT_DIR:-$HOME/.cache/zindravel/fonts}}"
# The npm package's tarball, checked against the integrity hash the registry publishes for it.
tarball="https://registry.npmjs.org/@fontsource/monaspace-krypton/-/monaspace-krypton-5.2.5.tgz"
integrity="sha512-dOWSb0DtSMfjbptckxTme2FKNfRkFtmTuNRQ86sBki/CanR4ajSrE+GuJoCm9Kl3352CvafoRt2fDo8FU+Gz4A=="
bebas="/usr/share/fonts/opentype/bebas-neue/BebasNeue-Regular.otf"
outputs=(MonaspaceKryptonFrozen-Regular.ttf MonaspaceKryptonFrozen-Bold.ttf MonaspaceKryptonFrozen-Italic.ttf
         TitleFont.ttf LICENSE-MonaspaceKrypton.txt LICENSE-BebasNeue.txt)

complete=1
for f in "${outputs[@]}"; do [ -s "$dest/$f" ] || complete=0; done
[ "$complete" = 1 ] && exit 0

mkdir -p "$dest"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$tarball" "$integrity" "$work/krypton.tgz" <<'PY'
import base64, hashlib, sys, urllib.request
url, integrity, out = sys.argv[1:4]
data = urllib.request.urlopen(url, timeout=120).read()
digest = "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()
if digest != integrity:
    sys.exit(f"fetch-fonts: {url} does not match its published integrity hash")
with open(out, "wb") as f:
    f.write(data)
PY
tar -xzf "$work/krypton.tgz" -C "$work"
files="$work/package/files"

[ -f "$bebas" ] || { echo "fetch-fonts: $bebas missing (install fonts-bebas-neue)" >&2; exit 1; }

# Debian's fontTools and brotli live with the system interpreter, not with any other python on PATH.
/usr/bin/python3 - "$files" "$bebas" "$work" <<'PY'
import sys
from fontTools.ttLib import TTFont, newTable
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

files, bebas, work = sys.argv[1:4]

def to_truetype(src, dst):
    """Writes src as a plain TrueType file: no WOFF wrapper, quadratic glyf outlines in place of CFF."""
    font = TTFont(src)
    font.flavor = None
    if "CFF " in font:
        glyphOrder = font.getGlyphOrder()
        glyphSet = font.getGlyphSet()
        glyphs = {}
        for name in glyphOrder:
            pen = TTGlyphPen(glyphSet)
            glyphSet[name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
            glyphs[name] = pen.glyph()
        font["loca"] = newTable("loca")
        glyf = font["glyf"] = newTable("glyf")
        glyf.glyphOrder = glyphOrder
        glyf.glyphs = glyphs
        del font["CFF "]
        if "VORG" in font:
            del font["VORG"]
        maxp = font["maxp"]
        maxp.tableVersion = 0x00010000
        for attr in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                     "maxStackElements", "maxSizeOfInstructions", "maxComponentElements", "maxComponentDepth"):
            setattr(maxp, attr, 0)
        maxp.maxZones = 1
        font["head"].indexToLocFormat = 0
        font["head"].glyphDataFormat = 0
        post = font["post"]
        post.formatType = 2.0
        post.extraNames = []
        post.mapping = {}
        post.glyphOrder = glyphOrder
        font.sfntVersion = "\x00\x01\x00\x00"
    font.save(dst)

to_truetype(f"{files}/monaspace-krypton-latin-400-normal.woff2", f"{work}/MonaspaceKryptonFrozen-Regular.ttf")
to_truetype(f"{files}/monaspace-krypton-latin-700-normal.woff2", f"{work}/MonaspaceKryptonFrozen-Bold.ttf")
to_truetype(f"{files}/monaspace-krypton-latin-400-italic.woff2", f"{work}/MonaspaceKryptonFrozen-Italic.ttf")
to_truetype(bebas, f"{work}/TitleFont.ttf")
PY

cp "$work/package/LICENSE" "$work/LICENSE-MonaspaceKrypton.txt"
cp /usr/share/doc/fonts-bebas-neue/copyright "$work/LICENSE-BebasNeue.txt"

for f in "${outputs[@]}"; do
  cp "$work/$f" "$dest/$f.tmp" && mv "$dest/$f.tmp" "$dest/$f"
done
echo "fetch-fonts: fonts ready in $dest"
