# CIEDE2000: the C kernels and, on x86-64, their AVX2 twins.
target_sources(yuvpsnr_measure PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ciede.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/ciede_metric.cpp)
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_ciede_avx2 ${CMAKE_CURRENT_LIST_DIR}/x86/ciede_avx2.cpp)
  target_sources(yuvpsnr_measure PRIVATE ${_ciede_avx2})
  set_source_files_properties(${_ciede_avx2} PROPERTIES COMPILE_OPTIONS "-mavx2")
endif()
