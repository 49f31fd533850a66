# The C library's fortified functions, at the level the system asks for. A compiler may
# predefine _FORTIFY_SOURCE (Ubuntu's does, at 3), and CFLAGS or CXXFLAGS may set it (as
# dpkg-buildflags does): defining it again would be a redefinition, and a lower level than the
# system chose. So it is defined only where nothing else has, per language, since CFLAGS and
# CXXFLAGS are separate. The checks need the optimizer; a Debug build would only warn about them.
include(CheckSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -O2)
foreach(lang C CXX)
  check_source_compiles(${lang} [=[
#ifndef _FORTIFY_SOURCE
#error not fortified
#endif
int main(void) { return 0; }
]=] fortify_already_${lang})
  if(NOT fortify_already_${lang})
    add_compile_definitions($<$<AND:$<COMPILE_LANGUAGE:${lang}>,$<NOT:$<CONFIG:Debug>>>:_FORTIFY_SOURCE=2>)
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)
