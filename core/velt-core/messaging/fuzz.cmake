# The receive fuzz target (tools/fuzz.d/messaging-receive.sh), built under VELT_FUZZ.
if(VELT_FUZZ)
  add_executable(velt_receive_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/receive_fuzz.cpp)
  target_link_libraries(velt_receive_fuzz PRIVATE velt_core)
  target_link_options(velt_receive_fuzz PRIVATE -fsanitize=fuzzer)
endif()
