// The host's C interface as this project's C++ code sees it: the interface headers (our own
// declarations by default, the host's SDK headers when the build points at them), the matrix
// record under its short name, and the export mark of the stand-in's C++ face.
#pragma once

#if defined(VEPO_BUILDING_HOST) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif
#include "ext.h"
#include "ext_obex.h"
#include "ext_sysparallel.h"
#include "commonsyms.h"
#include "jit.common.h"
#include "max.jit.mop.h"
#if defined(VEPO_BUILDING_HOST) && !defined(_WIN32)
#pragma GCC visibility pop
#endif
// The SDK's Windows headers rename hypot to the C runtime's _hypot, which would hide std::hypot.
#if defined(_WIN32)
#undef hypot
#endif

using MatrixInfo = t_jit_matrix_info;

#if defined(_WIN32)
#if defined(VEPO_BUILDING_HOST)
#define VEPO_HOST_API __declspec(dllexport)
#else
#define VEPO_HOST_API __declspec(dllimport)
#endif
#else
#define VEPO_HOST_API __attribute__((visibility("default")))
#endif
