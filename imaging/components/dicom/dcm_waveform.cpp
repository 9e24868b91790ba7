// DICOM waveforms drawn through the outside vector component: one trace per channel in a band of
// 150 units with its value range, a zero line where it helps, a time axis with a tick per fifth of
// a second and a label per second, and a title with the patient's name and ID. Every count the
// item gives is checked against its Waveform Data before anything is made.
#include "dcm_waveform.h"

#include <pxcore/pxvect.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "med_core.h"
#include "tagutils.h"

namespace med {

namespace {

constexpr uint32_t kWaveformSequence = 0x54000100u;
constexpr uint32_t kWaveformData = 0x54001010u;
constexpr uint32_t kChannels = 0x003A0005u;
constexpr uint32_t kSamples = 0x003A0010u;
constexpr uint32_t kFrequency = 0x003A001Au;
constexpr uint32_t kChannelDefinitions = 0x003A0200u;
constexpr uint32_t kChannelSource = 0x003A0208u;
constexpr uint32_t kSensitivity = 0x003A0210u;
constexpr uint32_t kSensitivityUnits = 0x003A0211u;
constexpr uint32_t kBitsAllocated = 0x54001004u;
constexpr uint32_t kSampleInterpretation = 0x54001006u;
constexpr uint32_t kCodeValue = 0x00080100u;
constexpr uint32_t kPatientName = 0x00100010u;
constexpr uint32_t kPatientId = 0x00100020u;
constexpr int32_t kVectorFormat = 68;
constexpr int64_t kBand = 150;
constexpr int64_t kPointBlock = 1024;

// Value ranges by source code (ECG leads in millivolts, hemodynamic sources in mmHg).
struct waveform_source {
    const char* code;
    double low, high;
};

// clang-format off
const waveform_source dcm_waveform_sources[] = {
    {"5.6.3-9-27", -1, 2}, {"5.6.3-9-71", -1, 2}, {"5.6.3-9-75", -1, 2}, {"5.6.3-9-76", -1, 2},
    {"5.6.3-9-77", -1, 2}, {"5.6.3-9-78", -1, 2}, {"5.6.3-9-57", -1, 2}, {"5.6.3-9-84", -1, 2},
    {"5.6.3-9-64", -1, 2}, {"5.6.3-9-63", -1, 2}, {"5.6.3-9-62", -1, 2}, {"5.6.3-9-65", -1, 2},
    {"5.6.3-9-26", -1, 2}, {"5.6.3-9-19", -1, 2}, {"5.6.3-9-49", -1, 2}, {"5.6.3-9-56", -1, 2},
    {"5.6.3-9-20", -1, 2}, {"5.6.3-9-50", -1, 2}, {"5.6.3-9-70", -1, 2}, {"5.6.3-9-83", -1, 2},
    {"5.6.3-9-25", -1, 2}, {"5.6.3-9-55", -1, 2}, {"5.6.3-9-29", -1, 2}, {"5.6.3-9-59", -1, 2},
    {"5.6.3-9-30", -1, 2}, {"5.6.3-9-60", -1, 2}, {"5.6.3-9-1", -1, 2},  {"5.6.3-9-24", -1, 2},
    {"5.6.3-9-31", -1, 2}, {"5.6.3-9-54", -1, 2}, {"5.6.3-9-2", -1, 2},  {"5.6.3-9-32", -1, 2},
    {"5.6.3-9-61", -1, 2}, {"5.6.3-9-72", -1, 2}, {"5.6.3-9-85", -1, 2}, {"5.6.3-9-21", -1, 2},
    {"5.6.3-9-51", -1, 2}, {"5.6.3-9-23", -1, 2}, {"5.6.3-9-53", -1, 2}, {"5.6.3-9-28", -1, 2},
    {"5.6.3-9-58", -1, 2}, {"5.6.3-9-22", -1, 2}, {"5.6.3-9-52", -1, 2}, {"5.6.3-9-3", -1, 2},
    {"5.6.3-9-33", -1, 2}, {"5.6.3-9-4", -1, 2},  {"5.6.3-9-34", -1, 2}, {"5.6.3-9-10", -1, 2},
    {"5.6.3-9-40", -1, 2}, {"5.6.3-9-5", -1, 2},  {"5.6.3-9-35", -1, 2}, {"5.6.3-9-11", -1, 2},
    {"5.6.3-9-41", -1, 2}, {"5.6.3-9-6", -1, 2},  {"5.6.3-9-36", -1, 2}, {"5.6.3-9-12", -1, 2},
    {"5.6.3-9-42", -1, 2}, {"5.6.3-9-7", -1, 2},  {"5.6.3-9-37", -1, 2}, {"5.6.3-9-13", -1, 2},
    {"5.6.3-9-43", -1, 2}, {"5.6.3-9-8", -1, 2},  {"5.6.3-9-38", -1, 2}, {"5.6.3-9-14", -1, 2},
    {"5.6.3-9-44", -1, 2}, {"5.6.3-9-9", -1, 2},  {"5.6.3-9-39", -1, 2}, {"5.6.3-9-15", -1, 2},
    {"5.6.3-9-45", -1, 2}, {"5.6.3-9-66", -1, 2}, {"5.6.3-9-79", -1, 2}, {"5.6.3-9-68", -1, 2},
    {"5.6.3-9-81", -1, 2}, {"5.6.3-9-67", -1, 2}, {"5.6.3-9-80", -1, 2}, {"5.6.3-9-69", -1, 2},
    {"5.6.3-9-82", -1, 2}, {"5.6.3-9-16", -1, 2}, {"5.6.3-9-46", -1, 2}, {"5.6.3-9-17", -1, 2},
    {"5.6.3-9-47", -1, 2}, {"5.6.3-9-18", -1, 2}, {"5.6.3-9-48", -1, 2},
    {"G-DB22", 0, 200}, {"G-DB31", 0, 200}, {"G-DB24", 0, 200}, {"G-DB23", 0, 200}, {"G-DB33", 0, 200},
    {"G-DB20", 0, 200}, {"G-DB34", 0, 200}, {"G-DB19", 0, 200}, {"G-DB16", 0, 200}, {"G-DB28", 0, 200},
    {"G-DB25", 0, 200}, {"G-DB21", 0, 200}, {"G-DB27", 0, 200}, {"G-DB26", 0, 40},  {"G-DB30", 0, 200},
    {"G-DB18", 0, 200}, {"G-DB17", 0, 200}, {"G-DB32", 0, 200}, {"G-DB29", 0, 200},
};
// clang-format on
static_assert(sizeof(dcm_waveform_sources) / sizeof(dcm_waveform_sources[0]) == 102);

// ---- the flat list: an entry's content is the entries after it of greater level -------------

const DCM_DE* entry_at(const ElemList* list, int64_t i) {
    return list && i >= 0 && i < static_cast<int64_t>(list->count) ? &list->entries[i] : nullptr;
}

// The first entry of that tag anywhere, or -1.
int64_t find_anywhere(const ElemList* list, uint32_t tag) {
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (list->entries[i].tag == tag) return i;
    return -1;
}

// The top-level element of that tag, or -1.
int64_t find_top(const ElemList* list, uint32_t tag) {
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (list->entries[i].level == 0 && list->entries[i].tag == tag) return i;
    return -1;
}

// The child of that tag among the direct content of the entry at parent, or -1.
int64_t find_child(const ElemList* list, int64_t parent, uint32_t tag) {
    const DCM_DE* p = entry_at(list, parent);
    if (!p) return -1;
    for (int64_t i = parent + 1; i < static_cast<int64_t>(list->count); ++i) {
        const DCM_DE& e = list->entries[i];
        if (e.level <= p->level) break;
        if (e.level == p->level + 1 && e.tag == tag) return i;
    }
    return -1;
}

// The n-th item (from 0) of the sequence at seq, or -1; count gets the number of items passed.
int64_t item_of(const ElemList* list, int64_t seq, int64_t n, int64_t* count) {
    const DCM_DE* s = entry_at(list, seq);
    int64_t seen = 0;
    int64_t found = -1;
    if (s) {
        for (int64_t i = seq + 1; i < static_cast<int64_t>(list->count); ++i) {
            const DCM_DE& e = list->entries[i];
            if (e.level <= s->level) break;
            if (e.level != s->level + 1 || e.tag != DCM_TAG_ITEM) continue;
            if (seen == n) found = i;
            ++seen;
            if (found >= 0 && !count) break;
        }
    }
    if (count) *count = seen;
    return found;
}

// The item of the sequence at seq that follows the one at item (-1: the first), or -1.
int64_t next_item(const ElemList* list, int64_t seq, int64_t item) {
    const DCM_DE* s = entry_at(list, seq);
    if (!s) return -1;
    for (int64_t i = (item < 0 ? seq : item) + 1; i < static_cast<int64_t>(list->count); ++i) {
        const DCM_DE& e = list->entries[i];
        if (e.level <= s->level) break;
        if (e.level == s->level + 1 && e.tag == DCM_TAG_ITEM) return i;
    }
    return -1;
}

// The element's value as text (at most size - 1 bytes), spaces trimmed at both ends.
std::string text_of(const ElemList* list, int64_t at, size_t size) {
    const DCM_DE* e = entry_at(list, at);
    const uint8_t* value = e ? DCM_DE_value(*e) : nullptr;
    if (!value) return {};
    size_t n = e->length < size - 1 ? e->length : size - 1;
    std::string text(reinterpret_cast<const char*>(value), n);
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

uint64_t unsigned_of(const ElemList* list, int64_t at, uint32_t width) {
    const DCM_DE* e = entry_at(list, at);
    const uint8_t* value = e ? DCM_DE_value(*e) : nullptr;
    if (!value || e->length < width) return 0;
    if (width == 2) {
        uint16_t v;
        std::memcpy(&v, value, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, value, 4);
    return v;
}

double decimal_of(const ElemList* list, int64_t at) {
    const std::string text = text_of(list, at, 65);
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? v : 0;
}

// The code value of the first item of a code sequence that is a child of parent.
std::string code_of(const ElemList* list, int64_t parent, uint32_t sequence) {
    const int64_t item = item_of(list, find_child(list, parent, sequence), 0, nullptr);
    return text_of(list, find_child(list, item, kCodeValue), 17);
}

// An item of the Waveform Sequence with its counts, checked against its data.
struct waveform_item {
    int64_t index = -1;
    int64_t channels = 0;
    int64_t samples = 0;
    int64_t frequency = 0;
    const uint8_t* data = nullptr;
    int64_t definitions = -1;  // the Channel Definition Sequence
    // Waveform Bits Allocated 8 (SB, UB, MB, AB) or 16 (SS, US); samples are 16-bit SS unless the
    // item says otherwise.
    int64_t bytes_per_sample = 2;
    std::string interpretation = "SS";

    // Sample k of channel j as a number.
    int32_t sample(int64_t k, int64_t j) const;
};

// The 8-bit companded codes as 16-bit linear values (the decoding of G.711).
int32_t mu_law_value(uint8_t code) {
    code = static_cast<uint8_t>(~code);
    const int32_t magnitude = ((((code & 0x0F) << 3) + 0x84) << ((code >> 4) & 0x07)) - 0x84;
    return (code & 0x80) ? -magnitude : magnitude;
}
int32_t a_law_value(uint8_t code) {
    code ^= 0x55;
    const int32_t segment = (code >> 4) & 0x07;
    int32_t magnitude = (code & 0x0F) << 4;
    magnitude = segment == 0 ? magnitude + 8 : (magnitude + 0x108) << (segment - 1);
    return (code & 0x80) ? magnitude : -magnitude;
}

int32_t waveform_item::sample(int64_t k, int64_t j) const {
    const uint8_t* at = data + (k * channels + j) * bytes_per_sample;
    if (bytes_per_sample == 1) {
        if (interpretation == "SB") return static_cast<int8_t>(*at);
        if (interpretation == "MB") return mu_law_value(*at);
        if (interpretation == "AB") return a_law_value(*at);
        return *at;
    }
    if (interpretation == "US") {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    int16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

// The item of the page: 0 with it, else the error count (-2005 page past the items; 22052 data or
// channel definitions short of the counts).
int32_t waveform_item_get(DCM_DS* ds, uint32_t page, waveform_item* item) {
    const ElemList* list = DCM_DS_list_get(ds, 1);
    const int64_t seq = find_anywhere(list, kWaveformSequence);
    int64_t items = 0;
    item->index = item_of(list, seq, page > 0 ? int64_t{page} - 1 : 0, &items);
    if (item->index < 0) {
        MED_ERR_TEXT(-2005, page, items, "The specified page does not exist in this file");
        return error_count();
    }
    item->channels = static_cast<int64_t>(unsigned_of(list, find_child(list, item->index, kChannels), 2));
    item->samples = static_cast<int64_t>(unsigned_of(list, find_child(list, item->index, kSamples), 4));
    const double frequency = decimal_of(list, find_child(list, item->index, kFrequency));
    item->frequency = frequency >= 1 && frequency < 4e18 ? static_cast<int64_t>(frequency) : 0;

    const int64_t bits = static_cast<int64_t>(unsigned_of(list, find_child(list, item->index, kBitsAllocated), 2));
    const std::string interpretation = text_of(list, find_child(list, item->index, kSampleInterpretation), 3);
    if (bits == 8) {
        item->bytes_per_sample = 1;
        item->interpretation = interpretation.empty() ? "SB" : interpretation;
    } else if (interpretation == "US") {
        item->interpretation = "US";
    }

    const DCM_DE* data = entry_at(list, find_child(list, item->index, kWaveformData));
    const uint8_t* bytes = data ? DCM_DE_value(*data) : nullptr;
    const int64_t length = bytes ? data->length : 0;
    // Samples of channels that are not there are counts the data cannot bear either.
    const int64_t needed = item->channels * item->samples * item->bytes_per_sample;
    if (length < needed || (item->channels == 0 && item->samples != 0)) {
        MED_ERR_TEXT(22052, length, needed, "Waveform Data is shorter than its channels and samples");
        return error_count();
    }
    item->data = bytes;
    item->definitions = find_child(list, item->index, kChannelDefinitions);
    int64_t defined = 0;
    item_of(list, item->definitions, 0, &defined);
    if (defined < item->channels) {
        MED_ERR_TEXT(22052, defined, item->channels, "Waveform channels without a Channel Definition item");
        return error_count();
    }
    return error_count();
}

bool table_complete(const vect_function_table* t) {
    return t && t->size >= sizeof(vect_function_table) && t->drawing_create && t->drawing_delete && t->layer_add &&
           t->background_set && t->object_add && t->object_color_set && t->object_font_set && t->text_set &&
           t->points_add && t->object_scale_set && t->object_translate_set && t->extent_get && t->view_set;
}

// The drawing being built; the first failing call of the component stops every later one.
struct drawing_builder {
    const vect_function_table* t;
    vect_drawing* d = nullptr;
    int32_t layer = 0;
    int32_t status = 0;

    bool ok(int32_t rc) {
        if (status == 0 && rc != 0) status = rc;
        return status == 0;
    }
    int32_t add(int32_t kind) {
        int32_t object = -1;
        if (status == 0 && ok(t->object_add(d, layer, kind, &object))) ok(t->object_color_set(d, object, 0, 0, 0, 255));
        return object;
    }
};

void DCM_waveform_text(drawing_builder* b, double x, double y, const char* text, double size_a, double size_b) {
    const int32_t object = b->add(VECT_OBJECT_TEXT);
    if (b->status == 0 && b->ok(b->t->object_font_set(b->d, object, "Arial", 400, size_a, size_b)))
        b->ok(b->t->text_set(b->d, object, x, y, text));
}

int32_t DCM_waveform_line(drawing_builder* b, double x1, double y1, double x2, double y2) {
    const int32_t object = b->add(VECT_OBJECT_LINE);
    const vect_point points[2] = {{x1, y1}, {x2, y2}};
    if (b->status == 0) b->ok(b->t->points_add(b->d, object, points, 2));
    return object;
}

}  // namespace

int64_t DCM_waveform_items(DCM_DS* ds) {
    const ElemList* list = DCM_DS_list_get(ds, 1);
    const int64_t seq = find_anywhere(list, kWaveformSequence);
    if (seq < 0) return -1;
    int64_t items = 0;
    item_of(list, seq, 0, &items);
    return items;
}

int32_t DCM_waveform_DIB_info_make(DCM_DS* ds, uint32_t page, PXDIB** info) {
    if (info) *info = nullptr;
    waveform_item item;
    if (waveform_item_get(ds, page, &item) != 0 || !info) return error_count();
    const PXResolution resolution{0, 1, 0, 1, 1};
    p_DIB_info_create_cnvt_res(info, item.samples + 100, item.channels * kBand + 290, 1, 503, &resolution);
    return error_count();
}

namespace {

// One channel's trace, range labels and zero line.
void channel_draw(drawing_builder* b, const ElemList* list, const waveform_item& item, int64_t j, int64_t definition) {
    double c = decimal_of(list, find_child(list, definition, kSensitivity));
    // A sensitivity of 0 would make every range endless.
    if (c == 0) c = 1;
    const std::string source = code_of(list, definition, kChannelSource);
    const bool microvolts = code_of(list, definition, kSensitivityUnits) == "uV";

    const int32_t trace = b->add(VECT_OBJECT_POLYLINE);
    int32_t lo_sample = 0, hi_sample = 0;
    vect_point block[kPointBlock];
    for (int64_t k = 0; k < item.samples && b->status == 0;) {
        int64_t n = 0;
        for (; n < kPointBlock && k < item.samples; ++n, ++k) {
            const int32_t v = item.sample(k, j);
            if (k == 0 || v < lo_sample) lo_sample = v;
            if (k == 0 || v > hi_sample) hi_sample = v;
            block[n] = {static_cast<double>(k + 50), static_cast<double>(v)};
        }
        b->ok(b->t->points_add(b->d, trace, block, n));
    }

    // A channel without a range of its own in the table is drawn over its samples' range, a
    // constant one over a unit range; the labels name what the band spans.
    double lo = lo_sample, hi = hi_sample == lo_sample ? lo_sample + 1.0 : hi_sample;
    double label_hi = hi, label_lo = lo;
    for (const waveform_source& s : dcm_waveform_sources) {
        if (source != s.code) continue;
        // The table's range in sample units: the table counts millivolts (mmHg), a sensitivity in
        // microvolts a thousandth of one.
        lo = s.low / c;
        hi = s.high / c;
        if (microvolts) lo *= 1000, hi *= 1000;
        label_lo = s.low;
        label_hi = s.high;
        break;
    }
    // A sensitivity so small that the table's range leaves the numbers: the samples' own range.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(100 / (hi - lo))) {
        lo = lo_sample;
        hi = hi_sample == lo_sample ? lo_sample + 1.0 : hi_sample;
        label_lo = lo;
        label_hi = hi;
    }
    if (hi == lo) hi = lo + 1;
    const double scale = 100 / (hi - lo);
    const double dy = static_cast<double>(-kBand * (j + 1)) - scale * lo;
    if (b->status == 0) b->ok(b->t->object_scale_set(b->d, trace, 1, scale));
    if (b->status == 0) b->ok(b->t->object_translate_set(b->d, trace, 0, dy));

    char text[32];
    const double top = static_cast<double>(-70 - kBand * j), bottom = static_cast<double>(-140 - kBand * j);
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(std::fmax(std::fmin(label_hi, 2e9), -2e9)));
    DCM_waveform_text(b, 0, top, text, 10, 20);
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(std::fmax(std::fmin(label_lo, 2e9), -2e9)));
    DCM_waveform_text(b, 0, bottom, text, 10, 20);

    const double low = std::fmin(lo, hi), high = std::fmax(lo, hi);
    const bool holds_zero = low <= 0 && high >= 0;
    const bool lopsided = (low > 0 && (high - low) / low > 3) || (high < 0 && (high - low) / high > 3);
    if (holds_zero || lopsided) {
        const int32_t zero = DCM_waveform_line(b, 50, 0, static_cast<double>(item.samples + 50), 0);
        if (b->status == 0) b->ok(b->t->object_scale_set(b->d, zero, 1, scale));
        if (b->status == 0) b->ok(b->t->object_translate_set(b->d, zero, 0, dy));
    }
}

// The time axis: a tick per fifth of a second, a longer one with its label per second.
void axis_draw(drawing_builder* b, const waveform_item& item) {
    const double y = static_cast<double>(-kBand * item.channels);
    DCM_waveform_line(b, 50, y - 25, static_cast<double>(item.samples + 50), y - 25);
    const int64_t f = item.frequency;
    if (f < 1) return;
    const int64_t step = f >= 5 ? f / 5 : f;
    char text[32];
    for (int64_t h = 0; h < item.samples && b->status == 0; h += step) {
        const double x = static_cast<double>(h + 50);
        if (h % f == 0) {
            DCM_waveform_line(b, x, y - 35, x, y - 15);
            std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(h / f));
            DCM_waveform_text(b, static_cast<double>(h + 51), y - 40, text, 10, 20);
        } else {
            DCM_waveform_line(b, x, y - 30, x, y - 20);
        }
    }
}

}  // namespace

int32_t DCM_read_waveform(IO_context* io, const dcm_controls*, dcm_file_state*, DCM_DS* ds, uint32_t page) {
    const ElemList* list = DCM_DS_list_get(ds, 1);
    if (find_anywhere(list, kWaveformSequence) < 0) return 0;
    const std::string name = text_of(list, find_top(list, kPatientName), 257);
    const std::string id = text_of(list, find_top(list, kPatientId), 257);

    comm_direct_fn direct = nullptr;
    const auto* table = p_iPX_comm_entry_request && p_iPX_comm_entry_request("VECT.all", &direct) == 0
                            ? reinterpret_cast<const vect_function_table*>(direct)
                            : nullptr;
    if (!table_complete(table)) {
        MED_ERR_TEXT(-3701, 0, 0, "Vector component is required for loading of DICOM Waveform images.");
        return 0;
    }
    waveform_item item;
    if (waveform_item_get(ds, page, &item) != 0) return 0;

    drawing_builder b{table};
    if (!b.ok(table->drawing_create(&b.d)) || !b.d) {
        MED_ERR_TEXT(b.status ? b.status : -1000, 0, 0, "The waveform drawing could not be made");
        return 0;
    }
    if (b.ok(table->layer_add(b.d, "Waveform", &b.layer))) b.ok(table->background_set(b.d, 255, 255, 255, 255));
    const std::string title = name + " ID " + id;
    DCM_waveform_text(&b, 0, 0, title.c_str(), 20, 40);
    // Channel j is drawn from item j of the definitions, each found from the one before.
    int64_t definition = -1;
    for (int64_t j = 0; j < item.channels && b.status == 0; ++j) {
        definition = next_item(list, item.definitions, definition);
        channel_draw(&b, list, item, j, definition);
    }
    if (b.status == 0) axis_draw(&b, item);
    double left = 0, bottom = 0, right = 0, top = 0;
    if (b.status == 0 && b.ok(table->extent_get(b.d, &left, &bottom, &right, &top)))
        b.ok(table->view_set(b.d, (left + right) / 2, (bottom + top) / 2, right - left, top - bottom));
    if (b.status != 0) {
        MED_ERR_TEXT(b.status, 0, 0, "The vector component refused the waveform drawing");
        table->drawing_delete(b.d);
        return 0;
    }

    // The page takes the drawing; without a page to take it (a load with no target image) it goes.
    PXDIB* info = nullptr;
    const PXResolution resolution{0, 1, 0, 1, 1};
    if (p_DIB_info_create_equal_channels(&info, item.samples + 100, item.channels * kBand + 290, 2, 1, 32) == 0 &&
        info) {
        p_DIB_resolution_set(info, &resolution);
        p_IO_vector_DIB_create_ex(io, info);
    }
    if (error_count() == 0 && DCM_load_image_of(io)) {
        p_IO_vector_extra_data_set(io, b.d, kVectorFormat);
    } else {
        table->drawing_delete(b.d);
    }
    if (info) p_DIB_info_delete(info);
    return error_count() == 0 ? 1 : 0;
}

}  // namespace med
