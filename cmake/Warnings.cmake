# Warnings on, the same set for g++, clang and mingw-w64 g++.
add_compile_options(-Wall -Wextra -Wshadow -Wformat=2 $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
if(ORVANE_WERROR)
  add_compile_options(-Werror)
endif()
