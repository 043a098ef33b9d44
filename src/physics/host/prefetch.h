// Hints for walks over many scattered objects: asking for the memory of the items a few steps
// ahead lets their waits overlap. Any address will do; nothing is read through it.
#pragma once

inline void prefetchObject(const void* a_object) {
#if defined(__GNUC__)
    if (a_object) __builtin_prefetch(a_object);
#else
    static_cast<void>(a_object);
#endif
}
