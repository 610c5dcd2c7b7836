# libvmaf's integer motion feature: the C reference and its x86 twins.
target_sources(yuvpsnr_measure PRIVATE ${CMAKE_CURRENT_LIST_DIR}/motion.cpp)
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_motion_avx2 ${CMAKE_CURRENT_LIST_DIR}/x86/motion_avx2.cpp)
  set(_motion_avx512 ${CMAKE_CURRENT_LIST_DIR}/x86/motion_avx512.cpp)
  target_sources(yuvpsnr_measure PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x86/motion_init_x86.cpp
                                         ${_motion_avx2} ${_motion_avx512})
  set_source_files_properties(${_motion_avx2} PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${_motion_avx512} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw")
endif()
