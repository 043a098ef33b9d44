# The one description of the build, for every configuration of the tree: the game with its tools,
# tests and benchmarks; the fuzz targets (QB_FUZZ, clang); the determinism check (QB_DETERMINISM,
# the physics engine and the physics host at QB_OPT_LEVEL). It holds the options, the flags, one function per
# library and the helpers the folders share. A dependency that is missing stops the configuration.
include_guard(GLOBAL)

get_filename_component(QB_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(QB_SRC ${QB_ROOT}/src)

option(QB_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QB_TESTS "Build the tests" ON)
option(QB_BENCH "Build the benchmarks" OFF)
option(QB_FUZZ "Build only the libFuzzer targets of fuzz/ (needs clang)" OFF)
option(QB_DETERMINISM "Build only the physics engine and host and their checksums, at QB_OPT_LEVEL" OFF)
set(QB_OPT_LEVEL "-O2" CACHE STRING "Optimisation flags of the determinism configuration")
# Development aid: a regex of source or test files to leave out of the globs.
set(QB_DEV_EXCLUDE "" CACHE STRING "Regex of files the globs leave out")
if(QB_FUZZ AND QB_DETERMINISM)
  message(FATAL_ERROR "QB_FUZZ and QB_DETERMINISM are separate configurations: choose one")
endif()

# ---- Language and flags.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Several subsystems reproduce exact single-precision arithmetic: no contraction, no fast math.
set(QB_COMMON_FLAGS -Wall -Wextra -ffp-contract=off -fno-fast-math)
# Any sanitizer report is fatal, so that no finding scrolls past.
set(QB_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)

if(QB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz targets need clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(${QB_COMMON_FLAGS} -O1 -g -fno-omit-frame-pointer ${QB_SANITIZER_FLAGS}
                      -fsanitize=fuzzer-no-link)
  add_link_options(${QB_SANITIZER_FLAGS})
  # The fuzz targets and the determinism programs sit at the top of their build folder.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
elseif(QB_DETERMINISM)
  # The optimisation flags under test; the build type adds none of its own.
  set(CMAKE_BUILD_TYPE "" CACHE STRING "" FORCE)
  separate_arguments(qb_opt_flags UNIX_COMMAND "${QB_OPT_LEVEL}")
  add_compile_options(${qb_opt_flags} ${QB_COMMON_FLAGS})
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
else()
  if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE RelWithDebInfo)
  endif()
  add_compile_options(${QB_COMMON_FLAGS})
  if(QB_SANITIZE)
    add_compile_options(${QB_SANITIZER_FLAGS} -fno-omit-frame-pointer)
    add_link_options(${QB_SANITIZER_FLAGS})
  endif()
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# ---- Helpers.

# qb_glob(VAR PATTERN...): sources matching the patterns, less QB_DEV_EXCLUDE.
function(qb_glob var)
  file(GLOB files CONFIGURE_DEPENDS ${ARGN})
  if(QB_DEV_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${QB_DEV_EXCLUDE}")
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# qb_library(NAME [FOLDERS folder...] [FILES file...] [EXCLUDE file...] [LINK lib...] [OPTIONS flag...]):
# a static library of every *.cpp in the folders and of the files (relative to src/), seeing src/ for
# its includes.
function(qb_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;FILES;EXCLUDE;LINK;OPTIONS")
  set(patterns)
  foreach(folder IN LISTS arg_FOLDERS)
    list(APPEND patterns ${QB_SRC}/${folder}/*.cpp)
  endforeach()
  foreach(file IN LISTS arg_FILES)
    list(APPEND patterns ${QB_SRC}/${file})
  endforeach()
  qb_glob(sources ${patterns})
  foreach(file IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources ${QB_SRC}/${file})
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "${name}: no sources in src/{${arg_FOLDERS}}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${QB_SRC})
  target_link_libraries(${name} PUBLIC ${arg_LINK})
  target_compile_options(${name} PRIVATE ${arg_OPTIONS})
endfunction()

# ---- The libraries, one function each. Each makes what it links first and is made only once, so
# a configuration asks for the libraries it uses and gets their dependencies with them.

# qb_platform: our thin layers over what the host platform offers.
function(qb_platform_library)
  if(NOT TARGET qb_platform)
    qb_library(qb_platform FOLDERS platform)
  endif()
endfunction()

# qb_sdl: the SDL3-shaped layer over SDL2 (platform/sdl/). Only the game links it; nothing outside
# src/platform/sdl/ includes an SDL header.
function(qb_sdl_library)
  if(NOT TARGET qb_sdl)
    find_package(SDL2 REQUIRED)
    qb_library(qb_sdl FOLDERS platform/sdl LINK SDL2::SDL2)
  endif()
endfunction()

# qb_script: the script machine with its own libraries (lib/) and its generated scanner and parser;
# depends on nothing else of the project.
function(qb_script_library)
  if(TARGET qb_script)
    return()
  endif()
  find_package(FLEX REQUIRED)
  find_package(BISON 3.8 REQUIRED)
  qb_library(qb_script FOLDERS script script/lib)
  set(generated ${CMAKE_BINARY_DIR}/src/script)
  file(MAKE_DIRECTORY ${generated})
  BISON_TARGET(gm_parser ${QB_SRC}/script/parser.y ${generated}/parser.cpp
               DEFINES_FILE ${generated}/parser.hpp COMPILE_FLAGS "-Wall")
  FLEX_TARGET(gm_scanner ${QB_SRC}/script/scanner.l ${generated}/scanner.cpp)
  ADD_FLEX_BISON_DEPENDENCY(gm_scanner gm_parser)
  target_sources(qb_script PRIVATE ${BISON_gm_parser_OUTPUTS} ${FLEX_gm_scanner_OUTPUTS})
  target_include_directories(qb_script PRIVATE ${generated})
  # The generated scanner keeps its own fatal-error function, which ours replaces.
  set_source_files_properties(${FLEX_gm_scanner_OUTPUTS} PROPERTIES COMPILE_OPTIONS "-Wno-unused-function")
  # The interpreter copies values field by field on purpose (see copyValue): GCC's straight-line
  # vectoriser would merge the two moves back into one wide one. Its handlers each end in a jump of
  # their own, which common-code merging would fold back into one shared jump.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${QB_SRC}/script/interpreter.cpp PROPERTIES COMPILE_OPTIONS
                                "-fno-tree-slp-vectorize;-fno-gcse;-fno-crossjumping;-fno-tree-tail-merge")
  endif()
endfunction()

# qb_data: archives, the file system, the overlay and the save folder; needs only zlib.
function(qb_data_library)
  if(TARGET qb_data)
    return()
  endif()
  find_package(ZLIB REQUIRED)
  qb_platform_library()
  qb_library(qb_data FOLDERS data LINK qb_platform ZLIB::ZLIB)
endfunction()

# qb_data_script: the script face of the data files (data/script/): the readers and writers of
# script values, save data, file access and the GameMonkeyScript library.
function(qb_data_script_library)
  if(NOT TARGET qb_data_script)
    qb_script_library()
    qb_data_library()
    qb_library(qb_data_script FOLDERS data/script LINK qb_script qb_data)
  endif()
endfunction()

# qb_physics [NAME name] [OPTIONS flag...]: the rigid-body engine, a leaf library. Another name
# gives a second copy of the engine with its own flags (the tests' unoptimised one).
function(qb_physics_library)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "OPTIONS")
  if(NOT arg_NAME)
    set(arg_NAME qb_physics)
  endif()
  if(NOT TARGET ${arg_NAME})
    qb_library(${arg_NAME} FOLDERS physics/engine OPTIONS ${arg_OPTIONS})
  endif()
endfunction()

# qb_online: the online community client (online/): its settings file, the HTTP client on libcurl
# with its worker threads, the building of requests, the login, the response pump and the script face.
function(qb_online_library)
  if(TARGET qb_online)
    return()
  endif()
  find_package(CURL 7.85 REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(Threads REQUIRED)
  qb_data_script_library()
  qb_platform_library()
  qb_library(qb_online FOLDERS online LINK qb_data_script qb_data qb_script qb_platform CURL::libcurl ZLIB::ZLIB
             Threads::Threads)
endfunction()

# qb_shell: the low half of the shell that the host subsystems build on: the host context, the
# script face (app/script/: registration, call helpers, binders, iterators, logging), the process
# stack, the input names, the display settings and the neutral stand-ins (app/services/). It does
# not choose the services: HostContext takes the chooser, which qb_app defines.
set(QB_SHELL_FILES app/host_context.cpp app/process_stack.cpp app/input_names.cpp app/display_settings.cpp)
function(qb_shell_library)
  if(NOT TARGET qb_shell)
    qb_data_script_library()
    qb_sdl_library()
    qb_graphics_core_library()
    qb_library(qb_shell FOLDERS app/script app/services FILES ${QB_SHELL_FILES}
               EXCLUDE app/services/host_services.cpp
               LINK qb_data_script qb_data qb_script qb_platform qb_sdl qb_graphics_core)
  endif()
endfunction()

# qb_physics_host: the physics host (physics/host/): body and shape tables, shape definitions and
# the entity cache, on the engine and the shell's low half.
function(qb_physics_host_library)
  if(NOT TARGET qb_physics_host)
    qb_physics_library()
    qb_shell_library()
    qb_library(qb_physics_host FOLDERS physics/host LINK qb_physics qb_shell)
  endif()
endfunction()

# qb_graphics: the game's graphics on the shell's low half (graphics/*.cpp): the OpenGL renderer
# with its command list, texture table, offscreen target and frame dumps, the screenshots and the
# graphics service. OpenGL 1.1 comes from the system's GL library, the rest through the SDL layer.
function(qb_graphics_library)
  if(NOT TARGET qb_graphics)
    find_package(OpenGL REQUIRED COMPONENTS OpenGL)
    find_package(PNG REQUIRED)
    find_package(Threads REQUIRED)
    qb_shell_library()
    qb_graphics_sprites_library()
    qb_library(qb_graphics FOLDERS graphics graphics/text
               LINK qb_shell qb_graphics_sprites qb_graphics_core qb_sdl OpenGL::GL PNG::PNG Threads::Threads)
  endif()
endfunction()

# qb_world: the entity and process model (world/): entity records, creation and flush, the process
# stack services, vectors and the member access of script tables. It builds on the shell's low half
# and reaches graphics, physics and audio only through their service interfaces.
function(qb_world_library)
  if(NOT TARGET qb_world)
    qb_shell_library()
    qb_library(qb_world FOLDERS world LINK qb_shell)
  endif()
endfunction()

# qb_app: the rest of the shell of gamehost (all but its entry point): start-up, window, loop, input
# (app/input/) and the one place that chooses the services. Only the game links it, and with it the SDL3-shaped layer.
function(qb_app_library)
  if(NOT TARGET qb_app)
    qb_shell_library()
    qb_world_library()
    qb_graphics_library()
    qb_online_library()
    qb_audio_library()
    qb_physics_host_library()
    qb_library(qb_app FOLDERS app app/input FILES app/services/host_services.cpp
               EXCLUDE app/main.cpp ${QB_SHELL_FILES}
               LINK qb_world qb_physics_host qb_shell qb_graphics qb_data_script qb_audio qb_data qb_online qb_script qb_platform qb_sdl)
  endif()
endfunction()

# qb_graphics_core: the graphics code that needs no window or GL (graphics/core/: the palettes of
# index frames, the text rules of fonts, layout and the text-entry field), a leaf the asset tool
# and the shell share with the game.
function(qb_graphics_core_library)
  if(NOT TARGET qb_graphics_core)
    qb_library(qb_graphics_core FOLDERS graphics/core)
  endif()
endfunction()

# qb_graphics_sprites: the game's reader of sprite containers and the PNG decoding of textures
# (graphics/sprites/), on libpng and the palettes of graphics/core; no window or GL, so texture
# loading, the asset tool and the fuzz targets share it.
function(qb_graphics_sprites_library)
  if(NOT TARGET qb_graphics_sprites)
    find_package(PNG REQUIRED)
    qb_graphics_core_library()
    qb_library(qb_graphics_sprites FOLDERS graphics/sprites LINK qb_graphics_core PNG::PNG)
  endif()
endfunction()

# qb_audio_core: the audio code that needs no device (audio/core/: the sample decoders), a leaf the
# asset tool shares with the game's mixer.
function(qb_audio_core_library)
  if(NOT TARGET qb_audio_core)
    qb_library(qb_audio_core FOLDERS audio/core)
  endif()
endfunction()

# qb_audio: the game's audio (audio/): the mixer on the SDL3-shaped stream, time-stretch jobs and the
# sample cache, the sequencers, with the service the shell reaches it through. It calls scripts
# through the shell's low half.
function(qb_audio_library)
  if(NOT TARGET qb_audio)
    find_package(Threads REQUIRED)
    qb_audio_core_library()
    qb_sdl_library()
    qb_data_library()
    qb_shell_library()
    qb_library(qb_audio FOLDERS audio LINK qb_audio_core qb_shell qb_sdl qb_data Threads::Threads)
  endif()
endfunction()

# qb_assets_lib: the authoring tool but its entry point. It reads archives through the game's own
# file system and never links SDL or OpenGL.
function(qb_assets_library)
  if(TARGET qb_assets_lib)
    return()
  endif()
  find_package(ZLIB REQUIRED)
  find_package(PNG REQUIRED)
  qb_data_library()
  qb_graphics_core_library()
  qb_graphics_sprites_library()
  qb_audio_core_library()
  qb_library(qb_assets_lib FOLDERS tools/assets EXCLUDE tools/assets/main.cpp
             LINK qb_data qb_graphics_sprites qb_graphics_core qb_audio_core qb_platform ZLIB::ZLIB PNG::PNG)
endfunction()

# ---- What the folders of tests, benchmarks and fuzz targets share.

# qb_test_program(NAME LIBS...): one GoogleTest program from every *.cpp of the current folder and
# its subfolders (tests of a script face sit in script/ or lib/, as in src/), less the subfolders
# that make a program of their own.
function(qb_test_program name)
  qb_glob(srcs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
  # A subfolder with a CMakeLists.txt of its own is a test program of its own.
  file(GLOB own_programs ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS own_programs)
    get_filename_component(sub ${list_file} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${sub}/")
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "${name}: no test sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${QB_SRC} ${QB_ROOT}/tests)
  # A run that never leaves the main loop fails on its own instead of holding CI to its limit.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# qb_pack_znarc(TARGET INDIR OUT): packs the folder INDIR into the archive OUT with qb_assets at
# build time; TARGET builds it. Test fixtures use it so that archives are never checked in.
function(qb_pack_znarc target indir out)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${indir}/*)
  add_custom_command(
    OUTPUT ${out}
    COMMAND $<TARGET_FILE:qb_assets> znarc pack ${indir} ${out}
    DEPENDS qb_assets ${inputs}
    COMMENT "Packing ${out}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()
