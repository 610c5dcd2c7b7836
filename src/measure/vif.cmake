# Integer VIF (libvmaf's "vif" feature): the portable kernels and the frame
# loop, and the AVX2 twins where the x86 kernels are built.
target_sources(yuvpsnr_measure PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vif.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vif_kernels.cpp)
