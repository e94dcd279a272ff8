#!/usr/bin/env python3
"""Synthesises the three built-in typing sounds into res/sound/.

Short, quiet 16-bit mono PCM WAV files (what QSoundEffect plays from the
resources): 1 a dry key click, 2 a soft tap, 3 a wooden knock. The noise comes
from a fixed-seed generator, so running the script again gives the same bytes.
"""
import math
import os
import struct
import wave

RATE = 44100


class Noise:
    """A small linear congruential generator: white noise in [-1, 1)."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (1103515245 * self.state + 12345) & 0x7FFFFFFF
        return self.state / 0x40000000 - 1.0


def click(n):
    # A bright noise burst over a short low thump, both dying within 40 ms.
    noise = Noise(7)
    out = []
    low = 0.0
    for i in range(n):
        s = i / RATE
        burst = noise.next() * math.exp(-s / 0.004)
        low = 0.85 * low + 0.15 * burst  # a one-pole low-pass for the body
        thump = math.sin(2 * math.pi * 180 * s) * math.exp(-s / 0.012)
        out.append(0.55 * (burst - low) + 0.35 * low + 0.45 * thump)
    return out


def tap(n):
    # A sine that drops from 1100 Hz to 600 Hz, with a soft attack.
    out = []
    phase = 0.0
    for i in range(n):
        s = i / RATE
        freq = 600 + 500 * math.exp(-s / 0.01)
        phase += 2 * math.pi * freq / RATE
        attack = min(1.0, s / 0.002)
        out.append(0.6 * attack * math.sin(phase) * math.exp(-s / 0.018))
    return out


def knock(n):
    # Two inharmonic partials, as a small wooden block rings.
    noise = Noise(11)
    out = []
    for i in range(n):
        s = i / RATE
        ring = (0.6 * math.sin(2 * math.pi * 820 * s) * math.exp(-s / 0.022) +
                0.3 * math.sin(2 * math.pi * 2270 * s) * math.exp(-s / 0.009))
        hit = 0.25 * noise.next() * math.exp(-s / 0.0015)
        out.append(ring + hit)
    return out


def write(path, samples, volume):
    peak = max(abs(v) for v in samples) or 1.0
    fade = int(0.004 * RATE)  # no click at the cut
    frames = bytearray()
    for i, v in enumerate(samples):
        gain = min(1.0, (len(samples) - i) / fade)
        frames += struct.pack('<h', int(round(v / peak * volume * gain * 32767)))
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'res', 'sound')
    os.makedirs(folder, exist_ok=True)
    for number, (make, ms) in enumerate([(click, 45), (tap, 70), (knock, 90)], start=1):
        n = int(RATE * ms / 1000)
        write(os.path.join(folder, 'keysound%d.wav' % number), make(n), 0.5)


if __name__ == '__main__':
    main()
