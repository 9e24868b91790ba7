// The imaging library's C API. Every exported function is safe to call from any thread; each
// thread has its own error stack, read back with the functions of pxerror.h.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxerror.h>
#include <pxcore/pxutil.h>
#include <pxcore/pxcomponent.h>
#include <pxcore/pxsettings.h>
#include <pxcore/pxcolour.h>
#include <pxcore/pximage.h>
#include <pxcore/pxlayer.h>
#include <pxcore/pxdspl.h>
#include <pxcore/pxgui.h>
#include <pxcore/pxloadcb.h>
#include <pxcore/pxmult.h>
#include <pxcore/pxnet.h>
#include <pxcore/pxregion.h>
#include <pxcore/pxprocess.h>
#include <pxcore/pxfile.h>
#include <pxcore/pxbatch.h>
#include <pxcore/pxio.h>
#include <pxcore/pxmpi.h>
