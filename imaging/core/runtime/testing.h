// Test seams of the runtime; production code never includes this header.
#pragma once

#include <cstdint>

// Number of threads in the error manager's thread table (the start-up thread is not in it).
uint32_t KR_err_thread_table_count_get();
