// What a program may call: libk7 is built with hidden symbols, and these are
// the ones it shows.
#pragma once

#if defined(K7_STATIC)
#define K7_API
#elif defined(_WIN32)
#if defined(K7_BUILDING_LIBRARY)
#define K7_API __declspec(dllexport)
#else
#define K7_API __declspec(dllimport)
#endif
#else
#define K7_API __attribute__((visibility("default")))
#endif
