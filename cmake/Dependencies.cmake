# System libraries: Rubber Band, libFLAC and libvorbis through pkg-config; pugixml reads
# XML that comes from outside.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis vorbisenc vorbisfile ogg)
find_package(pugixml CONFIG REQUIRED)
