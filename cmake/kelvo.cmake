# kelvo_test(NAME SOURCES... LIBS libs...): one GoogleTest program, its cases registered with CTest.
function(kelvo_test name)
  if(NOT KELVO_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KELVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# kelvo_link_without_constructor(TARGET LIBRARY MEMBER): links MEMBER of the static lib<LIBRARY>.a
# into TARGET ahead of the library, with the constructor it runs at every start taken out. For
# nettle's choice of code for the processor (fat-x86_64.o), which probes the processor from a
# constructor though each of its functions also makes that choice at its first call: without
# the constructor nettle is set up only when a password is used. Nothing is done where the
# library has no such member.
function(kelvo_link_without_constructor target library member)
  find_library(KELVO_${library}_ARCHIVE NAMES lib${library}.a)
  if(NOT KELVO_${library}_ARCHIVE OR NOT CMAKE_OBJCOPY)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_AR} t ${KELVO_${library}_ARCHIVE} OUTPUT_VARIABLE members)
  string(REPLACE "\n" ";" members "${members}")
  if(NOT member IN_LIST members)
    return()
  endif()
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${library}-${member})
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_AR} x ${KELVO_${library}_ARCHIVE} ${member}
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.init_array ${member} ${object}
    COMMAND ${CMAKE_COMMAND} -E remove ${member}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS ${KELVO_${library}_ARCHIVE}
    VERBATIM)
  target_sources(${target} PRIVATE ${object})
endfunction()

# kelvo_bench(NAME SOURCES... LIBS libs...): a throughput program that a script of bench/ runs,
# built only with KELVO_BENCH.
function(kelvo_bench name)
  if(NOT KELVO_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
endfunction()

# kelvo_system_library(NAME PKG_CONFIG_MODULE): an interface library NAME for a library of the
# system, found with pkg-config and linked by its name (-lz), not by its path. The linker then
# takes the library's static archive for the statically linked kelvo-archivers and its shared
# library for every other program and test.
function(kelvo_system_library name module)
  pkg_check_modules(${name} REQUIRED ${module})
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${${name}_INCLUDE_DIRS})
  target_link_directories(${name} INTERFACE ${${name}_LIBRARY_DIRS})
  target_link_libraries(${name} INTERFACE ${${name}_LIBRARIES})
endfunction()

# kelvo_fuzz(NAME SOURCES... LIBS libs... SEEDS dir): a fuzz target. With KELVO_FUZZ it is a
# libFuzzer program; otherwise it is built with a small driver that runs the target over its
# seed inputs, so every build compiles it and the test suite replays the seeds.
function(kelvo_fuzz name)
  cmake_parse_arguments(F "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(KELVO_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz_driver.cc)
    if(KELVO_TESTS AND F_SEEDS)
      add_test(NAME ${name}.seeds COMMAND ${name} ${F_SEEDS})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY KELVO_FUZZ_TARGETS ${name})
  set_property(TARGET ${name} PROPERTY KELVO_FUZZ_SEEDS "${F_SEEDS}")
endfunction()

# Once every part is added, writes fuzz_targets.txt in the build directory for scripts/fuzz.sh:
# one line per fuzz target, its program then its seed directory.
function(kelvo_write_fuzz_targets)
  get_property(targets GLOBAL PROPERTY KELVO_FUZZ_TARGETS)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(seeds ${target} KELVO_FUZZ_SEEDS)
    string(APPEND lines "$<TARGET_FILE:${target}> ${seeds}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz_targets.txt CONTENT "${lines}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kelvo_write_fuzz_targets)
