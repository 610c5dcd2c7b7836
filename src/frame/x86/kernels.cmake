# The x86-64 kernels: only these files get the vector instruction sets, and
# the selector picks one at run time, so the tool still runs on any x86-64.
if(YUVPSNR_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_x86 ${CMAKE_CURRENT_LIST_DIR})
  target_sources(yuvpsnr_measure PRIVATE ${_x86}/sse_avx2.cpp ${_x86}/sse_avx512.cpp
                                         ${_x86}/sse16_avx2.cpp ${_x86}/sse16_avx512.cpp)
  set_source_files_properties(${_x86}/sse_avx2.cpp ${_x86}/sse16_avx2.cpp PROPERTIES
                              COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${_x86}/sse_avx512.cpp ${_x86}/sse16_avx512.cpp PROPERTIES
                              COMPILE_OPTIONS "-mavx512f;-mavx512bw")
  target_compile_definitions(yuvpsnr_measure PUBLIC YUVPSNR_X86_KERNELS)
endif()
