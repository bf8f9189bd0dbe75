// The library is compiled with hidden symbols by default, so that only its
// documented entry points are exported; this marks them. Windows DLLs have
// no such visibility, hence the guard.
#ifndef TARNIVEL_VISIBILITY_H
#define TARNIVEL_VISIBILITY_H

#if defined(__GNUC__) && !defined(_WIN32)
#define TARNIVEL_EXPORT __attribute__((visibility("default")))
#else
#define TARNIVEL_EXPORT
#endif

#endif
