#!/usr/bin/env python3
"""Compares two float WAV renders of the same music: prints the level of their difference
relative to the reference (RMS of the difference over RMS of the reference, and the largest
sample difference over the reference's peak), and fails when the RMS figure is above LIMIT dB.
With LIMIT `identical` it fails unless every sample has the same bytes in both.

    wav_compare.py REFERENCE.wav OTHER.wav [LIMIT_DB|identical]     (default -90)
"""
import array
import math
import sys


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = (int.from_bytes(body[0:2], "little"), int.from_bytes(body[2:4], "little"),
                   int.from_bytes(body[14:16], "little"))
        elif tag == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) - len(body) % 4])
        pos += 8 + size + (size & 1)
    if not fmt or samples is None or fmt[2] != 32 or fmt[0] not in (3, 0xFFFE):
        sys.exit(f"{path}: not a 32-bit float WAV file")
    if sys.byteorder != "little":
        samples.byteswap()
    return fmt[1], samples


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    identical = len(sys.argv) > 3 and sys.argv[3] == "identical"
    limit = -math.inf if identical else float(sys.argv[3]) if len(sys.argv) > 3 else -90.0
    channels_a, a = read_float_wav(sys.argv[1])
    channels_b, b = read_float_wav(sys.argv[2])
    if channels_a != channels_b or len(a) != len(b):
        sys.exit(f"the renders differ in shape: {channels_a}x{len(a)} and {channels_b}x{len(b)} samples")
    signal = sum(x * x for x in a)
    if signal == 0.0:
        sys.exit("the reference render is silent")
    error = sum((x - y) * (x - y) for x, y in zip(a, b))
    peak = max(abs(x) for x in a)
    worst = max(abs(x - y) for x, y in zip(a, b))
    rms_db = -math.inf if error == 0.0 else 10.0 * math.log10(error / signal)
    peak_db = -math.inf if worst == 0.0 else 20.0 * math.log10(worst / peak)
    if identical:
        same = a.tobytes() == b.tobytes()
        print("identical samples" if same else f"the samples differ: {rms_db:.1f} dB RMS, {peak_db:.1f} dB peak")
        return 0 if same else 1
    print(f"difference: {rms_db:.1f} dB RMS, {peak_db:.1f} dB peak (limit {limit:.0f} dB RMS)")
    return 0 if rms_db <= limit else 1


if __name__ == "__main__":
    sys.exit(main())
