// Converting files: the batch conversion of a folder tree (every page of every matching file
// loaded and saved in one format into a mirrored destination tree, with a tab-separated log) and
// the one-file conversion that hands a file to a format's own converter. The batch callbacks an
// application installs live in instance slot 6, one record per instance.
//
// Every function returns the calling thread's error count.
#pragma once

#include <pxcore/pxbatch.h>

#include <cstdint>

// Slot 6's record: the callbacks of the calling thread's instance.
struct batch_callbacks {
    void* file_user;
    void* page_user;
    PX_batch_file_CB file;
    PX_batch_page_CB page;
    uint32_t tag;  // the record's own memory tag
};

// Slot functions as the instance manager calls them: a zeroed record under a fresh tag, and its
// release with everything under that tag.
void* batch_callbacks_create();
int32_t batch_callbacks_destroy(void* data);

// Type PX_BATCH_CB_FILE or PX_BATCH_CB_PAGE; a null callback removes the one stored.
int32_t iPX_batch_CB_register(PX_batch_CB callback, int32_t type, void* user_data);

int32_t iPX_image_batch_convert(const PX_batch_source* source, const PX_batch_options* options, const char* log_file);

// One file through the converter of the word's low 16 bits (JPEG: value1 the transform code,
// value2 the options; PDF and 102: the vector filter's file conversion).
int32_t iPX_image_convert(const char* source, const char* destination, uint32_t format_word, uint32_t value1,
                          int32_t value2);
