# The VMAF models: libvmaf's JSON model format, the prediction, the
# built-in models of data/models embedded as text (one static executable,
# no file needed at run time), and the vmaf, vmaf-neg and vmaf-4k rows of the
# metric table.
find_package(nlohmann_json 3.10 REQUIRED)
set(_vmaf_model_names vmaf_v0.6.1 vmaf_v0.6.1neg vmaf_4k_v0.6.1)
set(_vmaf_model_files "")
foreach(_name IN LISTS _vmaf_model_names)
  list(APPEND _vmaf_model_files ${PROJECT_SOURCE_DIR}/data/models/${_name}.json)
endforeach()
string(REPLACE ";" "," _vmaf_model_list "${_vmaf_model_names}")
set(_vmaf_models_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/vmaf_models_data.cpp)
add_custom_command(
  OUTPUT ${_vmaf_models_cpp}
  COMMAND ${CMAKE_COMMAND} -DNAMES=${_vmaf_model_list} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/data/models
          -DOUTPUT=${_vmaf_models_cpp} -P ${CMAKE_CURRENT_LIST_DIR}/vmaf_model_embed.cmake
  DEPENDS ${_vmaf_model_files} ${CMAKE_CURRENT_LIST_DIR}/vmaf_model_embed.cmake
  COMMENT "Embedding the VMAF models"
  VERBATIM)
target_sources(yuvpsnr_measure PRIVATE ${CMAKE_CURRENT_LIST_DIR}/vmaf_model.cpp ${_vmaf_models_cpp}
                                       ${CMAKE_CURRENT_LIST_DIR}/vmaf_metric.cpp)
target_link_libraries(yuvpsnr_measure PRIVATE nlohmann_json::nlohmann_json)
