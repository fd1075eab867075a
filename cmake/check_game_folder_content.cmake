# Checks that the game folder's text content comes from data/ unchanged, and that everything under
# data/ reaches the game folder. Run by ctest (game_folder_text_comes_from_data):
#   cmake -DGAME=<game folder> -DDATA=<source data folder> -P this
# 1. Every text file under <game folder>/data (by its kind, TEXT_KINDS below) is byte for byte
#    data/<same path>: no tool writes text content.
# 2. Every file under data/ reaches the game folder: data/persistent, data/scripts and data/menu
#    are packed into <game folder>/data/<name>.blb, the effect files data/shaders/*.fx are copied
#    to <game folder>/Engine/shaders, data/shaders/programs.txt is the shader database's list
#    (<game folder>/shaders.cache); every other file is <game folder>/data/<same path>, unchanged.
# The kinds of generated binaries (models, libraries, textures, sounds, movies, physics, fonts'
# glyph tables, archives) are not text; a model's events file (.3dnss) and its "info.lod" are
# written with the model they describe.
cmake_minimum_required(VERSION 3.25)

set(TEXT_KINDS .lua .ls .txt .conf .settings .gun .prj .input .hf3map .scnprop .ai .cnst .flare .par .csv
  .style .menu .cfg .ini)

foreach(v GAME DATA)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_game_folder_content: -D${v}=... is missing")
  endif()
endforeach()

get_filename_component(GAME ${GAME} ABSOLUTE)
get_filename_component(DATA ${DATA} ABSOLUTE)

set(faults)
macro(fault text)
  list(APPEND faults "${text}")
endmacro()
# A fault unless the built file (a path from the game folder) holds the source file's bytes.
macro(same_bytes built_path source_path)
  file(SHA256 ${GAME}/${built_path} built)
  file(SHA256 ${DATA}/${source_path} source)
  if(NOT built STREQUAL source)
    fault("${built_path} of the game folder differs from the source data/${source_path}")
  endif()
endmacro()

# 1. The game folder's texts.
file(GLOB_RECURSE game_files LIST_DIRECTORIES false RELATIVE ${GAME}/data ${GAME}/data/*)
foreach(f ${game_files})
  get_filename_component(name ${f} NAME)
  string(FIND "${name}" "." dot REVERSE)
  if(dot EQUAL -1)
    set(kind "")
  else()
    string(SUBSTRING "${name}" ${dot} -1 kind)
    string(TOLOWER "${kind}" kind)
  endif()
  if(NOT kind STREQUAL "" AND NOT kind IN_LIST TEXT_KINDS)
    continue()
  endif()
  if(NOT EXISTS ${DATA}/${f})
    fault("data/${f} of the game folder is generated text: it is not in the source data/ folder")
    continue()
  endif()
  same_bytes(data/${f} ${f})
endforeach()

# 2. Everything under data/ reaches the game folder.
file(GLOB_RECURSE data_files LIST_DIRECTORIES false RELATIVE ${DATA} ${DATA}/*)
foreach(f ${data_files})
  if(f MATCHES "^(persistent|scripts|menu)/")
    set(archive ${CMAKE_MATCH_1})
    if(NOT EXISTS ${GAME}/data/${archive}.blb)
      fault("data/${f} is packed into data/${archive}.blb, which the game folder lacks")
    endif()
  elseif(f MATCHES "^shaders/(.*\\.fx)$")
    set(effect ${CMAKE_MATCH_1})
    if(NOT EXISTS ${GAME}/Engine/shaders/${effect})
      fault("data/${f} is not in the game folder's Engine/shaders")
    else()
      same_bytes(Engine/shaders/${effect} ${f})
    endif()
  elseif(f STREQUAL "shaders/programs.txt")
    if(NOT EXISTS ${GAME}/shaders.cache)
      fault("data/${f} lists the shader database's programs, and the game folder has no shaders.cache")
    endif()
  elseif(NOT EXISTS ${GAME}/data/${f})
    fault("data/${f} does not reach the game folder")
  else()
    same_bytes(data/${f} ${f})
  endif()
endforeach()

list(REMOVE_DUPLICATES faults)
if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "game folder ${GAME}: ${count} fault(s):\n  ${text}")
endif()
list(LENGTH game_files game_count)
list(LENGTH data_files data_count)
message(STATUS "game folder ${GAME}: ${game_count} files under data/, ${data_count} source files, all in place")
