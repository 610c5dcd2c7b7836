# Multi-scale SSIM (libvmaf's float_ms_ssim) on the Gaussian-window maps.
target_sources(yuvpsnr_measure PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ms_ssim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ms_ssim_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ms_ssim_metric.cpp)
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_ms_ssim_x86 ${CMAKE_CURRENT_LIST_DIR}/x86)
  target_sources(yuvpsnr_measure PRIVATE ${_ms_ssim_x86}/ms_ssim_avx2.cpp
                                         ${_ms_ssim_x86}/ms_ssim_avx512.cpp)
  set_source_files_properties(${_ms_ssim_x86}/ms_ssim_avx2.cpp PROPERTIES
                              COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${_ms_ssim_x86}/ms_ssim_avx512.cpp PROPERTIES
                              COMPILE_OPTIONS "-mavx512f;-mavx512bw")
endif()
