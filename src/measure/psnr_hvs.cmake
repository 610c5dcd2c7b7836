# PSNR-HVS: the C kernels and, on x86-64, their AVX2 twins.
target_sources(yuvpsnr_measure PRIVATE ${CMAKE_CURRENT_LIST_DIR}/psnr_hvs.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/psnr_hvs_metric.cpp)
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_psnr_hvs_avx2 ${CMAKE_CURRENT_LIST_DIR}/x86/psnr_hvs_avx2.cpp)
  target_sources(yuvpsnr_measure PRIVATE ${_psnr_hvs_avx2})
  set_source_files_properties(${_psnr_hvs_avx2} PROPERTIES COMPILE_OPTIONS "-mavx2")
endif()
