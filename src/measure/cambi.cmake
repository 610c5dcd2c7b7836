# CAMBI, libvmaf's banding index: the measure, its C kernels and their AVX2
# twins (only that file gets the vector instruction set).
target_sources(yuvpsnr_measure PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cambi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cambi_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cambi_metric.cpp)
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  target_sources(yuvpsnr_measure PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x86/cambi_avx2.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/x86/cambi_avx2.cpp PROPERTIES
                              COMPILE_OPTIONS "-mavx2")
endif()
