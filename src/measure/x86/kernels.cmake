# The x86-64 kernels: only these files get the vector instruction sets, and
# the selector picks one at run time, so the tool still runs on any x86-64.
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_x86 ${CMAKE_CURRENT_LIST_DIR})
  set(_avx2 ${_x86}/sse_avx2.cpp ${_x86}/sse16_avx2.cpp ${_x86}/ssim_blocks_avx2.cpp
            ${_x86}/ssim_window_avx2.cpp)
  set(_avx512 ${_x86}/sse_avx512.cpp ${_x86}/sse16_avx512.cpp ${_x86}/ssim_blocks_avx512.cpp)
  target_sources(yuvpsnr_measure PRIVATE ${_avx2} ${_avx512})
  set_source_files_properties(${_avx2} PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${_avx512} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw")
  target_compile_definitions(yuvpsnr_measure PUBLIC YUVPSNR_X86_KERNELS)
endif()
