# Benchmarks of the messaging engine: media encryption against the bare AEAD
# (tools/bench.d/media.sh), and chats (tools/bench.d/messaging.sh).
if(VELT_BENCH)
  add_executable(velt_media_bench ${CMAKE_CURRENT_LIST_DIR}/bench/media_bench.cpp)
  target_link_libraries(velt_media_bench PRIVATE velt_core benchmark::benchmark)
  add_executable(velt_chat_bench ${CMAKE_CURRENT_LIST_DIR}/bench/chat_bench.cpp)
  target_link_libraries(velt_chat_bench PRIVATE velt_core benchmark::benchmark)
endif()
