// PX_OPTIONAL marks the one declaration, in its owner's header, of a function or table that the
// runtime reaches although its folder may be left out of a build (-DPXCORE_SUBSYSTEM_DIRS=runtime):
// inside the library the reference is weak, so such a build still links and the caller finds the
// name null and does without it. The owner's own source includes the same header, so the compiler
// checks the declaration against the definition (which is weak too, and hidden like every internal
// name: the exported list does not change). Outside the library (components, tests) the declaration
// is a plain one: a component that called the core directly instead of binding the name would fail
// to link rather than find a null function.
#pragma once

#if defined(PXCORE_BUILDING)
#define PX_OPTIONAL __attribute__((weak))
#else
#define PX_OPTIONAL
#endif
