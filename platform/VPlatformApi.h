// Export macro of the platform stand-in library. On Windows functions need no dllimport (the
// import library's thunks serve), which lets the unit tests' static fake share these headers.
#pragma once

#if defined(_WIN32)
#if defined(VPLATFORM_BUILDING)
#define VPLATFORM_API __declspec(dllexport)
#else
#define VPLATFORM_API
#endif
#elif defined(__GNUC__)
#define VPLATFORM_API __attribute__((visibility("default")))
#else
#define VPLATFORM_API
#endif
