# Benchmark programs live in bench/; each is its own target, outside the test build.
option(ZINDRAVEL_BENCHMARKS "Build the benchmark programs" ON)

if(ZINDRAVEL_BENCHMARKS)
    add_executable(render-bench ${CMAKE_SOURCE_DIR}/bench/RenderBench.cpp)
    target_link_libraries(render-bench PRIVATE zindravel_core)
    add_test(NAME render-bench-smoke COMMAND render-bench --smoke)
endif()

if(ZINDRAVEL_BENCHMARKS)
    add_executable(waveform-peak-bench ${CMAKE_SOURCE_DIR}/bench/WaveformPeakBench.cpp)
    target_link_libraries(waveform-peak-bench PRIVATE zindravel_core)
    add_test(NAME waveform-peak-bench-smoke COMMAND waveform-peak-bench --smoke)
endif()
