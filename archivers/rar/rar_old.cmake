# The decoders of RAR's compression versions 1.5 to 4.x (unpack versions 15, 20, 26, 29, 36),
# each a stage on the kit. Included from archivers/CMakeLists.txt.
set(rar_old_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(kelvo_rar_old STATIC
  ${rar_old_dir}/rar_lz.cc ${rar_old_dir}/rar15.cc ${rar_old_dir}/rar20.cc
  ${rar_old_dir}/rar29.cc ${rar_old_dir}/rar29_filters.cc)
target_include_directories(kelvo_rar_old PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kelvo_rar_old PUBLIC kelvo_kit)
if(KELVO_FUZZ)
  target_compile_options(kelvo_rar_old PRIVATE -fsanitize=fuzzer-no-link)
endif()

kelvo_test(rar_old_test SOURCES ${rar_old_dir}/rar_old_test.cc LIBS kelvo_rar_old)
kelvo_test(rar29_filters_test SOURCES ${rar_old_dir}/rar29_filters_test.cc LIBS kelvo_rar_old)
foreach(version 15 20 29)
  kelvo_fuzz(rar${version}_fuzz SOURCES ${rar_old_dir}/rar_old_fuzz.cc LIBS kelvo_rar_old
             SEEDS ${rar_old_dir}/fuzz_seeds/rar${version})
  target_compile_definitions(rar${version}_fuzz PRIVATE RAR_VERSION=${version})
endforeach()
