# The target "package": the host package in dist/vepo/ of this build tree and the archive
# dist/vepo-VERSION.zip, assembled by cmake/package.cmake. Its generated parts come from the
# native vepo, so a cross build hands its binaries to the native build in build/ instead.
set(VEPO_PACKAGE_DIR ${CMAKE_BINARY_DIR}/dist)

if(CMAKE_CROSSCOMPILING)
  if(WIN32)
    add_custom_target(package
      COMMAND ${CMAKE_COMMAND} --preset default -DVEPO_WINDOWS_BUILD_DIR=${CMAKE_BINARY_DIR}
      COMMAND ${CMAKE_COMMAND} --build ${CMAKE_SOURCE_DIR}/build --target package
      DEPENDS externals PontraModular PontraFoundation
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      COMMENT "The package, assembled by the native build in build/ with these Windows binaries"
      VERBATIM)
  endif()
  return()
endif()

# Where the Windows binaries are taken from when they have been built.
set(VEPO_WINDOWS_BUILD_DIR ${CMAKE_SOURCE_DIR}/build-windows CACHE PATH
    "The Windows build whose externals go into the package")
get_property(package_objects GLOBAL PROPERTY VEPO_EXTERNALS)
list(JOIN package_objects "," package_objects)
add_custom_target(package
  COMMAND ${CMAKE_COMMAND}
          -DVEPO=$<TARGET_FILE:vepo>
          -DEXTERNALS=${VEPO_EXTERNALS_DIR}
          -DWINDOWS_BUILD=${VEPO_WINDOWS_BUILD_DIR}
          -DMAC_BUNDLES=$<$<BOOL:${APPLE}>:${VEPO_EXTERNALS_DIR}>
          -DOBJECTS=${package_objects}
          -DVERSION=${PROJECT_VERSION}
          -DSOURCE=${CMAKE_SOURCE_DIR}
          -DOUT=${VEPO_PACKAGE_DIR}
          -DWORK=${CMAKE_BINARY_DIR}/package-demo
          -P ${CMAKE_SOURCE_DIR}/cmake/package.cmake
  DEPENDS vepo externals
  COMMENT "The host package in ${VEPO_PACKAGE_DIR}"
  VERBATIM)
