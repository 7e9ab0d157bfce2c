# The recovery key and link bundle fuzz target (tools/fuzz.d/account-social.sh), under VELT_FUZZ.
if(VELT_FUZZ)
  add_executable(velt_secrets_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/secrets_fuzz.cpp)
  target_link_libraries(velt_secrets_fuzz PRIVATE velt_core)
  target_link_options(velt_secrets_fuzz PRIVATE -fsanitize=fuzzer)
endif()
