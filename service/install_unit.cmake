# Run by `cmake --install`: writes the systemd unit with ExecStart naming the
# hearthd of this installation (the prefix is known only now).
#   HEARTH_UNIT_SOURCE  dist/hearthd.service
#   HEARTH_UNIT_OUTPUT  the unit to install
#   HEARTH_BINDIR       the binary folder, relative to the prefix or absolute
file(READ "${HEARTH_UNIT_SOURCE}" unit)
set(bindir "${HEARTH_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
set(shipped "ExecStart=/usr/local/bin/hearthd ")
string(FIND "${unit}" "${shipped}" at)
if(at LESS 0)
  message(WARNING "${HEARTH_UNIT_SOURCE}: no '${shipped}' line; installed as it is")
endif()
string(REPLACE "${shipped}" "ExecStart=${bindir}/hearthd " unit "${unit}")
file(WRITE "${HEARTH_UNIT_OUTPUT}" "${unit}")
