# Install step: SHA256SUMS beside the documents (ORVANE_DOC_DIR), one line per program and
# library in bin/ and lib/ (import and static libraries, debug information, CMake files and the
# Python binding left out), in the format of sha256sum, with paths from the installed folder's
# top.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB_RECURSE binaries RELATIVE ${root} ${root}/bin/* ${root}/lib/*)
list(FILTER binaries EXCLUDE REGEX "\\.(debug|cmake|a|lib|py)$")
list(SORT binaries)
set(sums "")
foreach(binary IN LISTS binaries)
  file(SHA256 ${root}/${binary} sum)
  string(APPEND sums "${sum}  ${binary}\n")
endforeach()
file(WRITE ${root}/${ORVANE_DOC_DIR}/SHA256SUMS "${sums}")
message(STATUS "Checksums: ${root}/${ORVANE_DOC_DIR}/SHA256SUMS")
