// Our declarations of the host's matrix-operator wrapper for Max classes.
#ifndef VEPO_INTERFACE_MAX_JIT_MOP_H
#define VEPO_INTERFACE_MAX_JIT_MOP_H

#include "jit.common.h"

#ifdef __cplusplus
extern "C" {
#endif

t_jit_err max_jit_classex_mop_wrap(void* mclass, void* jclass, long flags);
t_jit_err max_jit_mop_assist(void* x, void* b, long m, long a, char* s);
t_jit_err max_jit_mop_setup_simple(void* x, void* o, long argc, t_atom* argv);
void max_jit_mop_free(void* x);

#ifdef __cplusplus
}
#endif

#endif
