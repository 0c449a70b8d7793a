# System libraries: Rubber Band through pkg-config; libsndfile (with libmpg123 for MP3)
# decodes audio files and pugixml reads XML, both for input that comes from outside.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile>=1.1)
find_package(pugixml CONFIG REQUIRED)
