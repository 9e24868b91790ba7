#pragma once
// Everything of the CAD kit stand-in that has been built so far.

#include "platform/cadkit/ansi_string.h"
#include "platform/cadkit/array.h"
#include "platform/cadkit/code_pages.h"
#include "platform/cadkit/config.h"
#include "platform/cadkit/errors.h"
#include "platform/cadkit/shared_ptr.h"
#include "platform/cadkit/time_stamp.h"
#include "platform/cadkit/types.h"
#include "platform/cadkit/variant.h"
#include "platform/cadkit/wide_string.h"
#include "platform/cadkit/rx_class.h"
#include "platform/cadkit/rx_dictionary.h"
#include "platform/cadkit/rx_init.h"
#include "platform/cadkit/rx_module.h"
#include "platform/cadkit/rx_object.h"
#include "platform/cadkit/rx_overrule.h"
