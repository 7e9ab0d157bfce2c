# recover from the key text (tools/bench.d/recovery.sh).
if(VELT_BENCH)
  add_executable(velt_recovery_bench ${CMAKE_CURRENT_LIST_DIR}/bench/recovery_bench.cpp)
  target_link_libraries(velt_recovery_bench PRIVATE velt_core benchmark::benchmark)
endif()
