#!/usr/bin/env python3
"""Makes drum breaks with known onset times for onset-bench.

Real one-shots from Debian's hydrogen-drumkits are sequenced on a sixteenth-note
grid with a little timing and velocity variation. Each break is written as
NAME.wav (mono, 16-bit) beside NAME.onsets (one onset time in seconds a line:
the start of every grid position that holds at least one hit).

    tools/make-onset-set.py OUT_DIR [--tiny]

--tiny writes one short break, for a quick smoke run.
"""

import argparse
import array
import math
import os
import random
import struct
import sys
import wave

KITS_DIR = "/usr/share/hydrogen/data/drumkits"

# Per kit: its folder and, per voice, the one-shot files from loud to soft.
KITS = {
    "pearl": ("The Black Pearl 1.0", {
        "kick": ["PearlKick-Hardest", "PearlKick-Hard", "PearlKick-Med"],
        "snare": ["PearlSnare-Hardest", "PearlSnare-Hard", "PearlSnare-Med", "PearlSnare-Soft"],
        "ghost": ["PearlSnare-Soft", "PearlSnare-Softest"],
        "hat": ["SabianHatClosed-Hard", "SabianHatClosed-Med", "SabianHatClosed-Soft"],
        "openhat": ["SabianHatOpen-Med"],
        "tom": ["PearlTom1-Hard", "PearlTom2-Hard"],
    }),
    "forzee": ("ForzeeStereo", {
        "kick": ["Kick-4", "Kick-3", "Kick-2"],
        "snare": ["Snare-4", "Snare-3", "Snare-2"],
        "ghost": ["Snare-1", "Snare-0"],
        "hat": ["HiHatClosed-4", "HiHatClosed-3", "HiHatClosed-2"],
        "openhat": ["HiHatSemiopen-3"],
        "tom": ["TomMid-3", "TomLow-3"],
    }),
    "djembe": ("circAfrique v4", {
        "kick": ["Djembe1 Bass", "Djembe2 Bass"],
        "snare": ["Djembe1 Slap", "Djembe2 Slap"],
        "ghost": ["Djembe3 Tone"],
        "hat": ["Kenkeni1 Bell Hit", "Sangban1 Bell Hit"],
        "openhat": ["Dununba1 Bell"],
        "tom": ["Djembe1 Tone", "Djembe4 Tone"],
    }),
}

# Sixteen steps per bar; each row is a voice, "x" a hit, "g" a softer hit.
PATTERNS = {
    "funk": {
        "kick":  "x.........x.x...",
        "snare": "....x.......x...",
        "ghost": ".......g.g....g.",
        "hat":   "x.x.x.x.x.x.x.x.",
    },
    "amenish": {
        "kick":  "x.x.......xx....",
        "snare": "....x..g.g..x..g",
        "hat":   "x.x.x.x.x.x.x.x.",
    },
    "sixteenths": {
        "kick":  "x......x..x.....",
        "snare": "....x.......x...",
        "hat":   "xgxgxgxgxgxgxgxg",
    },
    "sparse": {
        "kick":  "x.......x.......",
        "snare": "....x.......x...",
        "openhat": "..x.......x.....",
        "tom":   "..............x.",
    },
    "shuffle": {
        "kick":  "x.....x...x.....",
        "snare": "....x.......x..g",
        "hat":   "x..xx..xx..xx..x",
    },
}

# name, kit, pattern, tempo (BPM), seconds, noise floor (dBFS, None for none)
BREAKS = [
    ("pearl-funk-96", "pearl", "funk", 96, 10.0, None),
    ("pearl-amen-136", "pearl", "amenish", 136, 10.0, -60.0),
    ("pearl-sixteenths-100", "pearl", "sixteenths", 100, 10.0, None),
    ("forzee-funk-88", "forzee", "funk", 88, 10.0, -66.0),
    ("forzee-shuffle-110", "forzee", "shuffle", 110, 10.0, None),
    ("forzee-sparse-120", "forzee", "sparse", 120, 10.0, None),
    ("djembe-amen-124", "djembe", "amenish", 124, 10.0, None),
    ("djembe-sixteenths-92", "djembe", "sixteenths", 92, 10.0, -60.0),
]

TINY = [("tiny-pearl-funk-100", "pearl", "funk", 100, 3.0, None)]


def read_wav_mono(path):
    with wave.open(path, "rb") as w:
        rate, width, channels, frames = w.getframerate(), w.getsampwidth(), w.getnchannels(), w.getnframes()
        data = w.readframes(frames)
    if width == 2:
        values = array.array("h", data)
        if sys.byteorder != "little":
            values.byteswap()
        scale = 32768.0
    elif width == 3:
        values = [int.from_bytes(data[i:i + 3], "little", signed=True) for i in range(0, len(data), 3)]
        scale = 8388608.0
    else:
        raise ValueError(f"{path}: {8 * width}-bit samples are not handled")
    mono = [sum(values[i:i + channels]) / (channels * scale) for i in range(0, len(values), channels)]
    return rate, mono


def trim_to_attack(samples):
    """Drops the lead-in before the hit sets in (first sample above 1% of the peak)."""
    peak = max(abs(x) for x in samples) or 1.0
    start = next(i for i, x in enumerate(samples) if abs(x) >= 0.01 * peak)
    return samples[start:]


def load_kit(kit):
    folder, voices = KITS[kit]
    loaded, rate = {}, None
    for voice, names in voices.items():
        layers = []
        for name in names:
            r, samples = read_wav_mono(os.path.join(KITS_DIR, folder, name + ".wav"))
            if rate is not None and r != rate:
                raise ValueError(f"{kit}: mixed sample rates")
            rate = r
            layers.append(trim_to_attack(samples))
        loaded[voice] = layers
    return rate, loaded


CHOKE_GROUPS = {"hat": "hats", "openhat": "hats"}


def choke(mix, hit, at, fade):
    """Fades out the rest of an earlier hit from sample `at` over `fade` samples."""
    start, end, gain, one_shot = hit
    for i in range(at, end):
        mix[i] -= gain * one_shot[i - start] * min(1.0, (i - at) / fade)


def make_break(name, kit, pattern_name, bpm, seconds, noise_db, rng, kits):
    rate, voices = kits[kit]
    pattern = PATTERNS[pattern_name]
    length = int(seconds * rate)
    mix = [0.0] * length
    step_seconds = 15.0 / bpm
    onsets = set()
    ringing = {}

    steps = int((seconds - 0.6) / step_seconds)
    for step in range(steps):
        # A little human timing, shared by everything on the step.
        jitter = rng.uniform(-0.004, 0.004) if step > 0 else 0.0
        t = 0.05 + step * step_seconds + jitter
        start = int(round(t * rate))
        hit_here = False
        for voice, row in pattern.items():
            mark = row[step % 16]
            if mark == ".":
                continue
            layers = voices[voice]
            layer = rng.randrange(len(layers)) if mark == "x" else len(layers) - 1
            gain = rng.uniform(0.75, 1.0) * (0.45 if mark == "g" else 1.0)
            one_shot = layers[layer]
            # Closed and open hats are one instrument: a new hit chokes the ringing one.
            group = CHOKE_GROUPS.get(voice, voice)
            if group in ringing:
                choke(mix, ringing[group], start, int(0.005 * rate))
            end = min(length, start + len(one_shot), start + int(1.2 * rate))
            for i in range(start, end):
                mix[i] += gain * one_shot[i - start]
            ringing[group] = (start, end, gain, one_shot)
            hit_here = True
        if hit_here:
            onsets.add(start / rate)

    if noise_db is not None:
        level = 10.0 ** (noise_db / 20.0)
        for i in range(length):
            mix[i] += rng.gauss(0.0, level)

    peak = max(abs(x) for x in mix) or 1.0
    scale = 0.9 / peak
    pcm = array.array("h", (max(-32768, min(32767, int(round(x * scale * 32767.0)))) for x in mix))
    if sys.byteorder != "little":
        pcm.byteswap()
    return rate, pcm, sorted(onsets)


def write_break(out_dir, name, rate, pcm, onsets):
    with wave.open(os.path.join(out_dir, name + ".wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
    with open(os.path.join(out_dir, name + ".onsets"), "w") as f:
        f.writelines(f"{t:.6f}\n" for t in onsets)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out_dir")
    parser.add_argument("--tiny", action="store_true", help="one short break only")
    args = parser.parse_args()

    os.makedirs(args.out_dir, exist_ok=True)
    breaks = TINY if args.tiny else BREAKS
    kits = {kit: load_kit(kit) for kit in sorted({b[1] for b in breaks})}
    rng = random.Random(1234)
    for name, kit, pattern, bpm, seconds, noise_db in breaks:
        rate, pcm, onsets = make_break(name, kit, pattern, bpm, seconds, noise_db, rng, kits)
        write_break(args.out_dir, name, rate, pcm, onsets)
        print(f"{name}: {len(onsets)} onsets, {rate} Hz")


if __name__ == "__main__":
    main()
