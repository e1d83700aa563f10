// The module's two exported entry points, by their undecorated names. The export macro is keyed
// on the target system, not the compiler, so mingw builds export exactly these two as well.
#pragma once

#include <cstdint>

#include "ModuleContext.h"

#if defined(_WIN32)
#if defined(VORVANE_BUILDING_PLUGIN)
#define VORVANE_EXPORT __declspec(dllexport)
#else
#define VORVANE_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VORVANE_EXPORT __attribute__((visibility("default")))
#else
#define VORVANE_EXPORT
#endif

extern "C" {
// Registers the module's message callback in ctx->msgCallback. V_OK, or V_FAIL for a null ctx.
VORVANE_EXPORT int32_t VOrvaneServerModuleLoad(ModuleContext* ctx);
// Only logs; a running bridge keeps running. V_OK, or V_FAIL for a null ctx.
VORVANE_EXPORT int32_t VOrvaneServerModuleUnload(ModuleContext* ctx);
}

// Names a host looks the entry points up by.
#define VORVANE_LOAD_SYMBOL "VOrvaneServerModuleLoad"
#define VORVANE_UNLOAD_SYMBOL "VOrvaneServerModuleUnload"
typedef int32_t (*VOrvaneModuleEntry)(ModuleContext* ctx);
