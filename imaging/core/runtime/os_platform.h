// The platform layer: every operating-system call of the plain-function parts of the library
// goes through these OS_ functions (heap, text helpers, time, files, critical sections, events,
// named mutexes and mapped temporary storage).
#pragma once

#include <pxcore/pxdefs.h>

#include <cstddef>
#include <cstdint>

// ---- heap, memory and text -------------------------------------------------------------------

void* OS_alloc(uint64_t size);
void* OS_realloc(void* block, uint64_t size);
// Absent when freed.
void* OS_free(void* block);
// Absent (and nothing copied) when length is 0.
void* OS_memcpy(void* destination, const void* source, uint64_t length);
void* OS_memset(void* block, int value, uint64_t length);
int OS_memcmp(const void* a, const void* b, uint64_t length);
char* OS_strncpy(char* destination, const char* source, uint64_t n);
// Formats like the system's wvsprintf: no floating-point conversions, %ld is 32 bits, %I64d and
// kin are 64 bits, at most 1024 characters (plus the terminator) are written. Returns the length.
int32_t OS_sprintf(char* buffer, const char* format, ...);
uint32_t OS_current_thread_id_get();
// Milliseconds of a monotonic clock cut to 32 bits (wraps after 49.7 days); also stored in out.
uint32_t OS_tick_count_get(uint32_t* out);
// Local time as "YYYY:MM:DD hh:mm:ss"; buffer needs 20 bytes.
void OS_local_time_string_get(char* buffer);
void OS_debug_output(const char* format, ...);
// 1 when the calling thread's window message queue holds a message; nothing is removed.
int32_t OS_message_pending();

// ---- files -------------------------------------------------------------------------------------
// A file handle is a file descriptor held in 64 bits; OS_INVALID_FILE marks a failed open.

using OS_file = int64_t;
constexpr OS_file OS_INVALID_FILE = -1;
constexpr uint32_t OS_ACCESS_READ = 0x80000000u;
constexpr uint32_t OS_ACCESS_WRITE = 0x40000000u;
constexpr int32_t OS_SEEK_BEGIN = 0;
constexpr int32_t OS_SEEK_CURRENT = 1;
constexpr int32_t OS_SEEK_END = 2;

// Create or truncate for reading and writing.
OS_file OS_file_create_A(const char* name);
OS_file OS_file_create_W(const PX_wchar* name);
// Access with OS_ACCESS_WRITE opens or creates; read-only access opens an existing file.
OS_file OS_file_open_A(const char* name, uint32_t access);
OS_file OS_open_W(const PX_wchar* name, uint32_t access);
// The _check forms record -2030 on failure and return 1; 0 on success.
int32_t OS_open_check_W(const PX_wchar* name, uint32_t access, OS_file* handle);
int32_t OS_create_check_W(const PX_wchar* name, OS_file* handle);
int32_t OS_file_close(OS_file handle);
int64_t OS_file_seek(OS_file handle, int64_t distance, int32_t method);
int32_t OS_file_read(OS_file handle, void* buffer, int32_t count);
int32_t OS_file_write(OS_file handle, const void* buffer, int32_t count);
// Makes the file end at size, keeping the current position; 0 or -1.
int32_t OS_file_size_set(OS_file handle, int64_t size);

// ---- critical sections and events --------------------------------------------------------------
// Critical sections are re-entrant for their owner; enter and leave ignore an absent section.

struct OS_critical_section;
using OS_cs = OS_critical_section*;

// In a block of the system heap: for the memory manager, which cannot use itself.
int32_t OS_mem_sync_cs_allocate(OS_cs* out);
int32_t OS_mem_sync_cs_free(OS_cs section);
// In a block recorded under the tag.
int32_t OS_sync_cs_allocate(KR_memm_tag tag, OS_cs* out);
int32_t OS_sync_cs_free(KR_memm_tag tag, OS_cs section);
void OS_sync_cs_enter(OS_cs section);
void OS_sync_cs_leave(OS_cs section);

// Kernel-object handles (events, mappings). OS_handle_close releases any of them.
struct OS_object;
using OS_handle = OS_object*;

// A manual-reset event.
int32_t OS_event_create(OS_handle* out, int32_t initially_signalled);
int32_t OS_handle_close(OS_handle handle);
int32_t OS_event_reset(OS_handle handle);
int32_t OS_event_set(OS_handle handle);
// Waits without time-out; 1 unless the wait failed.
int32_t OS_event_wait(OS_handle handle);

// ---- named mutexes -----------------------------------------------------------------------------
// Names are "_PX_MUTEX_<counter in upper-case hex>", made under the library lock. The mutexes live
// in this process only: the counter restarts in every process, so a system-wide name would make
// unrelated processes block each other.

struct OS_named_mutex;
using OS_mutex = OS_named_mutex*;

// 0, or -4820 when the name's block cannot be allocated.
int32_t OS_mutex_ID_allocate(char** name);
int32_t OS_mutex_ID_free(char* name);
// 1 and the handle when the calling thread owns the mutex within the time-out (0xFFFFFFFF waits
// without limit); 0 otherwise with *handle absent. An absent name returns 1 at once. 2 (owned too)
// tells the first thread to take a mutex whose owner thread ended without releasing it: what the
// mutex guards may be half-changed. A thread's unreleased handles are closed when it ends.
int32_t OS_mutex_open(const char* name, uint32_t milliseconds, OS_mutex* handle);
// Releases and closes; 1 on success; an absent handle returns 1.
int32_t OS_mutex_release(OS_mutex handle);

// ---- mapped storage for large rasters ----------------------------------------------------------

// A writable view of size bytes over a temporary file that disappears when closed; absent on
// failure (-2434 recorded). The folder is the one the mapping-path hook answers, or the system's
// temporary folder.
void* OS_file_mapping_create(uint64_t size, OS_handle* mapping, OS_file* file);
int32_t OS_view_unmap(void* view);
// Writes the view's first size bytes back (0: all of it).
int32_t OS_view_flush(void* view, uint64_t size);
// Lets the system drop a range of the view from memory (size 0: the whole view holding address).
int32_t OS_memory_unlock(void* address, uint64_t size);
// Asks the system to back the whole pages of a large fresh heap block with large pages, before it is
// first touched: fewer page faults when a big raster is written. Only a hint; 1 when taken.
int32_t OS_memory_large_pages_advise(void* address, uint64_t size);

// Answers the folder for mapped storage (the control item "DIB.FILE_MAPPING.PATH"): writes it into
// buffer (size bytes, terminated) and returns 1, or returns 0 when the item is missing. Installed by
// the control-item module; without a hook the system's temporary folder is used.
using OS_mapping_path_fn = int32_t (*)(char* buffer, uint32_t size);
void OS_file_mapping_path_hook_set(OS_mapping_path_fn fn);

// ---- clipboard ---------------------------------------------------------------------------------

// The clipboard is opened for the library's own hidden window (made once per process). A block is
// the locked address of a shareable global block; sizes are in bytes.
uint32_t OS_clipboard_format_register(const char* name);
int32_t OS_clipboard_format_available(uint32_t format);
int32_t OS_clipboard_close();
// 1 when the clipboard holds a DIB, a bitmap, an enhanced metafile or a metafile picture.
int32_t OS_clipboard_image_available();
// 1 when it holds a DIB (also one the clipboard makes of a bitmap). Enhanced metafiles are no DIB:
// their bytes never reach the DIB import.
int32_t OS_clipboard_DIB_available();
// Open, and the locked data of the format with its size; the clipboard stays open until
// OS_clipboard_data_release. 0 (clipboard closed) when there is none or it cannot be opened.
int32_t OS_clipboard_data_get(void** data, int64_t* size, uint32_t format);
int32_t OS_clipboard_DIB_get(void** data, int64_t* size);
// The bitmap and, when asked and present, the palette (the clipboard's handles); closes it.
int32_t OS_clipboard_bitmap_get(void** bitmap, void** palette);
// Unlocks the clipboard's block (frees it when the OS layer made it) and closes the clipboard.
int32_t OS_clipboard_data_release(void* data);
// Open, and a new locked block of the size; 0 (closed) on failure.
int32_t OS_clipboard_alloc(void** block, int64_t size);
// Empty, put the block as CF_DIB, close, pause 2 ms; 1 when set (the block is the clipboard's).
int32_t OS_clipboard_DIB_set(void* block);
// Put the block under the format beside what the clipboard holds, close; 1 when set. A block that
// was not set is freed.
int32_t OS_clipboard_data_set(void* block, uint32_t format);

// ---- drawing -----------------------------------------------------------------------------------

// Device contexts, windows and GDI objects are the stand-ins' handles as pointers; rectangles are
// {left, top, right, bottom} with inclusive corners, colours blue, green, red.
void OS_rect_pattern_fill(void* dc, const int64_t* rect, void* pattern, const uint8_t* text, const uint8_t* background);
void OS_rect_fill(void* dc, const int64_t* rect, const uint8_t* colour);
void OS_ellipse_fill(void* dc, const int64_t* rect, const uint8_t* colour);
int32_t OS_bitblt(void* destination, void* source, const int64_t* rect, const int64_t* source_point, uint32_t rop);
int32_t OS_stretchblt(void* destination, void* source, const int64_t* rect, const int64_t* source_rect, uint32_t rop);
void* OS_memory_dc_create(void* dc, int64_t width, int64_t height, void* bitmap, void** previous);
void OS_memory_dc_delete(void* memory, void* previous);
// {left, top, right, bottom} of the client area (exclusive right and bottom, as the system gives
// them); the _ex form adds the widths of the scroll bars the window shows. 0.
int32_t OS_client_rect_get(void* window, int64_t* rect);
int32_t OS_client_rect_get_ex(void* window, int64_t* rect);
// Invalidates the rectangle (inclusive corners; null: all) and repaints at once.
void OS_window_rect_update(void* window, const int64_t* rect);
