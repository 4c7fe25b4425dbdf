# The argument checks every function of the SDK makes (vireo_add_plugin,
# vireo_add_app, vireo_add_installer, vireo_add_scenario_test,
# vireo_add_plugin_test), so that each refuses a bad call in the same words.
#
#   _vireo_check_arguments(<who> <prefix>
#                          [OPTIONS <keywords>...] [ONE_VALUE <keywords>...]
#                          [MULTI_VALUE <keywords>...]
#                          [REQUIRED <keywords>...] [REST <what they are>]
#                          [HINTS <regex> <text>...]
#                          WORDS <the call's arguments>...)
#     Called right after the function's own
#     cmake_parse_arguments(PARSE_ARGV <n> <prefix> ...) with the same
#     keywords; the function passes its arguments after WORDS (${ARGN}):
#     everything after the first WORDS is the call's, whatever it holds.
#     The keywords are listed in errors in the order given here. It stops
#     with a FATAL_ERROR that starts with <who>, names the argument and ends
#     with the function's known arguments, at the first of:
#       - an upper-case word that is no keyword but close to one, wherever
#         it stands: left over, or taken as a keyword's value (ICN in
#         WINDOW_SIZE 900 560 ICN icon.ico, DEFAULT_SCENARO after PLUGINS).
#         Close is one letter added, left out, changed, or two neighbours
#         swapped; two such slips for keywords of 8 characters or more. So
#         an upper-case value one slip from a keyword is refused too
#         (TITLE ICONS), a price paid for catching the slips;
#       - a word left over by the keywords, unless REST says what such
#         words are (the sources of vireo_add_plugin): then only a word in
#         capitals, which would be a keyword this function does not know.
#         A word matching a HINTS regex gets its text in the error;
#       - a ONE_VALUE keyword given without a value or with an empty one
#         (an empty MULTI_VALUE list is left to the function: it may come
#         from a variable that is empty on purpose);
#       - a REQUIRED keyword not given, or given an empty list.

include_guard(GLOBAL)

# The distance between <a> and <b> counted in slips of one letter (added,
# left out, changed) or of two neighbours swapped; <limit> + 1 when it is
# above <limit>, which spares the table for words of far other lengths.
function(_vireo_slip_distance out a b limit)
  string(LENGTH "${a}" a_length)
  string(LENGTH "${b}" b_length)
  if(a_length GREATER b_length)
    math(EXPR gap "${a_length} - ${b_length}")
  else()
    math(EXPR gap "${b_length} - ${a_length}")
  endif()
  math(EXPR too_far "${limit} + 1")
  if(gap GREATER limit OR a_length EQUAL 0 OR b_length EQUAL 0)
    set(${out} ${too_far} PARENT_SCOPE)
    return()
  endif()
  # Rows of the table: row i holds the distances between the first i
  # letters of <a> and each start of <b>; a swap looks two rows back.
  set(two_back "")
  set(previous "")
  foreach(j RANGE 0 ${b_length})
    list(APPEND previous ${j})
  endforeach()
  foreach(i RANGE 1 ${a_length})
    math(EXPR i_before "${i} - 1")
    string(SUBSTRING "${a}" ${i_before} 1 a_letter)
    set(current ${i})
    foreach(j RANGE 1 ${b_length})
      math(EXPR j_before "${j} - 1")
      string(SUBSTRING "${b}" ${j_before} 1 b_letter)
      list(GET previous ${j_before} best)
      if(NOT a_letter STREQUAL b_letter)
        math(EXPR best "${best} + 1")
      endif()
      list(GET previous ${j} left_out)
      list(GET current ${j_before} added)
      foreach(other ${left_out} ${added})
        if(other LESS best)
          math(EXPR best "${other} + 1")
        endif()
      endforeach()
      if(i GREATER 1 AND j GREATER 1)
        math(EXPR i_two "${i} - 2")
        math(EXPR j_two "${j} - 2")
        string(SUBSTRING "${a}" ${i_two} 1 a_last)
        string(SUBSTRING "${b}" ${j_two} 1 b_last)
        if(a_letter STREQUAL b_last AND a_last STREQUAL b_letter)
          list(GET two_back ${j_two} swapped)
          if(swapped LESS best)
            math(EXPR best "${swapped} + 1")
          endif()
        endif()
      endif()
      list(APPEND current ${best})
    endforeach()
    set(two_back "${previous}")
    set(previous "${current}")
  endforeach()
  list(GET previous ${b_length} distance)
  if(distance GREATER limit)
    set(distance ${too_far})
  endif()
  set(${out} ${distance} PARENT_SCOPE)
endfunction()

# The keyword of <keywords> that <word> most likely misspells, or "".
function(_vireo_misspelt_keyword out word keywords)
  set(found "")
  set(found_distance 3)
  string(LENGTH "${word}" word_length)
  if(word_length GREATER 2)
    foreach(keyword IN LISTS keywords)
      string(LENGTH "${keyword}" length)
      set(limit 1)
      if(length GREATER 7)
        set(limit 2)
      endif()
      _vireo_slip_distance(distance "${word}" "${keyword}" ${limit})
      if(distance LESS_EQUAL limit AND distance LESS found_distance)
        set(found "${keyword}")
        set(found_distance ${distance})
      endif()
    endforeach()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(_vireo_check_arguments who prefix)
  # The checker's own arguments, up to WORDS; the call's after it.
  list(FIND ARGN WORDS words_at)
  if(words_at EQUAL -1)
    message(FATAL_ERROR "_vireo_check_arguments(${who}): WORDS is missing")
  endif()
  set(words "")
  math(EXPR first_word "${words_at} + 1")
  list(LENGTH ARGN count)
  if(first_word LESS count)
    list(SUBLIST ARGN ${first_word} -1 words)
  endif()
  list(SUBLIST ARGN 0 ${words_at} settings)
  set(keywords "")
  set(one_valued "")
  set(required "")
  set(rest "")
  set(hints "")
  set(section "")
  foreach(setting IN LISTS settings)
    if(setting MATCHES "^(OPTIONS|ONE_VALUE|MULTI_VALUE|REQUIRED|REST|HINTS)$")
      set(section "${setting}")
    elseif(section STREQUAL "OPTIONS")
      list(APPEND keywords "${setting}")
    elseif(section STREQUAL "ONE_VALUE")
      list(APPEND keywords "${setting}")
      list(APPEND one_valued "${setting}")
    elseif(section STREQUAL "MULTI_VALUE")
      list(APPEND keywords "${setting}")
    elseif(section STREQUAL "REQUIRED")
      list(APPEND required "${setting}")
    elseif(section STREQUAL "REST")
      set(rest "${setting}")
    elseif(section STREQUAL "HINTS")
      list(APPEND hints "${setting}")
    endif()
  endforeach()
  list(JOIN keywords ", " known)
  set(known "known arguments: ${known}")
  if(NOT rest STREQUAL "")
    string(APPEND known ", then ${rest}")
  endif()

  # A slip anywhere in the call, first: taken as a keyword's value it would
  # otherwise be blamed on that keyword.
  foreach(word IN LISTS words)
    if(word MATCHES "^[A-Z][A-Z0-9_]*$" AND NOT word IN_LIST keywords)
      _vireo_misspelt_keyword(keyword "${word}" "${keywords}")
      if(NOT keyword STREQUAL "")
        message(FATAL_ERROR "${who}: unknown argument ${word}, most likely a "
                            "misspelt ${keyword} (${known})")
      endif()
    endif()
  endforeach()

  foreach(word IN LISTS ${prefix}_UNPARSED_ARGUMENTS)
    if(rest STREQUAL "" OR word MATCHES "^[A-Z][A-Z0-9_]*$")
      set(hint "")
      list(LENGTH hints hint_words)
      set(index 0)
      while(index LESS hint_words)
        math(EXPR text_at "${index} + 1")
        list(GET hints ${index} pattern)
        list(GET hints ${text_at} text)
        if(word MATCHES "${pattern}")
          set(hint "${text}; ")
          break()
        endif()
        math(EXPR index "${index} + 2")
      endwhile()
      message(FATAL_ERROR
        "${who}: unknown argument ${word} (${hint}${known})")
    endif()
  endforeach()

  # A keyword given "" is left undefined by some CMake versions and set
  # empty by others; either way it has no value.
  foreach(keyword IN LISTS one_valued)
    if(keyword IN_LIST words AND "${${prefix}_${keyword}}" STREQUAL "")
      message(FATAL_ERROR "${who}: ${keyword} has no value (${known})")
    endif()
  endforeach()
  foreach(keyword IN LISTS required)
    if("${${prefix}_${keyword}}" STREQUAL "")
      message(FATAL_ERROR "${who}: ${keyword} is missing (${known})")
    endif()
  endforeach()
endfunction()
