// How the platform's four libraries export their functions and classes. Each library's header
// picks its own macro (VLOGGER_API, VIPC_API, VMODULE_API, VINI_API) by whether that library is
// the one being built. On Windows there is no dllimport: calls go through the import library's
// thunks, which lets the unit tests' static fake share these headers.
#pragma once

#if defined(_WIN32)
#define VPLATFORM_EXPORT __declspec(dllexport)
#define VPLATFORM_IMPORT
#elif defined(__GNUC__)
#define VPLATFORM_EXPORT __attribute__((visibility("default")))
#define VPLATFORM_IMPORT __attribute__((visibility("default")))
#else
#define VPLATFORM_EXPORT
#define VPLATFORM_IMPORT
#endif
