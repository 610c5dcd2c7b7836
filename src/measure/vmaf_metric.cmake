# VMAF's rows of the metric table: libvmaf's features and a model's score.
target_sources(yuvpsnr_measure PRIVATE ${CMAKE_CURRENT_LIST_DIR}/vmaf_metric.cpp)
