# cmake -DROOTS_DIR=<folder> -DOUT=<file> -P join_roots.cmake
# Joins every *.crt of the folder, in name order, into one PEM bundle.
file(GLOB roots "${ROOTS_DIR}/*.crt")
list(SORT roots)
set(bundle "")
foreach(root IN LISTS roots)
  file(READ "${root}" pem)
  string(APPEND bundle "${pem}")
  if(NOT bundle MATCHES "\n$")
    string(APPEND bundle "\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${bundle}")
