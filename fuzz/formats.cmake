# One line a format family: its reader through the generic format fuzzer (qvx_add_format_fuzzer in
# CMakeLists.txt). The corpus folder keeps the family's seeds and the make_corpus.py that writes
# them. A family with operations beyond reading (writers, metadata updates, transforms, page edits)
# keeps a hand-written target in its own folder for those.
qvx_add_format_fuzzer(NAME bmp_reader FORMAT BMP CLP ICO CUR CORPUS bmp_reader/corpus)
qvx_add_format_fuzzer(NAME pcx_reader FORMAT PCX DCX CORPUS pcx_reader/corpus)
qvx_add_format_fuzzer(NAME tga_reader FORMAT TGA CORPUS tga_reader/corpus)
qvx_add_format_fuzzer(NAME xwin_reader FORMAT XWD XPM XBM CORPUS xwin_reader/corpus)
qvx_add_format_fuzzer(NAME sun_reader FORMAT RAS CORPUS sun_reader/corpus)
qvx_add_format_fuzzer(NAME sgi_reader FORMAT SGI CORPUS sgi_reader/corpus)
qvx_add_format_fuzzer(NAME pnm_reader FORMAT PBM CORPUS pnm_reader/corpus)
qvx_add_format_fuzzer(NAME pict_reader FORMAT PICT CORPUS pict_reader/corpus LIBS pxcore_pict pxcore_jpeg pxcore_jpegcodec pxcore_meta)
qvx_add_format_fuzzer(NAME qt_reader FORMAT QT CORPUS qt_reader/corpus LIBS pxcore_qtafx pxcore_jpeg pxcore_jpegcodec pxcore_meta)
qvx_add_format_fuzzer(NAME afx_reader FORMAT AFX CORPUS afx_reader/corpus LIBS pxcore_qtafx pxcore_jpeg pxcore_jpegcodec pxcore_meta)
