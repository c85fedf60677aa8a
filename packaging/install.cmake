# What `cmake --install` puts where (GNUInstallDirs), and the Debian package made by cpack.
#
#   bin/                               kx kxfind kxcat kxhelp kxplay kxkeys
#   share/kx/                          the sample catalog and KX.HLP
#   share/man/man1/, man5/             the manual pages, gzip-compressed
#   share/bash-completion/completions/ kxfind, kxcat
#   share/doc/kx/                      README.md, doc/*.md, copyright, changelog.gz

set(kx_tools kx kxfind kxcat kxhelp kxplay kxkeys)
install(TARGETS ${kx_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The programs and their data alone, without the tests and benchmarks: what `bash setup.sh
# run` builds.
add_custom_target(kx_programs DEPENDS ${kx_tools} sample_catalog help_file)

set(kx_data)
foreach(kind AC DC)
  foreach(ext DAT MEM K01)
    list(APPEND kx_data ${KX_BIN_DIR}/${kind}.${ext})
  endforeach()
endforeach()
install(FILES ${kx_data} ${KX_BIN_DIR}/KX.HLP DESTINATION ${CMAKE_INSTALL_DATADIR}/kx)

# Manual pages and the changelog, compressed as Debian wants them (gzip -9n: no name, no
# time stamp, so the same page gives the same bytes).
set(kx_gz_dir ${CMAKE_BINARY_DIR}/packaging)
set(kx_gz_files)
function(kx_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kx_gz_dir}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
file(GLOB kx_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/man/*.[1-9])
foreach(page ${kx_man_pages})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${name})
  kx_gzip(${page} ${kx_gz_dir}/${name}.gz)
  list(APPEND kx_gz_files ${kx_gz_dir}/${name}.gz)
  install(FILES ${kx_gz_dir}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
kx_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${kx_gz_dir}/changelog.gz)
list(APPEND kx_gz_files ${kx_gz_dir}/changelog.gz)
add_custom_target(compressed_docs ALL DEPENDS ${kx_gz_files})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/completion/kxfind ${CMAKE_SOURCE_DIR}/packaging/completion/kxcat
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

file(GLOB kx_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright ${kx_gz_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${kx_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)

# The Debian package: bash setup.sh package (a release build installed under /usr).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
set(CPACK_PACKAGE_FILE_NAME kx_${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(KX_MAINTAINER "kx maintainers <maintainers@users.noreply.c-seed-c7cacbf1.example>"
  CACHE STRING "The package's maintainer")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completion files work only where bash-completion loads them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "power-supply catalog selector for the text terminal")
set(CPACK_PACKAGE_DESCRIPTION
  "kx leads its user through a short series of questions - AC or DC input,\n"
  "optionally a known model number, technology or input voltage, the number of\n"
  "outputs and the voltage of each - and lists the catalog models that carry\n"
  "every requested output, with a detail view per model. It runs on an 80 x 25\n"
  "text screen in any terminal.\n"
  "\n"
  "The package holds the selector with a sample catalog, the headless runner\n"
  "kxplay, the command-line search kxfind, the catalog tool kxcat, the help\n"
  "compiler kxhelp and the key tester kxkeys.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
include(CPack)
