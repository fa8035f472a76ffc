#!/usr/bin/env python3
"""Measures a song module as a listener hears it, through modplay (the intro's own player).

  tools/song/measure.py [MODULE] [--modplay PATH] [--seconds S] [--keep DIR]

MODULE defaults to src/assets/data/module_image.bin and PATH to build/modplay. Prints the
figures of the mix (where its energy lies, the stereo balance of the highs, the drums' levels,
how varied the drum bars are, loudness and peak) with the targets the song is held to, and
exits with 1 when a target is missed. Needs sox and ffmpeg (its ebur128 filter gives the
integrated loudness of ITU-R BS.1770).
"""

import argparse
import array
import collections
import math
import os
import re
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The module's layout: 256 sample headers of 16 bytes after the type byte, the order list, the
# counts, the pans, then the patterns of 64 rows of 6-byte cells, then the sample data.
HEADERS, ORDER, COUNTS = 0x0001, 0x1001, 0x1101
DRUMS = {4: "snare", 5: "kick", 6: "hat", 8: "crash"}  # instrument number: name
PIT_HZ = 1193182
HIT_SECONDS = 0.060  # a drum hit's level: its first 60 ms


def u24(m, at):
    return m[at] | m[at + 1] << 8 | m[at + 2] << 16


def layout(m):
    nc, np_ = m[COUNTS] + 1, m[COUNTS + 1] + 1
    patterns = COUNTS + 2 + nc
    samples = []  # (offset in the file, length) per header, in header order
    at = patterns + np_ * nc * 384
    for k in range(256):
        h = HEADERS + 16 * k
        length = (u24(m, h + 9) - u24(m, h + 6)) & 0xFFFF
        samples.append((at, length))
        at += length
    return nc, np_, patterns, samples


def drum_bars(m):
    """The drum events of every bar of the song, once through its order list."""
    nc, _, patterns, _ = layout(m)
    order = []
    for p in m[ORDER:ORDER + 256]:
        if p == 0xFF:
            break
        order.append(p)
    last = [0] * nc
    bars = []
    for p in order:
        for bar in range(4):
            events = []
            for row in range(bar * 16, bar * 16 + 16):
                for ch in range(nc):
                    c = patterns + (p * 64 + row) * nc * 6 + ch * 6
                    note, inst, cmd, param = m[c], m[c + 1], m[c + 2], m[c + 5]
                    if inst:
                        last[ch] = inst
                    if not note or last[ch] not in DRUMS:
                        continue
                    volume = param if cmd == 0x0C else (m[HEADERS + 16 * (last[ch] - 1) + 12] if inst else None)
                    events.append((row % 16, DRUMS[last[ch]], volume))
            bars.append(tuple(sorted(events, key=str)))
    return bars


def run(cmd):
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"measure: {' '.join(cmd)} failed:\n{done.stderr}")
    return done.stdout + done.stderr


def render(modplay, module_bytes, seconds, wav, csv=None):
    path = wav + ".bin"
    with open(path, "wb") as f:
        f.write(module_bytes)
    cmd = [modplay, path, "--seconds", str(seconds), "--wav", wav]
    if csv:
        cmd += ["--channels-csv", csv]
    run(cmd)


def read_wav(path):
    with wave.open(path) as w:
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        data.byteswap()
    return data


def sox_rms(wav, effect):
    """RMS power (not dB) overall, left and right, after a sox effect such as a band filter."""
    out = run(["sox", wav, "-n"] + effect + ["stats"])
    line = re.search(r"^RMS lev dB\s+(\S+)\s+(\S+)\s+(\S+)", out, re.M)
    return [10 ** (float(v) / 10) if v != "-inf" else 0.0 for v in line.groups()]


def note_starts(csv, instrument, tick_seconds):
    """Audio times of the notes of one instrument: a start set on a tick sounds from the next."""
    times = []
    with open(csv) as f:
        header = f.readline().strip().split(",")
        col = {name: i for i, name in enumerate(header)}
        for line in f:
            v = line.split(",")
            if v[col["ch_start_offset"]] == "0" and int(v[col["ch_instrument"]]) == instrument:
                times.append((int(v[col["tick"]]) + 1) * tick_seconds)
    return times


def hit_level(samples, rate, times):
    """dBFS RMS of the first 60 ms of the hits, over both channels, energy-averaged."""
    n = int(HIT_SECONDS * rate)
    total, count = 0.0, 0
    for t in times:
        i = int(t * rate) * 2
        chunk = samples[i:i + 2 * n]
        total += sum(x * x for x in chunk)
        count += len(chunk)
    if not count or not total:
        return -math.inf
    return 10 * math.log10(total / count / 32768.0**2)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("module", nargs="?", default=os.path.join(ROOT, "src/assets/data/module_image.bin"))
    ap.add_argument("--modplay", default=os.path.join(ROOT, "build/modplay"))
    ap.add_argument("--seconds", type=float, default=150.0)
    ap.add_argument("--keep", metavar="DIR", help="keep the renders in DIR (mix.wav, channels.csv, one WAV per drum)")
    args = ap.parse_args()
    try:
        with open(args.module, "rb") as f:
            m = f.read()
    except OSError as e:
        sys.exit(f"measure: {args.module}: {e.strerror}")
    if not os.access(args.modplay, os.X_OK):
        sys.exit(f"measure: {args.modplay}: no modplay there (build it, or name it with --modplay)")

    work = args.keep or tempfile.mkdtemp(prefix="song-measure-")
    os.makedirs(work, exist_ok=True)
    mix, csv = os.path.join(work, "mix.wav"), os.path.join(work, "channels.csv")
    render(args.modplay, m, args.seconds, mix, csv)
    samples = read_wav(mix)
    rate = 44100

    total = sox_rms(mix, [])
    # Narrow transition bands: sox's default width lets half of a 100 Hz tone through a 250 Hz edge.
    low = sox_rms(mix, ["sinc", "-t", "40", "-250"])
    presence = sox_rms(mix, ["sinc", "-t", "100", "1000-8000"])
    air = sox_rms(mix, ["sinc", "-t", "200", "5000"])
    balance = 10 * math.log10(air[1] / air[2]) if air[1] and air[2] else math.inf

    # Each drum on its own, in its place in the mix: every other sample's bytes set to silence.
    with open(csv) as f:
        f.readline()
        tick_length = int(f.readline().split(",")[6])
    tick_seconds = tick_length * 55 / 54 / PIT_HZ  # one timer interrupt in 55 goes to the BIOS
    _, _, _, sample_spans = layout(m)
    levels = {}
    for inst in (5, 4, 6):
        solo = bytearray(m)
        for k, (at, length) in enumerate(sample_spans):
            if k != inst - 1 and length:
                solo[at:at + length] = bytes(length)
        wav = os.path.join(work, f"{DRUMS[inst]}.wav")
        render(args.modplay, bytes(solo), args.seconds, wav)
        levels[DRUMS[inst]] = hit_level(read_wav(wav), rate, note_starts(csv, inst, tick_seconds))

    bars = drum_bars(m)
    counts = collections.Counter(bars)
    commonest = counts.most_common(1)[0][1]

    loud = run(["ffmpeg", "-hide_banner", "-nostats", "-i", mix, "-af", "ebur128", "-f", "null", "-"])
    lufs = float(re.findall(r"I:\s+(-?[\d.]+) LUFS", loud)[-1])
    peak = max(max(samples), -min(samples))
    clipped = sum(1 for x in samples if x >= 32767 or x <= -32768)

    share = lambda part: 100.0 * part / total[0]
    figures = [
        ("energy 1-8 kHz", f"{share(presence[0]):.1f} %", share(presence[0]) >= 20, ">= 20 %"),
        ("energy below 250 Hz", f"{share(low[0]):.1f} %", None, ""),
        ("L/R above 5 kHz", f"{balance:+.1f} dB", abs(balance) <= 2, "within 2 dB"),
        ("kick hits (first 60 ms)", f"{levels['kick']:.1f} dBFS", None, ""),
        ("snare hits", f"{levels['snare']:.1f} dBFS", None, ""),
        ("hat hits", f"{levels['hat']:.1f} dBFS", levels["snare"] - levels["hat"] <= 12, "within 12 dB of the snare"),
        ("different drum bars", f"{len(counts)} of {len(bars)}", len(counts) >= 6, ">= 6"),
        ("commonest drum bar", f"{100.0 * commonest / len(bars):.0f} %", commonest <= 0.25 * len(bars), "<= 25 %"),
        ("integrated loudness", f"{lufs:.1f} LUFS", -16 <= lufs <= -13, "-16 .. -13 LUFS"),
        ("peak", f"{20 * math.log10(max(peak, 1) / 32768.0):.1f} dBFS, {clipped} clipped", clipped == 0, "no clipping"),
    ]
    print(f"{args.module}, {args.seconds:g} s through {args.modplay}:")
    missed = 0
    for name, value, ok, target in figures:
        verdict = "" if ok is None else ("ok" if ok else "MISSED")
        missed += ok is False
        print(f"  {name:26} {value:22} {target:26} {verdict}")
    if args.keep:
        print(f"renders kept in {work}")
    else:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
