# LAPACK's single-precision SVD through LAPACKE as a peer, only when the machine has it; through
# OpenBLAS (held to one thread) where that is found, linked first so that it answers sgesvd.
find_library(LAPACKE_LIB lapacke)
find_path(LAPACKE_INC lapacke.h)
find_library(OPENBLAS_LIB openblas)
if(LAPACKE_LIB AND LAPACKE_INC)
  target_include_directories(${target} SYSTEM PRIVATE ${LAPACKE_INC})
  if(OPENBLAS_LIB)
    target_link_libraries(${target} PRIVATE ${OPENBLAS_LIB})
    target_compile_definitions(${target} PRIVATE VEPO_HAVE_OPENBLAS)
  endif()
  target_link_libraries(${target} PRIVATE ${LAPACKE_LIB})
  target_compile_definitions(${target} PRIVATE VEPO_HAVE_LAPACKE)
endif()
