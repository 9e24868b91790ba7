// Deskew of 1-bit pages: the skew angle found from the centres of the page's character-sized
// connected components with a coarse and a fine Hough transform, and the page turned upright.
#pragma once

#include <pxcore/pxprocess.h>

#include <cstdint>
#include <vector>

class PXDIB;

// One connected component: its inclusive bounding box.
struct PXDeskewComponent {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The components of the value-0 runs of a run-ends DIB under 8-connectivity, in the order they
// were found; merged components are left out. With limit set a page more than twice as high as
// wide is read on its first 2 width rows, one more than twice as wide as high on the runs starting
// left of column 2 height. Labelling stops after the row where more than 6800 are live.
std::vector<PXDeskewComponent> ORb_IP_deskew_components(PXDIB* dib, bool limit);

// The skew angle in degrees of a run-ends DIB whose ink is value 0 (0 when nothing tells).
double ORb_IP_deskew_angle_detect(PXDIB* dib);

// Entries: the thread's error count.
int32_t iPX_IP_deskew_angle_find(HIORRA image, double* angle);
int32_t iPX_IP_deskew_auto(HIORRA image, double threshold, uint32_t rotate_mode, int32_t limit);
// Reached by name through the core name table.
int32_t ORb_deskew_auto_limitation(HIORRA image, double threshold, uint32_t rotate_mode, int32_t limit);
int32_t ORB_IC_check_for_noise(HIORRA image, int32_t minimum_size, uint32_t* count);
