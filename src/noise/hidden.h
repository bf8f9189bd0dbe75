// Marks a function the noise code shares between its own files but keeps out
// of the library's exported symbols. Static links (the native tests) still
// see it. Windows DLLs have no such visibility, hence the guard.
#ifndef TARNIVEL_NOISE_HIDDEN_H
#define TARNIVEL_NOISE_HIDDEN_H

#if defined(__GNUC__) && !defined(_WIN32)
#define TARNIVEL_HIDDEN __attribute__((visibility("hidden")))
#else
#define TARNIVEL_HIDDEN
#endif

#endif
