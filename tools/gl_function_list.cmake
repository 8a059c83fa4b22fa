# The GL functions the program's sources call, for the Direct3D layer's checks
# (platform/d3d9_gl_lock.h), which make sure each of them is called under the
# layer's GL lock.
#
# Included, it defines gl_caller_sources(). Run as a script,
#   cmake -DSOURCE_DIR=<tree> -DBINARY_DIR=<build tree> -DOUTPUT=<file> -P gl_function_list.cmake
# it writes one D3D9_GL_FUNCTION(name) line per function to OUTPUT, and
# rewrites the file only when the list changed, so that a source edited
# without a new GL call rebuilds nothing.

# Every source file of every top-level folder of `root` and of its subfolders,
# build trees aside (a folder whose name starts with "build" or ".", or that
# holds `binary`): wherever GL is called, from the layer, a benchmark's peer
# or a test, the checks must know the function.
function(gl_caller_sources root binary out)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${root} ${ARGN} ${root}/*)
  set(sources "")
  foreach(entry IN LISTS entries)
    string(FIND "${binary}/" "${root}/${entry}/" holds_binary)
    if(NOT IS_DIRECTORY ${root}/${entry} OR entry MATCHES "^(\\.|build)" OR holds_binary EQUAL 0)
      continue()
    endif()
    file(GLOB_RECURSE found ${ARGN} ${root}/${entry}/*.cpp ${root}/${entry}/*.h ${root}/${entry}/*.c)
    list(APPEND sources ${found})
  endforeach()
  list(SORT sources)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

gl_caller_sources(${SOURCE_DIR} ${BINARY_DIR} sources)
# libepoxy finds a function's entry point at its first call, and asks the
# driver on the way: the current context's version (glGetString) and its
# extensions (glGetIntegerv, glGetStringi). Those calls go through libepoxy's
# own pointers, so the checks see them where a build without the checks makes
# them.
set(functions glGetIntegerv glGetString glGetStringi)
foreach(src IN LISTS sources)
  file(READ ${src} text)
  string(REGEX MATCHALL "[^A-Za-z0-9_]gl[A-Z][A-Za-z0-9]*[ \t]*\\(" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX MATCH "gl[A-Z][A-Za-z0-9]*" name "${call}")
    list(APPEND functions ${name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES functions)
list(SORT functions)
list(TRANSFORM functions PREPEND "D3D9_GL_FUNCTION(")
list(TRANSFORM functions APPEND ")")
list(JOIN functions "\n" lines)
set(lines "${lines}\n")
set(before "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} before)
endif()
if(NOT before STREQUAL lines)
  file(WRITE ${OUTPUT} "${lines}")
endif()
