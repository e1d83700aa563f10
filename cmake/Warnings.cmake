# Warnings on, the same set for g++, clang and mingw-w64 g++.
add_compile_options(-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wformat=2)
if(ORVANE_WERROR)
  add_compile_options(-Werror)
endif()
