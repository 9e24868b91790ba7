"""Pieces of hand-made JPEG streams for the scripts that write test and fuzz inputs: marker
segments and the entropy-coded bits of a scan."""


class Bits:
    """Entropy-coded data, most significant bit first, with a zero byte stuffed after each 0xFF."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.n = 0

    def align(self):
        """Fills the last byte with one bits, as before a marker."""
        while self.n:
            self.put(1, 1)


def segment(marker, body):
    """The marker segment of MARKER (its second byte) with BODY after the length."""
    return bytes([0xFF, marker]) + (len(body) + 2).to_bytes(2, "big") + body
