# The x86-64 kernels: only the *_avx2 and *_avx512 files get the vector
# instruction sets, and the init picks them at run time from cpuFlags(), so
# the tool still runs on any x86-64. The define is private: no portable
# header or caller outside measure/ knows which variants exist.
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_x86 ${CMAKE_CURRENT_LIST_DIR})
  set(_avx2 ${_x86}/sse_avx2.cpp ${_x86}/sse16_avx2.cpp ${_x86}/ssim_blocks_avx2.cpp
            ${_x86}/ssim_window_avx2.cpp)
  set(_avx512 ${_x86}/sse_avx512.cpp ${_x86}/sse16_avx512.cpp ${_x86}/ssim_blocks_avx512.cpp)
  target_sources(yuvpsnr_measure PRIVATE ${_x86}/kernels_init_x86.cpp ${_avx2} ${_avx512})
  set_source_files_properties(${_avx2} PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${_avx512} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw")
  target_compile_definitions(yuvpsnr_measure PRIVATE YUVPSNR_X86_KERNELS)
endif()
