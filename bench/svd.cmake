# LAPACK's single-precision SVD through LAPACKE as a peer, only when the machine has it.
find_library(LAPACKE_LIB lapacke)
find_path(LAPACKE_INC lapacke.h)
if(LAPACKE_LIB AND LAPACKE_INC)
  target_include_directories(${target} SYSTEM PRIVATE ${LAPACKE_INC})
  target_link_libraries(${target} PRIVATE ${LAPACKE_LIB})
  target_compile_definitions(${target} PRIVATE VEPO_HAVE_LAPACKE)
endif()
