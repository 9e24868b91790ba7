#include "cadkit/array.h"

namespace cadkit::detail {

// Constant-initialised and const, so it lands in read-only memory: a write through any empty
// array would fault at once instead of corrupting every other empty array.
const ArrayBuffer kEmptyArrayBuffer{{0}, 0, 0, 0};

}  // namespace cadkit::detail
