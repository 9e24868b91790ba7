"""Radial dimension designs, written with make_v8's record helpers (passed in as `v8`)."""


def make(out, tmp, v8):
    """Writes this family's designs into out (none yet)."""
