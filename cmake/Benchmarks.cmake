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

if(ZINDRAVEL_BENCHMARKS)
    find_package(Python3 COMPONENTS Interpreter)
    add_executable(onset-bench ${CMAKE_SOURCE_DIR}/bench/OnsetBench.cpp)
    target_link_libraries(onset-bench PRIVATE zindravel_core)
    if(Python3_FOUND)
        add_test(NAME onset-bench-smoke COMMAND sh -c
            "\"$0\" \"$1\" --tiny \"$3\" > /dev/null && \"$2\" \"$3\""
            ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make-onset-set.py $<TARGET_FILE:onset-bench>
            ${CMAKE_BINARY_DIR}/test-artefacts/onset-bench-smoke)
    endif()
endif()

if(ZINDRAVEL_BENCHMARKS)
    add_executable(stretch-bench ${CMAKE_SOURCE_DIR}/bench/StretchBench.cpp)
    target_link_libraries(stretch-bench PRIVATE zindravel_core)
    add_test(NAME stretch-bench-smoke COMMAND stretch-bench --smoke)
endif()
