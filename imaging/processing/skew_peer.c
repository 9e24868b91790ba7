/* The peer of the deskew tests: prints leptonica's skew angle of a 1-bit page in degrees and its
 * confidence, from pixFindSkew, or with a sweep range in degrees as second argument from the same
 * sweep and search over that range (pixFindSkew's own range is 7 degrees). */
#include <allheaders.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: skew_peer <1-bit page> [sweep range]\n");
        return 2;
    }
    setMsgSeverity(L_SEVERITY_NONE);
    PIX* pix = pixRead(argv[1]);
    if (!pix) return 1;
    PIX* one = pixGetDepth(pix) == 1 ? pixClone(pix) : pixConvertTo1(pix, 128);
    l_float32 angle = 0, confidence = 0;
    int failed = 1;
    if (one && argc == 2) failed = pixFindSkew(one, &angle, &confidence);
    if (one && argc == 3)
        failed = pixFindSkewSweepAndSearch(one, &angle, &confidence, 4, 2, (l_float32)atof(argv[2]), 1.0f, 0.01f);
    printf("%.4f %.4f\n", angle, confidence);
    pixDestroy(&one);
    pixDestroy(&pix);
    return failed ? 1 : 0;
}
