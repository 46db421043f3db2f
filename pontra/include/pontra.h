// The maker's libraries as the save object sees them.
#pragma once

#if defined(_WIN32)
#if defined(PONTRA_BUILDING)
#define PONTRA_API __declspec(dllexport)
#else
#define PONTRA_API __declspec(dllimport)
#endif
#else
#define PONTRA_API __attribute__((visibility("default")))
#endif

// C names, so that a library built by any compiler exports the names its callers import.
#ifdef __cplusplus
extern "C" {
#endif

// PontraModular: set-up of the maker's module machinery; safe to call any number of times.
PONTRA_API int pontra_init();
// How many times pontra_init has run in this process.
PONTRA_API int pontra_init_count();
// Lets a test observe the moment pontra_init runs.
PONTRA_API void pontra_set_init_observer(void (*observer)());

// PontraFoundation: linked, nothing of it is called by the save object.
PONTRA_API const char* pontra_foundation_version();

#ifdef __cplusplus
}
#endif
