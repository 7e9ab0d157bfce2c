# Media encryption against the bare AEAD (tools/bench.d/media.sh).
if(VELT_BENCH)
  add_executable(velt_media_bench ${CMAKE_CURRENT_LIST_DIR}/bench/media_bench.cpp)
  target_link_libraries(velt_media_bench PRIVATE velt_core benchmark::benchmark)
endif()
