# The SDK's own example matrix operator, jit.scalebias, compiled unchanged where it lies against
# the SDK's headers (Linux: against the stand-in itself; Windows: against the SDK's import
# libraries), so that the stand-in is also tried on an external nobody here wrote. It lands in
# build/sdk-example/, apart from our deliverables.
set(VEPO_SDK_EXAMPLE_DIR ${CMAKE_BINARY_DIR}/sdk-example)
set(sdk_example_source ${CMAKE_SOURCE_DIR}/../shared/host-examples/max-sdk/source/matrix/jit.scalebias)
set(sdk_example_headers ${VEPO_MAX_SDK_DIR})
if(NOT sdk_example_headers)
  set(sdk_example_headers ${CMAKE_SOURCE_DIR}/../shared/max-sdk-base)
endif()
if(NOT EXISTS ${sdk_example_source}/jit.scalebias.c OR NOT EXISTS ${sdk_example_headers}/c74support)
  message(STATUS "The SDK's example jit.scalebias is not built: it and the SDK's headers are "
                 "expected in ../shared beside the checkout")
  return()
endif()
get_filename_component(sdk_example_headers ${sdk_example_headers} ABSOLUTE)

add_library(jit.scalebias MODULE ${sdk_example_source}/jit.scalebias.c
                                 ${sdk_example_source}/max.jit.scalebias.c)
set_target_properties(jit.scalebias PROPERTIES
  PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${VEPO_SDK_EXAMPLE_DIR}
  C_STANDARD 99
  C_EXTENSIONS ON)
target_include_directories(jit.scalebias SYSTEM PRIVATE
  ${sdk_example_headers}/c74support/max-includes ${sdk_example_headers}/c74support/jit-includes)
# The SDK's code as it stands: its warnings are not ours to mend.
target_compile_options(jit.scalebias PRIVATE -w)
if(WIN32)
  set_target_properties(jit.scalebias PROPERTIES SUFFIX ".mxe64")
  target_link_libraries(jit.scalebias PRIVATE
    ${sdk_example_headers}/c74support/max-includes/x64/MaxAPI.lib
    ${sdk_example_headers}/c74support/jit-includes/x64/jitlib.lib)
else()
  # The host's names from the stand-in, without its C++ face or our declarations.
  target_link_libraries(jit.scalebias PRIVATE $<TARGET_LINKER_FILE:vepo_host>)
  add_dependencies(jit.scalebias vepo_host)
  set_target_properties(jit.scalebias PROPERTIES BUILD_RPATH "$ORIGIN/../lib")
endif()
set(VEPO_SDK_EXAMPLE jit.scalebias)
