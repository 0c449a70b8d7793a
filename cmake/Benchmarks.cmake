# Benchmark programs live in bench/; each is its own target, outside the test build.
option(ZINDRAVEL_BENCHMARKS "Build the benchmark programs" ON)
