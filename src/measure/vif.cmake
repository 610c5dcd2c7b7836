# Integer VIF (libvmaf's "vif" feature): the portable kernels and the frame
# loop, and the AVX2 twins where the x86 kernels are built.
target_sources(yuvpsnr_measure PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vif.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vif_kernels.cpp)
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_vif_avx2 ${CMAKE_CURRENT_LIST_DIR}/x86/vif_avx2.cpp)
  target_sources(yuvpsnr_measure PRIVATE ${_vif_avx2})
  set_source_files_properties(${_vif_avx2} PROPERTIES COMPILE_OPTIONS "-mavx2")
  # Only the kernel table and the twins see the AVX2 declarations.
  set_source_files_properties(${_vif_avx2} ${CMAKE_CURRENT_LIST_DIR}/vif_kernels.cpp
                              PROPERTIES COMPILE_DEFINITIONS YUVPSNR_VIF_AVX2)
endif()
