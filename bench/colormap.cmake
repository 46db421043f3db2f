# OpenCV's histogram as a peer, only when the machine has OpenCV.
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(OpenCV_FOUND)
  target_include_directories(${target} SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(${target} PRIVATE ${OpenCV_LIBS})
  target_compile_definitions(${target} PRIVATE VEPO_HAVE_OPENCV)
endif()
