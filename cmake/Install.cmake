# cmake --install: versioned libraries, headers, kivbarcode, its man page, kivbarcode.pc and the
# CMake package (find_package(KivBARCODE) gives KivBARCODE::KivBARCODE and KivBARCODE::KivIMAGE).
# KivPDF's rules are in kivpdf/; the stripping is switched on in the top CMakeLists.txt.
include(CMakePackageConfigHelpers)

install(TARGETS KivIMAGE KivBARCODE EXPORT KivBARCODETargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/KivBARCODE.h ${CMAKE_SOURCE_DIR}/include/KivIMAGE.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kivbarcode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${CMAKE_SOURCE_DIR}/cli/kivbarcode.1.in ${CMAKE_BINARY_DIR}/kivbarcode.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kivbarcode.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KivBARCODE)
install(EXPORT KivBARCODETargets NAMESPACE KivBARCODE:: DESTINATION ${package_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KivBARCODEConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/KivBARCODEConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KivBARCODEConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KivBARCODEConfig.cmake ${CMAKE_BINARY_DIR}/KivBARCODEConfigVersion.cmake
        DESTINATION ${package_dir})

# The .pc file finds its prefix from where it lies, so an install under any --prefix or DESTDIR
# works without configuring again.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KIV_PC_TO_PREFIX /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" KIV_PC_TO_PREFIX "${KIV_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/kivbarcode.pc.in ${CMAKE_BINARY_DIR}/kivbarcode.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kivbarcode.pc DESTINATION ${pc_dir})

# Uninstrumented hosts (a C program, Python) cannot load sanitizer builds of the libraries, so
# these two tests run on regular builds only.
if(KIV_TESTS AND NOT KIV_SANITIZE)
  add_test(NAME Install_test COMMAND ${CMAKE_SOURCE_DIR}/cmake/Install_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Install_test PROPERTIES TIMEOUT 300)
endif()

if(KIV_TESTS AND NOT KIV_SANITIZE)
  add_test(NAME Python_test COMMAND ${CMAKE_SOURCE_DIR}/python/Python_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Python_test PROPERTIES TIMEOUT 600)
endif()
