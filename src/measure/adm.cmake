# Integer ADM (libvmaf's "adm" feature): the feature, its scales and its
# row kernels, with the x86 twins of the kernels.
target_sources(yuvpsnr_measure PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adm_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adm_scales.cpp)
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_adm_avx2 ${CMAKE_CURRENT_LIST_DIR}/x86/adm_avx2.cpp)
  target_sources(yuvpsnr_measure PRIVATE ${_adm_avx2})
  set_source_files_properties(${_adm_avx2} PROPERTIES COMPILE_OPTIONS "-mavx2")
endif()
