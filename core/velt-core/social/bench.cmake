# Benchmarks of the social core (tools/bench.d/feed-decode.sh).
if(VELT_BENCH)
  add_executable(velt_feed_bench ${CMAKE_CURRENT_LIST_DIR}/bench/feed_decode_bench.cpp)
  target_link_libraries(velt_feed_bench PRIVATE velt_core benchmark::benchmark)
endif()
