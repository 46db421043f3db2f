// Our declarations of the host's cached symbols: data of the host's jitlib, filled before any
// external loads, and imported from its DLL on Windows.
#ifndef VEPO_INTERFACE_JIT_SYMBOLS_H
#define VEPO_INTERFACE_JIT_SYMBOLS_H

#include "ext.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(WIN_JITLIB)
#define JIT_EX_DATA extern __declspec(dllimport)
#elif defined(_WIN32)
#define JIT_EX_DATA extern __declspec(dllexport)
#else
#define JIT_EX_DATA extern
#endif

#define VEPO_JIT_SYMBOL(name) JIT_EX_DATA t_symbol* _jit_sym_##name;
#include "jit_symbol_names.h"
#undef VEPO_JIT_SYMBOL

#ifdef __cplusplus
}
#endif

#endif
