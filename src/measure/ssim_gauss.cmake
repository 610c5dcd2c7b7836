# SSIM with the Gaussian window (libvmaf's float_ssim, scale=1) and the
# window maps that MS-SSIM shares.
target_sources(yuvpsnr_measure PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ssim_gauss.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssim_gauss_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssim_gauss_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssim_gauss_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssim_gauss_metric.cpp)
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_ssim_gauss_x86 ${CMAKE_CURRENT_LIST_DIR}/x86)
  target_sources(yuvpsnr_measure PRIVATE ${_ssim_gauss_x86}/ssim_gauss_avx2.cpp
                                         ${_ssim_gauss_x86}/ssim_gauss_avx512.cpp)
  set_source_files_properties(${_ssim_gauss_x86}/ssim_gauss_avx2.cpp PROPERTIES
                              COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${_ssim_gauss_x86}/ssim_gauss_avx512.cpp PROPERTIES
                              COMPILE_OPTIONS "-mavx512f;-mavx512bw")
endif()
