# The PSNR of the AOM common test conditions: formulas over the exact sums.
target_sources(yuvpsnr_measure PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ctc_psnr.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/ctc_psnr_metric.cpp)
