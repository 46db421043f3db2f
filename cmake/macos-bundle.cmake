# macOS: each deliverable is a NAME.mxo bundle (for the architectures the root CMakeLists sets),
# described by our Info.plist template, with the PkgInfo the host looks for, and signed ad hoc so
# that it loads.
file(WRITE ${CMAKE_BINARY_DIR}/PkgInfo "iLaX????")

function(vepo_make_bundle name)
  set_target_properties(${name} PROPERTIES
    BUNDLE TRUE
    BUNDLE_EXTENSION mxo
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_SOURCE_DIR}/cmake/Info.plist.in
    MACOSX_BUNDLE_BUNDLE_NAME ${name}
    MACOSX_BUNDLE_GUI_IDENTIFIER org.vepo.${name})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/PkgInfo $<TARGET_BUNDLE_CONTENT_DIR:${name}>/PkgInfo
    COMMAND codesign --force --sign - $<TARGET_BUNDLE_DIR:${name}>
    VERBATIM)
endfunction()
