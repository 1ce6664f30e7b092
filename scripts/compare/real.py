# SPDX-License-Identifier: MIT
"""dsfscan and two free DTMF receivers on real recordings that Debian packages: human speech
(asterisk-core-sounds-fr/es/it-wav) and orchestral game music (hyperrogue-music, drascula-music).

Called by scripts/compare-receivers.sh --real, which installs the packages and the receivers.
Each corpus is split in two by file name (CRC-32 of the name, even: the tune half, odd: the
held-out half); the detector's rules are tuned on the tune half only, so the held-out figures
predict audio the model never saw. Every table is printed for the held-out half, the tune half
and the whole. With --extra, a third corpus that only tunes (Wesnoth's orchestral music, 128
min, and the English prompts of the same packages, 25 min) is printed apart, as "extra": the tune
half alone had too few false symbols left to learn from; the whole stays the two halves.

Rows: false symbols on the speech and on the music (in-phase and anti-phase scripts of all 16
keys, 30 Hz spread, 40 ms pulse); false samples of a realistic script (five samples of 1-4 keys);
4-key cues (50 ms tones, 50 ms gaps, one every 5 s) laid into excerpts of the music (20 s from a
third into each piece) at -20 and -26 dBFS per tone, in phase and in anti-phase, stored as WAV,
MP3 128 and 64 kbit/s, Opus 64 and Vorbis q2. The peers get what sox decodes: L+R for the
in-phase signals, L-R for the anti-phase ones; "on the mix" counts only the bursts dsfscan heard
on Add or Dec, which is what the peers get. Keys found, wrong and extra are counted by aligning
what a receiver heard with what was sent (a key heard in place of a sent one is wrong).
"""
import argparse
import concurrent.futures
import glob
import json
import os
import random
import subprocess
import sys
import zlib

KEYPAD = "123A456B789C*0#D"
LOWS = [697, 770, 852, 941]
HIGHS = [1209, 1336, 1477, 1633]
SPEECH_GLOBS = ["/usr/share/asterisk/sounds/fr_CA_f_June/**/*.wav",
                "/usr/share/asterisk/sounds/es_MX_f_Allison/**/*.wav",
                "/usr/share/asterisk/sounds/it_IT_m_Carlo/**/*.wav"]
# drascula-music ships the same tracks once per language: audio/ holds them all.
MUSIC_GLOBS = ["/usr/share/hyperrogue/music/*.ogg", "/usr/share/scummvm/drascula/audio/*.ogg"]
EXTRA_SPEECH_GLOBS = ["/usr/share/asterisk/sounds/en_US_f_Allison/**/*.wav"]
EXTRA_MUSIC_GLOBS = ["/usr/share/games/wesnoth/1.16/data/core/music/*.ogg"]
EXTRA = "extra"
# The realistic script: five samples of one to four keys.
SAMPLES = [("Реклама", "7"), ("Новости", "39"), ("Погода", "A52"), ("Музыка", "#14"),
           ("Конец", "6D0*")]
EXCERPT_S = 20.0
CUE_EVERY_S = 5.0
CUE_KEYS = 4
CUE_MS = 50
CODECS = ["WAV", "MP3 128", "MP3 64", "Opus 64", "Vorbis q2"]
HALVES = ["held-out", "tune"]


def run(args, stdin=None, text=True):
    return subprocess.run(args, input=stdin, capture_output=True, text=text, check=True).stdout


def half_of(path):
    """The half a file belongs to, by its name alone."""
    return "tune" if zlib.crc32(os.path.basename(path).encode()) % 2 == 0 else "held-out"


def tones(key):
    i = KEYPAD.index(key)
    return LOWS[i // 4], HIGHS[i % 4]


def align(sent, heard):
    """(found, wrong, extra) by the cheapest alignment: a match costs nothing, a key heard in place
    of a sent one (wrong), a sent key not heard and a heard key never sent (extra) one each."""
    n, m = len(sent), len(heard)
    cost = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        cost[i][0] = i
    for j in range(m + 1):
        cost[0][j] = j
    for i in range(1, n + 1):
        row, above = cost[i], cost[i - 1]
        for j in range(1, m + 1):
            row[j] = min(above[j - 1] + (sent[i - 1] != heard[j - 1]), above[j] + 1, row[j - 1] + 1)
    found = wrong = extra = 0
    i, j = n, m
    while i > 0 or j > 0:
        if i > 0 and j > 0 and cost[i][j] == cost[i - 1][j - 1] + (sent[i - 1] != heard[j - 1]):
            if sent[i - 1] == heard[j - 1]:
                found += 1
            else:
                wrong += 1
            i, j = i - 1, j - 1
        elif i > 0 and cost[i][j] == cost[i - 1][j] + 1:
            i -= 1
        else:
            extra += 1
            j -= 1
    return found, wrong, extra


class Receivers:
    def __init__(self, opts):
        self.o = opts

    def script(self, name, phase, pulse, rows):
        path = os.path.join(self.o.work, f"{name}-{phase}-{pulse}.dsf")
        if not os.path.exists(path):
            run([self.o.dsfgen, "-o", path, "--phase", phase, "--spread", "30", "--pulse",
                 str(pulse), "--pause", str(pulse)], stdin="".join(f"{n}\t{c}\n" for n, c in rows))
        return path

    def all_keys(self, phase, pulse):
        return self.script("keys", phase, pulse, [("Keys", KEYPAD)])

    def samples(self, phase):
        return self.script("samples", phase, 40, SAMPLES)

    def dsfscan(self, script, wav):
        """Every burst: (symbols, on the mix, a sample)."""
        out = run([self.o.dsfscan, "--json", "--all", "-j", "1", "--no-progress", script, wav])
        bursts = []
        for line in out.splitlines():
            found = json.loads(line)
            symbols = [{"Z": "*", "N": "#"}.get(s, s) for s in found["symbols"].split(",")]
            on_mix = any(m in ("Add", "Dec") for m in found["methods"])
            bursts.append((symbols, on_mix, found["sample"] is not None))
        return bursts

    @staticmethod
    def _remix(phase):
        return ["remix", "1v0.5,2v-0.5"] if phase == "anti" else ["remix", "1v0.5,2v0.5"]

    def _decoded(self, wav, phase, rate):
        channels = int(run(["soxi", "-c", wav]))
        remix = self._remix(phase) if channels == 2 else []
        return run(["sox", "-V1", wav, "-t", "raw", "-r", str(rate), "-e", "signed", "-b", "16",
                    "-c", "1", "-"] + remix, text=False)

    def _remembered(self, receiver, wav, phase, hear):
        """What a peer heard in this audio, kept in the work folder: the signals are the same
        from run to run, only dsfscan changes."""
        kept = os.path.join(self.o.work, f"{os.path.basename(wav)}.{receiver}.{phase}.heard")
        if os.path.exists(kept):
            with open(kept, encoding="utf-8") as f:
                return f.read().split()
        heard = hear()
        with open(kept + ".part", "w", encoding="utf-8") as f:
            f.write("\n".join(heard))
        os.replace(kept + ".part", kept)
        return heard

    def multimon(self, wav, phase):
        def hear():
            raw = self._decoded(wav, phase, 22050)
            out = run(["multimon-ng", "-q", "-a", "DTMF", "-t", "raw", "-"], stdin=raw, text=False)
            return [line[6:].strip() for line in out.decode().splitlines()
                    if line.startswith("DTMF:")]
        return self._remembered("multimon-ng", wav, phase, hear)

    def spandsp(self, wav, phase):
        def hear():
            raw = self._decoded(wav, phase, 8000)
            out = run([os.path.join(self.o.tools, "spandsp_rx")], stdin=raw, text=False)
            return out.decode().split()
        return self._remembered("spandsp", wav, phase, hear)


def concatenated(files, out, extra=()):
    if not os.path.exists(out):
        run(["sox", "-V1"] + files + [out + ".part.wav"] + list(extra))
        os.replace(out + ".part.wav", out)
    return out


def corpus(globs):
    return sorted(f for g in globs for f in glob.glob(g, recursive=True))


def in_half(globs, extra_globs, half):
    """The files of one half: the extra corpus whole, or the half of the split corpus."""
    if half == EXTRA:
        return corpus(extra_globs)
    return [f for f in corpus(globs) if half_of(f) == half]


def excerpt_path(opts, piece, half):
    """Where a piece's excerpt is kept: the split corpus's by the piece's place in it, as before
    the extra corpus came, so that kept excerpts stay valid; the extra corpus's by its name."""
    if half == EXTRA:
        name = os.path.splitext(os.path.basename(piece))[0]
        return os.path.join(opts.work, f"excerpt-{EXTRA}-{name}.wav")
    return os.path.join(opts.work, f"excerpt{corpus(MUSIC_GLOBS).index(piece)}.wav")


def speech_halves(opts, halves_run):
    halves = {}
    for half in halves_run:
        chosen = in_half(SPEECH_GLOBS, EXTRA_SPEECH_GLOBS, half)
        halves[half] = concatenated(chosen, os.path.join(opts.work, f"speech-{half}.wav"))
    return halves


def music_halves(opts, halves_run):
    halves = {}
    for half in halves_run:
        chosen = in_half(MUSIC_GLOBS, EXTRA_MUSIC_GLOBS, half)
        # 44.1 kHz stereo, as every piece is.
        halves[half] = concatenated(chosen, os.path.join(opts.work, f"music-{half}.wav"),
                                    ["rate", "44100", "channels", "2"])
    return halves


def excerpt_halves(opts, halves_run):
    halves = {}
    for half in halves_run:
        parts = []
        for piece in in_half(MUSIC_GLOBS, EXTRA_MUSIC_GLOBS, half):
            part = excerpt_path(opts, piece, half)
            if not os.path.exists(part):
                start = float(run(["soxi", "-D", piece])) / 3
                run(["sox", "-V1", piece, "-r", "44100", "-c", "2", "-b", "16", part, "trim",
                     f"{start:.3f}", f"{EXCERPT_S}"])
            parts.append(part)
        halves[half] = concatenated(parts, os.path.join(opts.work, f"excerpts-{half}.wav"))
    return halves


def cue_track(opts, seconds, level, seed):
    """4-key cues every CUE_EVERY_S, mono: the keys sent and the WAV."""
    rng = random.Random(seed)
    sent, lines, t = [], ["S 1000"], 1.0
    cue_s = (2 * CUE_KEYS - 1) * CUE_MS / 1000
    while t + cue_s + 0.5 < seconds:
        for i in range(CUE_KEYS):
            key = KEYPAD[rng.randrange(16)]
            low, high = tones(key)
            if i:
                lines.append(f"S {CUE_MS}")
            lines.append(f"T {low} {high} {CUE_MS} {level} {level}")
            sent.append(key)
        lines.append(f"S {(CUE_EVERY_S - cue_s) * 1000:.0f}")
        t += CUE_EVERY_S
    wav = os.path.join(opts.work, f"cues-{level}-{seed}.wav")
    run([os.path.join(opts.tools, "gen"), wav, "44100", str(seed), "0"], stdin="\n".join(lines)
        + "\n")
    return sent, wav


def stored(wav, codec):
    """The WAV after the codec, decoded back to WAV."""
    if codec == "WAV":
        return wav
    base = wav[:-4] + "-" + codec.replace(" ", "")
    if codec.startswith("MP3"):
        run(["lame", "--quiet", "-b", codec.split()[1], wav, base + ".mp3"])
        encoded = base + ".mp3"
    elif codec.startswith("Opus"):
        run(["opusenc", "--quiet", "--bitrate", codec.split()[1], wav, base + ".opus"])
        encoded = base + ".opus"
    else:
        run(["oggenc", "--quiet", "-q", codec.split()[1][1:], "-o", base + ".ogg", wav])
        encoded = base + ".ogg"
    out = base + ".wav"
    if encoded.endswith(".opus"):
        run(["opusdec", "--quiet", "--rate", "48000", encoded, out])
    elif encoded.endswith(".mp3"):
        run(["lame", "--quiet", "--decode", encoded, out])
    else:
        run(["oggdec", "--quiet", "-o", out, encoded])
    os.remove(encoded)
    return out


def false_row(rx, wav, phase):
    """False symbols on any signal and on the mix, the peers' and false samples."""
    bursts = rx.dsfscan(rx.all_keys(phase, 40), wav)
    samples = rx.dsfscan(rx.samples(phase), wav)
    return {"any": sum(len(b[0]) for b in bursts),
            "mix": sum(len(b[0]) for b in bursts if b[1]),
            "multimon-ng": len(rx.multimon(wav, phase)),
            "spandsp": len(rx.spandsp(wav, phase)),
            "samples": sum(1 for b in samples if b[2])}


def mixed_in(opts, music, phase, level, seed):
    """The cues laid into the music in phase or in anti-phase: the keys sent and the WAV."""
    seconds = float(run(["soxi", "-D", music]))
    sent, cues = cue_track(opts, seconds, level, seed)
    mixed = os.path.join(opts.work, f"mixed-{phase}-{level}-{seed}.wav")
    if not os.path.exists(mixed):
        stereo = cues[:-4] + f"-{phase}.wav"
        run(["sox", "-V1", cues, stereo, "remix", "1", "1v-1" if phase == "anti" else "1"])
        run(["sox", "-V1", "-m", "-v", "1", music, "-v", "1", stereo, mixed + ".part.wav"])
        os.replace(mixed + ".part.wav", mixed)
        os.remove(stereo)
    return sent, mixed


def cue_row(rx, sent, mixed, phase, codec):
    wav = stored(mixed, codec)
    bursts = rx.dsfscan(rx.all_keys(phase, CUE_MS), wav)
    result = {"sent": len(sent),
              "any": align(sent, [s for b in bursts for s in b[0]]),
              "mix": align(sent, [s for b in bursts if b[1] for s in b[0]]),
              "multimon-ng": align(sent, rx.multimon(wav, phase)),
              "spandsp": align(sent, rx.spandsp(wav, phase))}
    if wav != mixed:
        os.remove(wav)
    return result


def sum_false(rows):
    return {k: sum(r[k] for r in rows) for k in rows[0]}


def sum_cues(rows):
    total = {"sent": sum(r["sent"] for r in rows)}
    for k in ("any", "mix", "multimon-ng", "spandsp"):
        total[k] = tuple(sum(r[k][i] for r in rows) for i in range(3))
    return total


def cue_cell(counts, sent):
    found, wrong, extra = counts
    notes = []
    if wrong:
        notes.append(f"{wrong} wrong")
    if extra:
        notes.append(f"{extra} extra")
    return f"{100.0 * found / sent:.0f} %" + (f" ({', '.join(notes)})" if notes else "")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tools", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--dsfgen", required=True)
    p.add_argument("--dsfscan", required=True)
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--tune-only", action="store_true",
                   help="the tune half only, its -20 dBFS cues as WAV only: the loop of tuning")
    p.add_argument("--extra", action="store_true",
                   help="also the extra corpus that only tunes, printed apart")
    opts = p.parse_args()
    halves_run = (["tune"] if opts.tune_only else HALVES) + ([EXTRA] if opts.extra else [])
    rx = Receivers(opts)
    # The scripts before the workers, which share them.
    for phase in ("in", "anti"):
        rx.all_keys(phase, 40)
        rx.all_keys(phase, CUE_MS)
        rx.samples(phase)
    pool = concurrent.futures.ThreadPoolExecutor(opts.jobs)

    speech = speech_halves(opts, halves_run)
    music = music_halves(opts, halves_run)
    excerpts = excerpt_halves(opts, halves_run)
    minutes = {h: (float(run(["soxi", "-D", speech[h]])) / 60,
                   float(run(["soxi", "-D", music[h]])) / 60,
                   float(run(["soxi", "-D", excerpts[h]])) / 60) for h in halves_run}

    false_rows = [("speech", "in", "{s:.0f} min of human speech prompts ({who}, 8 kHz)"),
                  ("music", "in", "{m:.0f} min of orchestral game music (Ogg Vorbis, 44.1 kHz "
                                  "stereo), in-phase script"),
                  ("music", "anti", "the same music, anti-phase script")]
    cue_rows = []
    for level in ((-20,) if opts.tune_only else (-20, -26)):
        for phase in ("in", "anti"):
            for codec in (CODECS if level == -20 and not opts.tune_only else ["WAV"]):
                cue_rows.append((phase, level, codec))
    # The same cues in every row of a half, whatever the level and the phase.
    mixes = {(phase, level, half): mixed_in(opts, excerpts[half], phase, level, 100 + h)
             for phase in ("in", "anti") for level in (-20, -26)
             for h, half in enumerate(HALVES + [EXTRA]) if half in halves_run}
    futures = {}
    for n, (corpus, phase, _) in enumerate(false_rows):
        for half in halves_run:
            wav = speech[half] if corpus == "speech" else music[half]
            futures[("false", n, half)] = pool.submit(false_row, rx, wav, phase)
    for n, (phase, level, codec) in enumerate(cue_rows):
        for half in halves_run:
            sent, mixed = mixes[(phase, level, half)]
            futures[("cue", n, half)] = pool.submit(cue_row, rx, sent, mixed, phase, codec)
    results = {k: f.result() for k, f in futures.items()}

    names = "| dsfscan, any signal | dsfscan, on the mix | multimon-ng | spandsp | " \
            "dsfscan, false samples |"
    for part in (halves_run if opts.tune_only else halves_run + ["whole"]):
        halves = HALVES if part == "whole" else [part]
        s = sum(minutes[h][0] for h in halves)
        m = sum(minutes[h][1] for h in halves)
        x = sum(minutes[h][2] for h in halves)
        print(f"\n{part}: {s:.0f} min of speech, {m:.0f} min of music, cues in {x:.0f} min of "
              "music excerpts\n")
        print("| real audio " + names)
        print("|---|---|---|---|---|---|")
        who = "1 speaker" if part == EXTRA else "3 speakers"
        for n, (corpus, phase, label) in enumerate(false_rows):
            r = sum_false([results[("false", n, h)] for h in halves])
            mix = "—" if corpus == "speech" else r["mix"]
            print(f"| {label.format(s=s, m=m, who=who)}: false symbols | {r['any']} | {mix} | "
                  f"{r['multimon-ng']} | {r['spandsp']} | {r['samples']} |")
        for n, (phase, level, codec) in enumerate(cue_rows):
            r = sum_cues([results[("cue", n, h)] for h in halves])
            label = (f"{r['sent']} keys in 4-key cues, 50/50 ms, {level} dBFS per tone, "
                     f"{'in phase' if phase == 'in' else 'anti-phase'}, {codec}: keys found")
            print(f"| {label} | " + " | ".join(cue_cell(r[k], r["sent"]) for k in
                                                 ("any", "mix", "multimon-ng", "spandsp"))
                  + " | — |")
        sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
