#pragma once

// Code page ids as DGN files store them. 0 is the configured system code page (cadkit::Config);
// ids the kit does not know are read like 0.
enum OdCodePageId : int {
    CP_UNDEFINED = 0,
    CP_ANSI_1250 = 28,
    CP_ANSI_1251 = 29,
    CP_ANSI_1252 = 30,
    CP_ANSI_1253 = 32,
    CP_ANSI_1254 = 33,
    CP_ANSI_1255 = 34,
    CP_ANSI_1256 = 35,
    CP_ANSI_1257 = 36,
    CP_ANSI_874 = 37,
    CP_ANSI_932 = 38,
    CP_ANSI_936 = 39,
    CP_ANSI_949 = 40,
    CP_ANSI_950 = 41,
    CP_ANSI_1361 = 42,
    CP_UTF16LE = 43,
    // String-linkage text. Files give no character set for it: read like 0.
    CP_STRING_LINKAGE = 45,
};
