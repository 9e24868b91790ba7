// Images from and to servers. A download goes to a private temporary file (or, for one call, to a
// memory block); the ordinary file operations run on that file, which is removed on every path. An
// upload sends the bytes of a saved image (HTTP POST or PUT) or a local file (FTP).
//
// Transfers verify certificates and host names always, speak only http, https, ftp and gopher, and
// treat an HTTP error status as a failure (-2560). Without libcurl every operation records -900.
// User names and passwords go over plain HTTP only while the control item
// "NET.ALLOW_PLAIN_CREDENTIALS" is set to a non-zero number; otherwise such a request is refused
// (-2560) before anything is sent.
//
// Every operation returns the calling thread's error count.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

#include "fltrm.h"

class PXDIB;

// Services.
constexpr int32_t URL_SERVICE_FTP = 1;
constexpr int32_t URL_SERVICE_GOPHER = 2;
constexpr int32_t URL_SERVICE_HTTP = 3;

// Upload methods.
constexpr int32_t URL_METHOD_POST = 0;
constexpr int32_t URL_METHOD_PUT = 3;

struct url_connection {
    const char* server = nullptr;
    const char* object = nullptr;
    const char* user = nullptr;
    const char* password = nullptr;
    uint16_t port = 0;
    int32_t service = URL_SERVICE_HTTP;
    int32_t secure = 0;
    uint32_t access_type = 0;
    const char* proxy = nullptr;
    const char* proxy_bypass = nullptr;
    uint32_t open_flags = 0;
};

// Downloads the object into a new temporary file whose name (at most 259 characters) is written to
// name; the caller removes it.
int32_t OS_url_download_file(const url_connection& c, char name[260]);
int32_t iPX_load_internet(const url_connection& c, HIORRA* out, int32_t page, uint32_t* page_count);
int32_t iPX_page_count_get_internet(const url_connection& c, uint32_t* count);
int32_t iPX_fltr_detect_internet(const url_connection& c, uint32_t* format);
// The page's description; the DIB information goes to the caller, who deletes it.
int32_t iPX_info_get_internet(const url_connection& c, int32_t page, uint32_t* format, int32_t* compression,
                              PXDIB** info);
// type: 0 HTTP or HTTPS (by the URL's scheme), 1 FTP, 2 gopher.
int32_t iPX_load_file_url(const char* url, int32_t type, HIORRA* out, int32_t page);
int32_t iPX_load_file_url_ext(const char* url, int32_t type, uint32_t access_type, const char* proxy,
                              const char* bypass, uint32_t open_flags, HIORRA* out, int32_t page);
// A block from the platform heap (OS_free), owned by the caller.
int32_t iPX_load_internet_to_mem(const url_connection& c, void** block, int64_t* length);
// HTTP sends the data with the method; FTP sends the local file. Gopher sends nothing.
int32_t iPX_save_internet(const url_connection& c, int32_t method, const void* data, int64_t length,
                          const char* local_file);
// type: 0 HTTP or HTTPS, 1 FTP; the method is PUT.
int32_t iPX_save_file_url(const char* url, int32_t type, const void* data, int64_t length, const char* local_file);
