# The provider's sources and include folders, shared by the provider's own
# build and by the tests, fuzz targets and benchmarks that compile them in.
# Each kind of algorithm has a folder of its own under src/; headers are
# included by their bare names.
set(KRYJEM_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/src)
set(KRYJEM_FOLDERS digest random coding secretkey cipher publickey pq jemkryapi)
set(KRYJEM_INCLUDE_DIRS ${KRYJEM_SOURCE_DIR})
set(KRYJEM_SOURCE_GLOBS ${KRYJEM_SOURCE_DIR}/*.cpp)
foreach(folder IN LISTS KRYJEM_FOLDERS)
  list(APPEND KRYJEM_INCLUDE_DIRS ${KRYJEM_SOURCE_DIR}/${folder})
  list(APPEND KRYJEM_SOURCE_GLOBS ${KRYJEM_SOURCE_DIR}/${folder}/*.cpp)
endforeach()
file(GLOB KRYJEM_SOURCES CONFIGURE_DEPENDS ${KRYJEM_SOURCE_GLOBS})
