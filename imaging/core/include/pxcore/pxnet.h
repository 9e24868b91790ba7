// Images from and to servers. A load downloads the object into a private temporary file, loads its
// first page and removes the file; a save sends the saved image's bytes (HTTP POST or PUT) or, for
// FTP, a local file. Transfers verify certificates and host names always; an HTTP error status is a
// failure (-2560); without libcurl on the machine these calls record -900. User names and passwords
// are not sent over plain HTTP unless the control item "NET.ALLOW_PLAIN_CREDENTIALS" is non-zero.
//
// service: 1 FTP, 2 gopher, 3 HTTP (HTTPS when the port is 443). access_type: 0 the proxy of the
// environment, 1 direct, 3 the given proxy with its ';'-separated bypass list.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>

PX_EXTERN_C_BEGIN

PX_API PX_status PX_load_internet(const char* server, const char* object, const char* user, const char* password,
                                  uint16_t port, int32_t service, HIORRA* image);
PX_API PX_status PX_load_internet_ex(const char* server, const char* object, const char* user, const char* password,
                                     uint16_t port, int32_t service, uint32_t access_type, const char* proxy,
                                     const char* proxy_bypass, uint32_t open_flags, HIORRA* image);
// method: 0 POST, 3 PUT (HTTP only). The image is saved with the format word into memory first;
// the transfer itself runs without holding the library's lock.
PX_API PX_status PX_save_internet(const char* server, const char* object, const char* user, const char* password,
                                  uint16_t port, int32_t service, int32_t method, uint32_t access_type,
                                  const char* proxy, const char* proxy_bypass, uint32_t open_flags, HIORRA image,
                                  uint32_t format_word);

PX_EXTERN_C_END
