// Our declarations of the host's parallel utilities for matrix operators: the calculation of a
// large matrix is cut into sub-matrices (offset data pointers with their own matrix records),
// each calculated on a worker of the host's pool.
#ifndef VEPO_INTERFACE_JIT_PARALLEL_UTILS_H
#define VEPO_INTERFACE_JIT_PARALLEL_UTILS_H

#define JIT_PARALLEL_NDIM_MAX_IO 32
// On one matrix: every worker gets the whole matrix. On the calculation: it is not split.
#define JIT_PARALLEL_NDIM_FLAGS_FULL_MATRIX 0x00000001

#include "jit.common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _jit_parallel_ndim_io {
  long flags;
  t_jit_matrix_info* minfo;
  char* bp;
} t_jit_parallel_ndim_io;

typedef struct _jit_parallel_ndim {
  long flags;
  void* data;
  long dimcount;
  long* dim;
  long planecount;
  long iocount;
  t_jit_parallel_ndim_io io[JIT_PARALLEL_NDIM_MAX_IO];
  // Called as fn(data, dimcount, dim, planecount, minfo1, bp1, minfo2, bp2, ...).
  method fn;
} t_jit_parallel_ndim;

typedef struct _jit_parallel_ndim_worker {
  t_jit_parallel_ndim* paralleldata;
  long workercount;
  long workerid;
  long offset[2];
  long extent[2];
} t_jit_parallel_ndim_worker;

void jit_parallel_ndim_calc(t_jit_parallel_ndim* p);
void jit_parallel_ndim_simplecalc1(method fn, void* data, long dimcount, long* dim,
                                   long planecount, t_jit_matrix_info* minfo1, char* bp1,
                                   long flags1);
void jit_parallel_ndim_simplecalc2(method fn, void* data, long dimcount, long* dim,
                                   long planecount, t_jit_matrix_info* minfo1, char* bp1,
                                   t_jit_matrix_info* minfo2, char* bp2, long flags1, long flags2);
void jit_parallel_ndim_simplecalc3(method fn, void* data, long dimcount, long* dim,
                                   long planecount, t_jit_matrix_info* minfo1, char* bp1,
                                   t_jit_matrix_info* minfo2, char* bp2, t_jit_matrix_info* minfo3,
                                   char* bp3, long flags1, long flags2, long flags3);
void jit_parallel_ndim_simplecalc4(method fn, void* data, long dimcount, long* dim,
                                   long planecount, t_jit_matrix_info* minfo1, char* bp1,
                                   t_jit_matrix_info* minfo2, char* bp2, t_jit_matrix_info* minfo3,
                                   char* bp3, t_jit_matrix_info* minfo4, char* bp4, long flags1,
                                   long flags2, long flags3, long flags4);

#ifdef __cplusplus
}
#endif

#endif
