# The circles fuzz target (tools/fuzz.d/account-social.sh), under VELT_FUZZ.
if(VELT_FUZZ)
  add_executable(velt_circles_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/circles_fuzz.cpp)
  target_link_libraries(velt_circles_fuzz PRIVATE velt_core)
  target_link_options(velt_circles_fuzz PRIVATE -fsanitize=fuzzer)
endif()
