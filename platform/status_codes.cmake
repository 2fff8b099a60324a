# The status codes' one source: reads status_codes.list and writes, at
# configure time, the public headers orvo.h and bag.h from their templates
# (each "@GROUP@" line becomes the group's defines) and status_codes.h, the
# table of every code that velk.cpp and its test read. A change of the list
# or a template configures the build again.

# status_headers(LIST OUT_DIR TEMPLATE...): TEMPLATE NAME.h.in is written to
# OUT_DIR/include/NAME.h, the table to OUT_DIR/status_codes.h.
function(status_headers list out_dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines)
  set(hex "[0-9a-f]")
  set(code_pattern "0|0x${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}")
  set(group "")
  set(groups "")
  set(names "")
  set(codes "")
  set(table "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    elseif(line MATCHES "^group ([a-z_]+)$")
      set(group ${CMAKE_MATCH_1})
      if(group IN_LIST groups)
        message(FATAL_ERROR "${list}: group ${group} twice")
      endif()
      list(APPEND groups ${group})
      set(width_${group} 0)
      set(entries_${group} "")
      continue()
    elseif(NOT line MATCHES "^([A-Z][A-Z0-9_]*) +(${code_pattern}) +([^\"\\\\*]+)$")
      message(FATAL_ERROR "${list}: not NAME CODE TEXT: ${line}")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(code ${CMAKE_MATCH_2})
    set(text ${CMAKE_MATCH_3})
    if(group STREQUAL "")
      message(FATAL_ERROR "${list}: ${name} before any group line")
    elseif(name IN_LIST names)
      message(FATAL_ERROR "${list}: ${name} twice")
    elseif(code IN_LIST codes)
      message(FATAL_ERROR "${list}: code ${code} twice")
    endif()
    list(APPEND names ${name})
    list(APPEND codes ${code})
    string(APPEND table "    {${code}u, \"${name}\", \"${text}\"},\n")
    # The defines of a group have their comments in one column.
    set(define "#define ${name} ${code}u")
    string(LENGTH "${define}" width)
    if(width GREATER width_${group})
      set(width_${group} ${width})
    endif()
    list(APPEND entries_${group} "${define}|${text}")
  endforeach()

  foreach(group IN LISTS groups)
    set(block "")
    foreach(entry IN LISTS entries_${group})
      string(FIND "${entry}" "|" bar)
      string(SUBSTRING "${entry}" 0 ${bar} define)
      math(EXPR after "${bar} + 1")
      string(SUBSTRING "${entry}" ${after} -1 text)
      string(LENGTH "${define}" width)
      math(EXPR pad "${width_${group}} - ${width} + 1")
      string(REPEAT " " ${pad} blanks)
      string(APPEND block "${define}${blanks}/* ${text} */\n")
    endforeach()
    string(REGEX REPLACE "\n$" "" ${group} "${block}")
  endforeach()

  # Every group goes into one header, once.
  set(placed "")
  foreach(template IN LISTS ARGN)
    get_filename_component(header ${template} NAME_WLE)
    file(STRINGS ${template} markers REGEX "^@[a-z_]+@$")
    foreach(marker IN LISTS markers)
      string(REGEX REPLACE "@" "" marker ${marker})
      if(NOT marker IN_LIST groups OR marker IN_LIST placed)
        message(FATAL_ERROR "${template}: @${marker}@ is no group of ${list}, or one placed before")
      endif()
      list(APPEND placed ${marker})
    endforeach()
    configure_file(${template} ${out_dir}/include/${header} @ONLY)
  endforeach()
  foreach(group IN LISTS groups)
    if(NOT group IN_LIST placed)
      message(FATAL_ERROR "${list}: no header template has the line @${group}@")
    endif()
  endforeach()

  file(CONFIGURE OUTPUT ${out_dir}/status_codes.h @ONLY CONTENT [[
/*
 * status_codes.h - every status code of the platform with its name and
 * text, written by the build from platform/status_codes.list: edit the
 * list, not this file.
 */
#ifndef STATUS_CODES_H
#define STATUS_CODES_H

#include <cstdint>

namespace status_codes {

struct entry {
    std::uint32_t code;
    const char *name;
    const char *text;
};

inline constexpr entry kAll[] = {
@table@};

} // namespace status_codes

#endif
]])
endfunction()
