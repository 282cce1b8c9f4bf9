#!/usr/bin/env python3
"""Writes TAP records of bytes blocks, each a header and a data block, for samples and benchmarks.

Usage: tapgen.py OUT.tap [--append] NAME:SIZE:SEED ...
SEED 'pattern' gives the bytes (i * 37 + 11) mod 256; a number seeds pseudo-random bytes.
"""
import random
import sys


def block(flag, data):
    b = bytes([flag]) + bytes(data)
    x = 0
    for v in b:
        x ^= v
    return b + bytes([x])


def record(b):
    return len(b).to_bytes(2, 'little') + b


def header(name, length, start):
    return block(0, bytes([3]) + name.ljust(10)[:10].encode() + length.to_bytes(2, 'little')
                 + start.to_bytes(2, 'little') + (32768).to_bytes(2, 'little'))


def main(argv):
    out, specs = argv[1], [a for a in argv[2:] if a != '--append']
    with open(out, 'ab' if '--append' in argv else 'wb') as f:
        for spec in specs:
            name, size, seed = spec.split(':')
            size = int(size)
            if seed == 'pattern':
                data = bytes((i * 37 + 11) & 0xFF for i in range(size))
            else:
                rng = random.Random(int(seed))
                data = bytes(rng.randrange(256) for _ in range(size))
            f.write(record(header(name, size, 32768)) + record(block(255, data)))


if __name__ == '__main__':
    main(sys.argv)
