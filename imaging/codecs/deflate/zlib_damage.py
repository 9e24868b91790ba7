"""What the damage generators of the zlib-framed formats' tests share: zlib's own inflater judges
whether changed data still holds valid Deflate and whether only its Adler-32 then fails."""
import zlib


def inflates_whole(stream, length):
    """True when the raw Deflate data gives length bytes and ends, whatever its trailer."""
    try:
        d = zlib.decompressobj(-15)
        out = d.decompress(stream[2:])
        return d.eof and len(out) == length
    except zlib.error:
        return False


def check_fails(stream):
    """True when zlib refuses the stream for its Adler-32 alone."""
    try:
        zlib.decompress(stream)
    except zlib.error as e:
        return 'incorrect data check' in str(e)
    return False
