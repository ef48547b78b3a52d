#!/usr/bin/env python3
"""Known-answer vectors for the stored-text cipher, from an implementation written apart from
the C++ one. AES comes from the openssl command line (aes-128-ecb, no padding).

Run once; its output is checked in as foundation/tests/data/cipher-vectors.txt:
    python3 testing/cipher/cipher_kat.py > foundation/tests/data/cipher-vectors.txt
Line forms (hex is lower case, texts are UTF-8 given in hex):
    aes <key16|24|32> <plain, whole blocks> <cipher>
    mix <key16> <rounds> <plain16> <cipher16>
    digest <input> <size> <digest>
    crypt <keytext-hex> <upper 0|1> <plaintext-hex> <ciphertext>
"""
import base64
import pathlib
import random
import re
import subprocess

M = 0xFFFFFFFF

# The cipher's constants are read from their one place in the C++ source.
SOURCE = pathlib.Path(__file__).resolve().parents[2] / 'foundation' / 'ZelCipher.cpp'


def constant(name):
    m = re.search(name + r'[^=]*=\s*\{?([^;}]*)\}?;', SOURCE.read_text())
    return [int(v, 16) for v in re.findall(r'0x([0-9A-Fa-f]+)', m.group(1))]


INITIAL_BUFFER = bytes(constant('kDigestInitialBuffer'))
INITIAL_KEY_WORD = constant('kDigestInitialKeyWord')[0]
PADDING = bytes(constant('kDigestPadding'))
SALT = constant('kMixSalt')
assert len(INITIAL_BUFFER) == 256 and len(PADDING) == 8 and len(SALT) == 4


def mix4(w):
    a, b, c, d = w
    steps = [
        ('a', 'd', 'a', '>', 7), ('b', 'a', 'b', '<', 13), ('c', 'b', 'c', '>', 17), ('d', 'c', 'd', '<', 9),
        ('a', 'd', 'a', '>', 3), ('b', 'a', 'b', '<', 7), ('c', 'b', 'd', '>', 15), ('d', 'c', 'd', '<', 11),
    ]
    v = {'a': a, 'b': b, 'c': c, 'd': d}
    for x, y, src, direction, n in steps:
        # x += y; y += x; x ^= src shifted
        v[x] = (v[x] + v[y]) & M
        v[y] = (v[y] + v[x]) & M
        s = v[src] >> n if direction == '>' else (v[src] << n) & M
        v[x] ^= s
    return [v['a'], v['b'], v['c'], v['d']]


def mix8(w):
    w = list(w)
    # (target index, shifted index, direction, amount); then w[t+3] += w[t]; w[t+1] += w[t+2]
    plan = [(0, 1, '<', 11), (1, 2, '>', 2), (2, 3, '<', 8), (3, 4, '>', 16),
            (4, 5, '<', 10), (5, 6, '>', 4), (6, 7, '<', 8), (7, 0, '>', 9)]
    for t, s, direction, n in plan:
        w[t] ^= (w[s] << n) & M if direction == '<' else w[s] >> n
        w[(t + 3) % 8] = (w[(t + 3) % 8] + w[t]) & M
        w[(t + 1) % 8] = (w[(t + 1) % 8] + w[(t + 2) % 8]) & M
    return w


def words(b):
    return [int.from_bytes(b[i:i + 4], 'little') for i in range(0, len(b), 4)]


def unwords(ws):
    return b''.join(x.to_bytes(4, 'little') for x in ws)


def mix_init(key, rounds, encipher):
    rounds = max(4, min(16, rounds))
    k = words(key)
    sub = []
    for i in range(4):
        s = SALT[i]
        w = [k[0], s, k[1], s, k[2], s, k[3], s]
        for _ in range(8):
            w = mix8(w)
        sub += [(w[0], w[1]), (w[2], w[3]), (w[4], w[5]), (w[6], w[7])]
    if not encipher:
        sub[:rounds] = sub[:rounds][::-1]
    return rounds, sub


def mix_block(ctx, block):
    rounds, sub = ctx
    w0, w1, w2, w3 = words(block)
    right, left = (w0, w1), (w2, w3)
    for r in range(rounds):
        a, b, c, d = mix4([right[0], sub[r][0], right[1], sub[r][1]])
        a, b, c, d = mix4([c, d, a, b])
        right, left = (left[0] ^ a ^ b, left[1] ^ c ^ d), right
    return unwords([left[0], left[1], right[0], right[1]])


class Digest:
    def __init__(self):
        self.buf = bytearray(INITIAL_BUFFER)
        self.bpos = 0
        self.key = bytearray(unwords([INITIAL_KEY_WORD] * 4))
        self.kpos = 0

    def update(self, data):
        for x in data:
            self.buf[self.bpos] ^= x
            self.bpos = (self.bpos + 1) % 256
            self.key[self.kpos] ^= x
            self.kpos += 1
            if self.kpos == 8:
                k0, k1, k2, k3 = words(bytes(self.key))
                a, b, c, d = k3, k2, k1, k0
                for _ in range(4):
                    a, b, c, d = mix4([a, b, c, d])
                self.key = bytearray(unwords([a, b, c, d]))
                self.kpos = 0

    def final(self, size):
        self.update(PADDING[:8 - self.kpos])
        ctx = mix_init(bytes(self.key), 8, True)
        out = b''.join(mix_block(ctx, bytes(self.buf[i:i + 16])) for i in range(0, 256, 16))
        return out[:max(0, min(size, 256))]


def digest(data, size):
    d = Digest()
    d.update(data)
    return d.final(size)


def aes_ecb(key, data):
    return subprocess.run(['openssl', 'enc', '-aes-%d-ecb' % (len(key) * 8), '-nopad', '-K', key.hex()],
                          input=data, capture_output=True, check=True).stdout


def crypt_encipher(text, upper, keytext):
    if upper:
        text = text.upper()
    data = text.encode('cp1252', errors='replace')
    key = digest(keytext.encode('cp1252'), 16)
    m = len(data) % 16
    last = data[len(data) - m:] + bytes(15 - m) + bytes([m])
    return base64.b64encode(aes_ecb(key, data[:len(data) - m] + last)).decode('ascii')


def main():
    # Random keys of each size and a few random blocks under each, from a fixed seed.
    rng = random.Random(20240305)
    for size in (16, 24, 32):
        for _ in range(16):
            key = rng.randbytes(size)
            plain = rng.randbytes(16 * 4)
            print('aes', key.hex(), plain.hex(), aes_ecb(key, plain).hex())
    keys = [bytes(range(16)), bytes(16), bytes([0xFF] * 16), bytes.fromhex('0f1e2d3c4b5a69788796a5b4c3d2e1f0')]
    blocks = [bytes(16), bytes(range(16, 32)), bytes.fromhex('00112233445566778899aabbccddeeff')]
    for key in keys:
        for rounds in (4, 8, 16):
            for block in blocks:
                c = mix_block(mix_init(key, rounds, True), block)
                print('mix', key.hex(), rounds, block.hex(), c.hex())
    inputs = [b'', b'a', b'abcdefg', b'abcdefgh', b'abcdefghi', bytes(range(256)) * 2,
              b'{3F2504E0-4F89-11D3-9A0C-0305E82C3301}']
    for data in inputs:
        for size in (16, 256):
            print('digest', data.hex() or '-', size, digest(data, size).hex())
    keytexts = ['{3F2504E0-4F89-11D3-9A0C-0305E82C3301}', '{00000000-0000-0000-0000-000000000000}']
    texts = ['a', 'abc', 'C:\\Program Files\\Zelcora', '0123456789ABCDE', '0123456789ABCDEF',
             'https://downloads.example.com/zelcora/setup', '\u20ac \u00ac\u00ac \u00e9\u00df', 'x' * 47, 'y' * 48]
    for keytext in keytexts:
        for text in texts:
            print('crypt', keytext.encode().hex(), 0, text.encode().hex(), crypt_encipher(text, False, keytext))
    for text in ['abc', 'Mixed Case \u00e9']:
        print('crypt', keytexts[0].encode().hex(), 1, text.encode().hex(), crypt_encipher(text, True, keytexts[0]))


if __name__ == '__main__':
    main()
