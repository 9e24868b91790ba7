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
qvx_add_format_fuzzer(NAME txt_reader FORMAT TXT CORPUS txt_reader/corpus)
