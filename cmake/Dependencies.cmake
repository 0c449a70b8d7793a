# System libraries: Rubber Band through pkg-config; libsndfile and libmpg123 (for MP3) decode
# audio files and pugixml reads XML, both for input that comes from outside.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile>=1.1)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
find_package(pugixml CONFIG REQUIRED)
