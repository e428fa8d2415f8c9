#!/usr/bin/env python3
"""Analysis half of bench/compare-players (which renders; this one only measures and prints).

  compare_players.py measure ID XM BRUSK.wav OPENMPT.wav XMP.wav CPU_B CPU_O CPU_X   -> one TSV row
  compare_players.py table ROWS.tsv                                                  -> table and summary
  compare_players.py effects [--seconds N] XM...                                     -> effects per module

Every measure compares a render with openmpt123's of the same module, after shifting it by the start
offset that best lines up the two loudness envelopes, over the span all three renders cover:
  chroma  mean over 100 ms frames of the cosine between 12-bin pitch-class profiles (frames silent in
          both renders left out; a frame silent in only one counts 0)
  env     Pearson correlation of the RMS loudness in 100 ms frames
  onset   peak (within +-50 ms) of the normalised cross-correlation of spectral-flux onset strength
          on 10 ms hops
  stereo  1 - mean |balance difference| / 2 over 100 ms frames, balance = (L-R)/(L+R) in energy
  drift   how far the render runs ahead of (-) or behind (+) openmpt123's over a minute, in ms: the slope
          of the best onset lag of 5 s windows (not a measure of agreement; onset is what it costs)
  clicks  the energy of the transients at note boundaries, as a share of the render's own energy, over
          openmpt123's (1.0: as clicky as openmpt123; below: cleaner): the energy of the second difference
          of the mono signal in 1 ms frames, less its running median over 41 frames (the steady part of
          the sound's own high frequencies), summed where positive
"""

import math
import struct
import sys
import wave

import numpy as np

RATE = 44100
FRAME = 4410          # 100 ms
HOP = 441             # 10 ms
SILENT_DB = -50.0     # a frame this far below the render's loudest frame counts as silence
MEASURES = ("chroma", "env", "onset", "stereo")
COLUMNS = MEASURES + ("drift",)


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getframerate() != RATE:
            raise ValueError(f"{path}: wants 16-bit {RATE} Hz, has {8 * w.getsampwidth()}-bit "
                             f"{w.getframerate()} Hz")
        channels = w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768.0
    data = data[: len(data) // channels * channels].reshape(-1, channels)
    if channels == 1:
        data = np.repeat(data, 2, axis=1)
    return data[:, :2]


def frame_rms(mono, size):
    n = len(mono) // size
    if n == 0:
        return np.zeros(0, dtype=np.float64)
    return np.sqrt(np.mean(mono[: n * size].astype(np.float64).reshape(n, size) ** 2, axis=1))


def pearson(a, b):
    a = a - a.mean()
    b = b - b.mean()
    d = math.sqrt(float(np.dot(a, a)) * float(np.dot(b, b)))
    return float(np.dot(a, b)) / d if d > 0 else (1.0 if not a.any() and not b.any() else 0.0)


def best_lag(ref, test, max_lag):
    """Lag (in elements) at which test[i + lag] best matches ref[i], by correlation over the overlap."""
    best, best_c = 0, -2.0
    for lag in range(-max_lag, max_lag + 1):
        if lag >= 0:
            a, b = ref[: len(ref) - lag], test[lag: lag + len(ref) - lag]
        else:
            a, b = ref[-lag:], test[: len(ref) + lag]
        n = min(len(a), len(b))
        if n < 10:
            continue
        c = pearson(a[:n], b[:n])
        if c > best_c:
            best, best_c = lag, c
    return best


def align(ref, test):
    """Shifts test so that it starts where ref does (envelope cross-correlation, 10 ms steps, +-1 s)."""
    lag = best_lag(frame_rms(ref.mean(axis=1), HOP), frame_rms(test.mean(axis=1), HOP), 100)
    if lag > 0:
        return test[lag * HOP:], lag * HOP / RATE
    if lag < 0:
        return np.concatenate([np.zeros((-lag * HOP, 2), dtype=test.dtype), test]), lag * HOP / RATE
    return test, 0.0


CHROMA_WIN = 8192
_window = np.hanning(CHROMA_WIN).astype(np.float32)
_freqs = np.fft.rfftfreq(CHROMA_WIN, 1.0 / RATE)
_chroma_bins = np.nonzero((_freqs >= 60.0) & (_freqs <= 5000.0))[0]
_chroma_class = (np.round(12.0 * np.log2(_freqs[_chroma_bins] / 440.0)).astype(int) + 9) % 12


def chroma(mono, frames):
    """12-bin pitch-class profile (summed magnitude) of each 100 ms frame, window centred on it."""
    pad = np.concatenate([np.zeros(CHROMA_WIN // 2, np.float32), mono, np.zeros(CHROMA_WIN, np.float32)])
    out = np.zeros((frames, 12))
    for i in range(frames):
        start = i * FRAME + FRAME // 2
        mag = np.abs(np.fft.rfft(pad[start: start + CHROMA_WIN] * _window))[_chroma_bins]
        out[i] = np.bincount(_chroma_class, weights=mag, minlength=12)
    return out


def onset_strength(mono):
    """Half-wave rectified spectral flux of log-compressed magnitudes, one value per 10 ms."""
    win = np.hanning(1024).astype(np.float32)
    n = (len(mono) - 1024) // HOP + 1
    if n < 2:
        return np.zeros(0)
    idx = np.arange(1024)[None, :] + HOP * np.arange(n)[:, None]
    mag = np.log1p(1000.0 * np.abs(np.fft.rfft(mono[idx] * win, axis=1)))
    return np.concatenate([[0.0], np.maximum(np.diff(mag, axis=0), 0.0).sum(axis=1)])


def click_energy(mono):
    """Transient energy (see clicks above) as a share of the signal's energy."""
    size, span = 44, 41
    d2 = np.diff(mono.astype(np.float64), 2)
    n = len(d2) // size
    total = float(np.dot(mono, mono))
    if n <= span or total <= 0:
        return float("nan")
    e = (d2[: n * size].reshape(n, size) ** 2).sum(axis=1)
    windows = np.lib.stride_tricks.sliding_window_view(np.pad(e, span // 2, mode="edge"), span)
    return float(np.maximum(e - np.median(windows, axis=1), 0.0).sum()) / total


def loud_frames(rms):
    peak = rms.max() if len(rms) else 0.0
    if peak <= 0:
        return np.zeros(len(rms), dtype=bool)
    return rms > peak * 10 ** (SILENT_DB / 20)


def compare(ref, test):
    n = min(len(ref), len(test)) // FRAME * FRAME
    ref, test = ref[:n], test[:n]
    frames = n // FRAME
    rm, tm = ref.mean(axis=1), test.mean(axis=1)
    r_rms, t_rms = frame_rms(rm, FRAME), frame_rms(tm, FRAME)
    r_loud, t_loud = loud_frames(r_rms), loud_frames(t_rms)
    used = r_loud | t_loud

    rc, tc = chroma(rm, frames), chroma(tm, frames)
    norm = np.linalg.norm(rc, axis=1) * np.linalg.norm(tc, axis=1)
    cos = np.where(norm > 0, (rc * tc).sum(axis=1) / np.maximum(norm, 1e-30), 0.0)
    cos = np.where(r_loud & t_loud, cos, 0.0)
    chroma_agreement = float(cos[used].mean()) if used.any() else 1.0

    env = pearson(r_rms, t_rms)

    ro, to = onset_strength(rm), onset_strength(tm)
    ro = (ro - ro.mean()) / (ro.std() or 1.0)
    to = (to - to.mean()) / (to.std() or 1.0)
    onset = -1.0
    for lag in range(-5, 6):
        a = ro[max(0, -lag): len(ro) - max(0, lag)]
        b = to[max(0, lag): len(to) - max(0, -lag)]
        m = min(len(a), len(b))
        if m > 10:
            onset = max(onset, pearson(a[:m], b[:m]))

    # Timing drift: the best onset lag (10 ms steps, +-300 ms) of each 5 s window, fitted by a line.
    points = []
    for s in range(0, min(len(ro), len(to)) - 500 + 1, 500):
        best, best_lag = -2.0, 0
        for lag in range(-30, 31):
            if 0 <= s + lag and s + lag + 500 <= len(to):
                c = pearson(ro[s:s + 500], to[s + lag:s + lag + 500])
                if c > best:
                    best, best_lag = c, lag
        if best > 0.5:
            points.append((s / 100.0, best_lag * 10.0))
    drift = (float(np.polyfit([p[0] for p in points], [p[1] for p in points], 1)[0]) * 60.0
             if len(points) >= 3 else float("nan"))

    def balance(x):
        e = (x.astype(np.float64) ** 2)[: frames * FRAME].reshape(frames, FRAME, 2).sum(axis=1)
        s = e.sum(axis=1)
        return np.where(s > 0, (e[:, 0] - e[:, 1]) / np.maximum(s, 1e-30), 0.0)
    both = r_loud & t_loud
    stereo = float(1.0 - np.abs(balance(ref) - balance(test))[both].mean() / 2) if both.any() else 1.0
    return {"chroma": chroma_agreement, "env": env, "onset": onset, "stereo": stereo, "drift": drift}


def measure(args):
    ident, xm, brusk_wav, openmpt_wav, xmp_wav, cpu_b, cpu_o, cpu_x = args
    row = [ident, cpu_b, cpu_o, cpu_x]
    span = 60 * RATE
    try:
        ref = read_wav(openmpt_wav)
        others = [read_wav(p) if p != "-" else None for p in (brusk_wav, xmp_wav)]
        aligned = [align(ref, o) if o is not None else (None, 0.0) for o in others]
        span = min([len(ref)] + [len(a) for a, _ in aligned if a is not None])
        for a, offset in aligned:
            if a is None:
                row += ["nan"] * (len(COLUMNS) + 1)
                continue
            m = compare(ref[:span], a[:span])
            row += [f"{m[k]:.4f}" for k in COLUMNS] + [f"{offset:+.2f}"]
        row.append(f"{span / RATE:.1f}")
        # Clicks over the same span, each render against openmpt123's.
        ref_clicks = click_energy(ref[:span].mean(axis=1))
        for a, _ in aligned:
            ratio = click_energy(a[:span].mean(axis=1)) / ref_clicks if a is not None and ref_clicks > 0 else math.nan
            row.append(f"{ratio:.3f}")
    except (OSError, ValueError, EOFError, wave.Error) as e:
        print(f"compare_players: {ident}: {e}", file=sys.stderr)
        row += ["nan"] * (2 * len(COLUMNS) + 5)
    row.append(effects_line(xm, span / RATE))
    print("\t".join(row))


# --- XM reading for the effects report ---------------------------------------------------------

VOLUME_COLUMN = {6: "v:slide-", 7: "v:slide+", 8: "v:fine-", 9: "v:fine+", 10: "v:vibspeed", 11: "v:vibrato",
                 12: "v:pan", 13: "v:panslide-", 14: "v:panslide+", 15: "v:porta"}
LETTERS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def effect_name(kind, param):
    if kind == 0:
        return "0xy" if param else None
    if kind == 14:
        return f"E{param >> 4:X}x"
    if kind == 33:
        return f"X{param >> 4:X}x"
    return LETTERS[kind] + "xx" if kind < len(LETTERS) else f"?{kind}"


def read_xm(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 80 or not data.startswith(b"Extended Module:"):
        raise ValueError("not an XM module")
    header_size = struct.unpack_from("<I", data, 60)[0]
    length, restart, channels, npatterns, ninstruments, flags, speed, bpm = struct.unpack_from("<8H", data, 64)
    orders = list(data[80: 80 + min(length, 256)])
    pos = 60 + header_size
    patterns = []
    for _ in range(npatterns):
        hlen = struct.unpack_from("<I", data, pos)[0]
        rows, size = struct.unpack_from("<HH", data, pos + 5)
        packed = data[pos + hlen: pos + hlen + size]
        pos += hlen + size
        cells, i = [], 0
        for _ in range(rows * channels if size else 0):
            if i >= len(packed):
                break
            b = packed[i]
            if b & 0x80:
                i += 1
                cell = []
                for bit in range(5):
                    if b & (1 << bit):
                        cell.append(packed[i] if i < len(packed) else 0)
                        i += 1
                    else:
                        cell.append(0)
            else:
                cell = list(packed[i: i + 5]) + [0] * max(0, i + 5 - len(packed))
                i += 5
            cells.append(tuple(cell))
        cells += [(0, 0, 0, 0, 0)] * (max(rows, 1) * channels - len(cells))
        patterns.append([cells[r * channels:(r + 1) * channels] for r in range(max(rows, 1))])
    notes = {"one-point volume envelope": 0, "auto-vibrato": 0}
    for _ in range(ninstruments):
        if pos + 29 > len(data):
            break
        isize = struct.unpack_from("<I", data, pos)[0]
        nsamples = struct.unpack_from("<H", data, pos + 27)[0]
        sample_bytes = 0
        if nsamples and pos + 243 <= len(data):
            shsize = struct.unpack_from("<I", data, pos + 29)[0]
            if data[pos + 233] & 1 and data[pos + 225] == 1:
                notes["one-point volume envelope"] += 1
            if data[pos + 237]:
                notes["auto-vibrato"] += 1
            spos = pos + isize
            for s in range(nsamples):
                if spos + s * shsize + 4 <= len(data):
                    sample_bytes += struct.unpack_from("<I", data, spos + s * shsize)[0]
            pos += isize + nsamples * shsize + sample_bytes
        else:
            pos += isize
    return {"orders": orders, "restart": restart, "patterns": patterns, "speed": speed, "bpm": bpm,
            "amiga": not (flags & 1), "notes": notes}


def effects(path, seconds=60.0):
    """Cells per effect over the rows played in the first `seconds` (or until the song ends)."""
    xm = read_xm(path)
    counts = {}
    speed, bpm = xm["speed"] or 6, xm["bpm"] or 125
    orders, patterns = xm["orders"], xm["patterns"]
    order, row, t = 0, 0, 0.0
    loop_row, loop_count = {}, {}
    visited = set()
    for _ in range(200000):
        if order >= len(orders) or t >= seconds:
            break
        p = orders[order]
        if p >= len(patterns) or row >= len(patterns[p]):
            order, row = order + 1, 0
            continue
        jump, brk, delay, loop_to = None, None, 0, None
        for ch, (note, _, vol, kind, param) in enumerate(patterns[p][row]):
            names = []
            if note == 97:
                names.append("note-off")
            if vol >> 4 in VOLUME_COLUMN:
                names.append(VOLUME_COLUMN[vol >> 4])
            name = effect_name(kind, param)
            if name:
                names.append(name)
            for nm in names:
                counts[nm] = counts.get(nm, 0) + 1
            if kind == 15 and param:
                if param < 32:
                    speed = param
                else:
                    bpm = param
            elif kind == 11:
                jump = param
            elif kind == 13:
                brk = (param >> 4) * 10 + (param & 15)
            elif kind == 14 and param >> 4 == 14:
                delay = param & 15
            elif kind == 14 and param >> 4 == 6:
                if param & 15 == 0:
                    loop_row[ch] = row
                else:
                    left = loop_count.get(ch, param & 15)
                    if left > 0:
                        loop_count[ch] = left - 1
                        loop_to = loop_row.get(ch, 0)
                    else:
                        loop_count.pop(ch, None)
        t += speed * (1 + delay) * 2.5 / bpm
        if loop_to is not None:
            row = loop_to
        elif jump is not None or brk is not None:
            key = (order, row)
            if jump is not None and jump <= order and key in visited:
                break   # the song loops: it has ended
            visited.add(key)
            order = jump if jump is not None else order + 1
            row = brk if brk is not None else 0
            loop_row.clear()
        else:
            row += 1
    return counts, xm


def effects_line(path, seconds=60.0):
    try:
        counts, xm = effects(path, seconds)
    except (OSError, ValueError) as e:
        return f"unreadable: {e}"
    except (struct.error, IndexError):
        return "unreadable: truncated or damaged"
    parts = [f"{k}:{v}" for k, v in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))]
    parts += [f"[{k}: {v} instr]" for k, v in xm["notes"].items() if v]
    if xm["amiga"]:
        parts.append("[Amiga frequency table]")
    return " ".join(parts) or "-"


# --- table -------------------------------------------------------------------------------------

def drift(ms):
    return "n/a" if math.isnan(ms) else f"{ms:+.0f}"


def table(path):
    rows = []
    with open(path) as f:
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) < 19:
                continue
            num = [float(c) for c in cols[1:16]]
            rows.append({"id": cols[0], "cpu": num[0:3], "b": dict(zip(COLUMNS, num[3:8])), "b_off": num[8],
                         "x": dict(zip(COLUMNS, num[9:14])), "x_off": num[14], "span": float(cols[16]),
                         "clicks": (float(cols[17]), float(cols[18])), "fx": cols[19] if len(cols) > 19 else ""})
    if not rows:
        print("no modules measured")
        return
    w = max(len(r["id"]) for r in rows)
    print(f"{'':<{w}}" + "".join(f" | {m:^18}" for m in MEASURES) + f" | {'drift ms':^11} | {'clicks':^11} | {'span s, offset':^16} |")
    print(f"{'module':<{w}}" + " | brusk xmp   b-x   " * len(MEASURES) + " | brusk / xmp | brusk / xmp | b, x vs openmpt  "
          "| cpu s: brusk / openmpt / xmp")
    for r in rows:
        cells = "".join(f" | {r['b'][m]:.3f} {r['x'][m]:.3f} {r['b'][m] - r['x'][m]:+.3f}" for m in MEASURES)
        print(f"{r['id']:<{w}}{cells} | {drift(r['b']['drift']):>5} / {drift(r['x']['drift']):>4} "
              f"| {r['clicks'][0]:5.2f} / {r['clicks'][1]:4.2f} "
              f"| {r['span']:4.1f} {r['b_off']:+.2f} {r['x_off']:+.2f} "
              f"| {r['cpu'][0]:.3f} / {r['cpu'][1]:.3f} / {r['cpu'][2]:.3f}")
    ok = [r for r in rows if not any(math.isnan(r[s][m]) for s in "bx" for m in MEASURES)]
    print()
    print(f"summary over {len(ok)} of {len(rows)} modules (agreement with openmpt123; b = brusk, x = xmp)")
    for m in MEASURES:
        b = np.array([r["b"][m] for r in ok])
        x = np.array([r["x"][m] for r in ok])
        if len(ok):
            print(f"  {m:<7} brusk median {np.median(b):.3f} min {b.min():.3f} | xmp median {np.median(x):.3f} "
                  f"min {x.min():.3f} | brusk - xmp median {np.median(b - x):+.3f} min {(b - x).min():+.3f}")

    drifts = {k: np.array([abs(r[k]["drift"]) for r in ok if not math.isnan(r[k]["drift"])]) for k in "bx"}
    if all(len(d) for d in drifts.values()):
        print(f"  |drift| ms per minute: brusk median {np.median(drifts['b']):.0f} max {drifts['b'].max():.0f} | "
              f"xmp median {np.median(drifts['x']):.0f} max {drifts['x'].max():.0f}")

    def within(r, m, tol):
        return r["b"][m] >= r["x"][m] - tol
    ce = sum(1 for r in ok if within(r, "chroma", 0.01) and within(r, "env", 0.01))
    ceo = sum(1 for r in ok if within(r, "chroma", 0.01) and within(r, "env", 0.01) and within(r, "onset", 0.02))
    print(f"  within 0.01 of xmp: chroma {sum(within(r, 'chroma', 0.01) for r in ok)}, "
          f"envelope {sum(within(r, 'env', 0.01) for r in ok)}, both {ce}; "
          f"onset within 0.02: {sum(within(r, 'onset', 0.02) for r in ok)}; all three {ceo} (of {len(ok)})")
    clicky = [r for r in ok if not any(math.isnan(c) for c in r["clicks"])]
    if clicky:
        cb = np.array([r["clicks"][0] for r in clicky])
        cx = np.array([r["clicks"][1] for r in clicky])
        print(f"  clicks (transient energy over openmpt123's): brusk median {np.median(cb):.2f} max {cb.max():.2f} | "
              f"xmp median {np.median(cx):.2f} max {cx.max():.2f}; brusk no more than xmp on "
              f"{int((cb <= cx).sum())} of {len(clicky)}")
    if not ok:
        return
    cpu = np.array([r["cpu"] for r in ok]).sum(axis=0)
    print(f"  cpu time (user+sys), summed over those: brusk {cpu[0]:.2f} s, openmpt123 {cpu[1]:.2f} s, xmp {cpu[2]:.2f} s; "
          f"brusk/openmpt123 {cpu[0] / cpu[1]:.2f}, brusk/xmp {cpu[0] / cpu[2]:.2f}")
    worst = sorted(ok, key=lambda r: min(r["b"][m] - r["x"][m] for m in ("chroma", "env", "onset")))[:10]
    print()
    print("largest shortfalls against xmp (smallest brusk - xmp over chroma, env, onset), with effects played:")
    for r in worst:
        gap = min(r["b"][m] - r["x"][m] for m in ("chroma", "env", "onset"))
        print(f"  {r['id']:<{w}} {gap:+.3f}  {r['fx']}")


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "measure" and len(sys.argv) == 10:
        measure(sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "table":
        table(sys.argv[2])
    elif len(sys.argv) >= 5 and sys.argv[1] == "effects" and sys.argv[2] == "--seconds":
        for path in sys.argv[4:]:
            print(f"{path}: {effects_line(path, float(sys.argv[3]))}")
    elif len(sys.argv) >= 3 and sys.argv[1] == "effects":
        for path in sys.argv[2:]:
            print(f"{path}: {effects_line(path)}")
    else:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
