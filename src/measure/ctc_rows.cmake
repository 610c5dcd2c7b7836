# The rows of PSNR-HVS, CIEDE2000 and the CTC set's PSNR.
target_sources(yuvpsnr_measure PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ctc_rows.cpp)
