# The library's exports are written once, in src/frame/zvsutil.def: each name with its
# ordinal, in ordinal order. The build, the table that zvsctl and the tests compile in,
# and the scripts that check a package all read them through zvs_read_exports, so that
# none of them keeps a copy that could drift from what the linker exports.
get_filename_component(ZVS_EXPORT_DEF ${CMAKE_CURRENT_LIST_DIR}/../src/frame/zvsutil.def ABSOLUTE)

# zvs_read_exports(DEF NAMES ORDINALS) sets NAMES and ORDINALS to the export names of the
# module-definition file DEF and their ordinals, as two lists in the file's order; a name
# keeps its 32-bit decoration (Name@8) where the file gives one. A line
# that is neither a comment, LIBRARY, EXPORTS nor "Name @ordinal" stops the build rather
# than being passed over: the linker would read it, and the lists would then leave out
# what the DLL exports. So does a name or an ordinal given twice.
function(zvs_read_exports def names_var ordinals_var)
  file(STRINGS ${def} lines)
  set(names "")
  set(ordinals "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(;.*)?$" OR line MATCHES "^(LIBRARY|EXPORTS)([ \t]|$)")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*(@[0-9]+)?)[ \t]+@([0-9]+)[ \t]*$")
      message(FATAL_ERROR "${def}: not an export of the form \"Name @ordinal\": ${line}")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_3})
    # list(FIND), not IN_LIST: the scripts that include this run without the project's
    # policies.
    list(FIND names ${name} name_at)
    list(FIND ordinals ${ordinal} ordinal_at)
    if(NOT name_at EQUAL -1 OR NOT ordinal_at EQUAL -1)
      message(FATAL_ERROR "${def}: ${name} @${ordinal} repeats a name or an ordinal")
    endif()
    list(APPEND names ${name})
    list(APPEND ordinals ${ordinal})
  endforeach()
  set(${names_var} ${names} PARENT_SCOPE)
  set(${ordinals_var} ${ordinals} PARENT_SCOPE)
endfunction()
