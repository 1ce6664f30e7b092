# SPDX-License-Identifier: MIT
"""Makes one set of signals and prints what dsfscan and two free DTMF receivers hear in them.

Called by scripts/compare-receivers.sh, which installs the receivers and builds the helpers.
Every signal is deterministic: fixed seeds, espeak-ng and sox with fixed parameters.
"""
import argparse
import json
import math
import os
import random
import subprocess
import sys

KEYPAD = "123A456B789C*0#D"
LOWS = [697, 770, 852, 941]
HIGHS = [1209, 1336, 1477, 1633]
TONE_DBFS = -10.0
# The band in which the signal-to-noise ratio is counted: where tones live.
BAND_LOW_HZ, BAND_HIGH_HZ = 300.0, 3400.0


def tones(key):
    i = KEYPAD.index(key)
    return LOWS[i // 4], HIGHS[i % 4]


def noise_rms(snr_db, rate):
    """White noise over the whole band whose share in 300-3400 Hz is snr_db below one tone."""
    tone_power = 10 ** (TONE_DBFS / 10) / 2
    band_power = tone_power / 10 ** (snr_db / 10)
    return math.sqrt(band_power * (rate / 2) / (BAND_HIGH_HZ - BAND_LOW_HZ))


class Row:
    def __init__(self, name, rate=8000, snr=None, ms=50, gap=50, offset=0.0, twist=0.0,
                 level=TONE_DBFS, pulse=None, expect="found", kind="keys"):
        self.name, self.rate, self.snr, self.ms, self.gap = name, rate, snr, ms, gap
        self.offset, self.twist, self.level = offset, twist, level
        self.pulse = pulse if pulse is not None else max(20, min(200, ms))
        self.expect, self.kind = expect, kind


def key_rows():
    rows = []
    for snr in (10, 6, 3, 0, -3):
        rows.append(Row(f"8 kHz, {snr} dB SNR, 50/50 ms", snr=snr))
    for rate in (8000, 16000, 44100, 48000):
        rows.append(Row(f"{rate / 1000:g} kHz, full-band noise, 10 dB in-band SNR", rate=rate,
                        snr=10))
    for offset, expect in ((25, "found"), (-25, "found"), (40, "refused"), (-40, "refused")):
        rows.append(Row(f"both tones {offset:+d} Hz (windows +-30 Hz)", snr=20, offset=offset,
                        expect=expect))
    for twist, expect in ((4, "found"), (-8, "found"), (8, "refused"), (-12, "refused")):
        rows.append(Row(f"twist {twist:+d} dB (high against low)", snr=20, twist=twist,
                        expect=expect))
    for ms in (40, 30, 25):
        rows.append(Row(f"{ms}/{ms} ms tones, script pulse {ms} ms", snr=20, ms=ms, gap=ms))
    for level, expect in ((-30, "found"), (-40, "refused")):
        rows.append(Row(f"tones {level} dBFS each, threshold -35", snr=None, level=level,
                        expect=expect))
    return rows


def key_plan(row, count, seed):
    """Groups of four keys, 400 ms apart, as cue tones are sent."""
    rng = random.Random(seed)
    sent, lines = [], ["S 500"]
    while len(sent) < count:
        for i in range(4):
            key = KEYPAD[rng.randrange(16)]
            low, high = tones(key)
            if i:
                lines.append(f"S {row.gap}")
            lines.append(f"T {low + row.offset} {high + row.offset} {row.ms} "
                         f"{row.level} {row.level + row.twist}")
            sent.append(key)
        lines.append("S 400")
    return sent, "\n".join(lines) + "\n"


def run(args, stdin=None, text=True):
    return subprocess.run(args, input=stdin, capture_output=True, text=text, check=True).stdout


def lcs(a, b):
    previous = [0] * (len(b) + 1)
    for x in a:
        current = [0]
        for j, y in enumerate(b):
            current.append(previous[j] + 1 if x == y else max(previous[j + 1], current[j]))
        previous = current
    return previous[-1]


class Receivers:
    def __init__(self, opts):
        self.o = opts
        self.scripts = {}

    def script(self, spread, pulse):
        key = (spread, pulse)
        if key not in self.scripts:
            path = os.path.join(self.o.work, f"s{spread}-{pulse}.dsf")
            run([self.o.dsfgen, "-o", path, "--spread", str(spread), "--pulse", str(pulse),
                 "--pause", str(pulse)], stdin="Keys\t123A456B789C*0#D\n")
            self.scripts[key] = path
        return self.scripts[key]

    def dsfscan(self, wav, pulse, spread=30):
        out = run([self.o.dsfscan, "--json", "--all", self.script(spread, pulse), wav])
        heard = []
        for line in out.splitlines():
            for symbol in json.loads(line)["symbols"].split(","):
                heard.append({"Z": "*", "N": "#"}.get(symbol, symbol))
        return heard

    def multimon(self, wav):
        raw = run(["sox", "-V1", wav, "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16",
                   "-c", "1", "-"], text=False)
        out = run(["multimon-ng", "-q", "-a", "DTMF", "-t", "raw", "-"], stdin=raw, text=False)
        return [line[6:].strip() for line in out.decode().splitlines() if line.startswith("DTMF:")]

    def spandsp(self, wav):
        raw = run(["sox", "-V1", wav, "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16",
                   "-c", "1", "-"], text=False)
        out = run([os.path.join(self.o.tools, "spandsp_rx")], stdin=raw, text=False)
        return out.decode().split()

    def all(self, wav, pulse):
        return {"dsfscan": self.dsfscan(wav, pulse), "multimon-ng": self.multimon(wav),
                "spandsp": self.spandsp(wav)}


def speech(opts):
    """Many voices, English and Russian, high ones included, until `minutes` are spoken."""
    here = os.path.dirname(os.path.abspath(__file__))
    texts = {}
    for lang in ("en", "ru"):
        with open(os.path.join(here, f"speech-{lang}.txt"), encoding="utf-8") as f:
            paragraphs = f.read().split("\n\n")
        texts[lang] = [t.strip() for t in paragraphs if t.strip() and not t.startswith("#")]
    voices = ["en", "en-us", "en-gb-scotland", "en-029", "ru"]
    variants = ["", "+f1", "+f2", "+f3", "+f4", "+f5", "+m1", "+m3", "+m7", "+klatt"]
    rng = random.Random(20)
    files, seconds, i = [], 0.0, 0
    while seconds < opts.speech_minutes * 60:
        voice = voices[i % len(voices)] + variants[(i * 3) % len(variants)]
        lang = "ru" if voice.startswith("ru") else "en"
        text = texts[lang][i % len(texts[lang])]
        pitch = [99, 85, 70, 50, 30, 95, 60][i % 7]
        speed = rng.choice([140, 160, 175, 190, 210])
        wav = os.path.join(opts.work, f"speech{i}.wav")
        run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", str(speed), "-w", wav, text])
        seconds += float(run(["soxi", "-D", wav]))
        files.append(wav)
        i += 1
    out = os.path.join(opts.work, "speech.wav")
    run(["sox"] + files + [out])
    return out, seconds


def note(n):
    return 440.0 * 2 ** ((n - 69) / 12)


def music(opts):
    """Chords, arpeggios, sweeps and two-sine intervals, 44.1 kHz, until `minutes` are made."""
    rng = random.Random(7)
    files, seconds, i = [], 0.0, 0
    rate = 44100
    while seconds < opts.music_minutes * 60:
        kind = ["chord", "arpeggio", "sweep", "interval"][i % 4]
        wav = os.path.join(opts.work, f"music{i}.wav")
        gain = str(rng.uniform(-20, -6))
        if kind == "chord":
            root = rng.randrange(48, 76)
            shape = rng.choice([(0, 4, 7), (0, 3, 7), (0, 4, 7, 11), (0, 3, 7, 10), (0, 5, 7, 12)])
            wave = rng.choice(["sine", "square", "sawtooth", "triangle", "pluck"])
            length = rng.uniform(0.3, 1.5)
            spec = []
            for s in shape:
                spec += [wave, f"{note(root + s):.2f}"]
            cmd = ["synth", f"{length:.3f}"] + spec
            channels = len(shape)
        elif kind == "arpeggio":
            root = rng.randrange(60, 84)
            steps = rng.choice([(0, 4, 7, 12), (0, 3, 7, 12), (0, 2, 4, 5, 7, 9, 11, 12)])
            wave = rng.choice(["sine", "triangle", "pluck"])
            each = rng.uniform(0.06, 0.2)
            parts = []
            for r in range(rng.randrange(2, 5)):
                for s in steps:
                    part = os.path.join(opts.work, f"n{i}-{len(parts)}.wav")
                    run(["sox", "-n", "-r", str(rate), "-b", "16", "-c", "1", part, "synth",
                         f"{each:.3f}", wave, f"{note(root + s):.2f}", "fade", "0.005", "-0",
                         "0.01"])
                    parts.append(part)
            run(["sox"] + parts + [wav, "gain", "-n", gain])
            for part in parts:
                os.remove(part)
            files.append(wav)
            seconds += float(run(["soxi", "-D", wav]))
            i += 1
            continue
        elif kind == "sweep":
            a, b = rng.uniform(200, 1800), rng.uniform(200, 3500)
            length = rng.uniform(0.5, 3.0)
            ratio = rng.choice([1.5, 1.68, 1.9, 2.0])
            cmd = ["synth", f"{length:.3f}", "sine", f"{a:.1f}-{b:.1f}", "sine",
                   f"{a * ratio:.1f}-{b * ratio:.1f}"]
            channels = 2
        else:
            root = rng.randrange(60, 84)
            interval = rng.choice([3, 4, 5, 7, 8, 9, 12, 15, 16])
            length = rng.uniform(0.2, 1.0)
            cmd = ["synth", f"{length:.3f}", "sine", f"{note(root):.2f}", "sine",
                   f"{note(root + interval):.2f}"]
            channels = 2
        run(["sox", "-n", "-r", str(rate), "-b", "16", "-c", str(channels), wav + ".c.wav"] + cmd
            + ["fade", "0.01", "-0", "0.02"])
        run(["sox", wav + ".c.wav", "-c", "1", wav, "gain", "-n", gain])
        os.remove(wav + ".c.wav")
        files.append(wav)
        seconds += float(run(["soxi", "-D", wav]))
        i += 1
    out = os.path.join(opts.work, "music.wav")
    run(["sox"] + files + [out])
    return out, seconds


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tools", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--dsfgen", required=True)
    p.add_argument("--dsfscan", required=True)
    p.add_argument("--keys", type=int, default=400)
    p.add_argument("--speech-minutes", type=float, default=12.8)
    p.add_argument("--music-minutes", type=float, default=6.5)
    p.add_argument("--only", default="", help="rows whose name contains this text")
    opts = p.parse_args()
    rx = Receivers(opts)
    names = ["dsfscan", "multimon-ng", "spandsp"]
    print("| signal (tones -10 dBFS each; SNR = one tone against white noise in 300-3400 Hz) "
          "| expected | " + " | ".join(names) + " |")
    print("|---|---|" + "---|" * len(names))
    for n, row in enumerate(key_rows()):
        if opts.only and opts.only not in row.name:
            continue
        sent, plan = key_plan(row, opts.keys, seed=1000 + n)
        wav = os.path.join(opts.work, f"row{n}.wav")
        rms = noise_rms(row.snr, row.rate) if row.snr is not None else 0.0
        run([os.path.join(opts.tools, "gen"), wav, str(row.rate), str(n + 1), f"{rms:.6f}"],
            stdin=plan)
        cells = []
        for name, heard in rx.all(wav, row.pulse).items():
            matched = lcs(sent, heard)
            extra = len(heard) - matched
            cells.append(f"{100.0 * matched / len(sent):.0f} %" + (f" (+{extra})" if extra else ""))
        print(f"| {row.name}, {len(sent)} keys | {row.expect} | " + " | ".join(cells) + " |",
              flush=True)
        os.remove(wav)
    for label, make in (("many-voiced speech (espeak-ng, English and Russian)", speech),
                        ("synthetic music (chords, arpeggios, sweeps, two-sine intervals)", music)):
        if opts.only and opts.only not in label:
            continue
        wav, seconds = make(opts)
        cells = [f"{len(heard)}" for heard in rx.all(wav, 40).values()]
        print(f"| {seconds / 60:.1f} min of {label}: false symbols, pulse 40 ms | 0 | "
              + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    sys.exit(main())
