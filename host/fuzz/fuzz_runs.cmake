# sonwick_add_fuzz_runs(<test prefix> <entry library> <target>...)
#
# For each target a libFuzzer executable {target}_fuzzer from
# {target}_fuzzer.cc, linked with the entry library, and a ctest run of a
# few seconds from corpus/{target} beside the calling CMakeLists.txt. New
# inputs go to a scratch folder; the checked-in corpus is only read.
function(sonwick_add_fuzz_runs test_prefix entries)
  set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  set(corpus_dir "${CMAKE_CURRENT_SOURCE_DIR}/corpus")
  foreach(target IN LISTS ARGN)
    add_executable(${target}_fuzzer ${target}_fuzzer.cc)
    target_compile_options(${target}_fuzzer PRIVATE ${fuzz_flags})
    target_link_options(${target}_fuzzer PRIVATE ${fuzz_flags})
    target_link_libraries(${target}_fuzzer PRIVATE ${entries})
    add_test(NAME ${test_prefix}_${target}
      COMMAND sh -c "d=$(mktemp -d) && $<TARGET_FILE:${target}_fuzzer> -max_total_time=15 -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \"$d\" \"${corpus_dir}/${target}\"; s=$?; rm -rf \"$d\"; exit $s")
  endforeach()
endfunction()
