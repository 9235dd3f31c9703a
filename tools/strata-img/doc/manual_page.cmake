# Writes the manual page of strata-img from the tool's own help texts, so that the page says
# what --help says. Run at build time: cmake -DTOOL=path/to/strata-img -DOUT=strata-img.1 -P this.
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE top RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "strata-img --help failed: ${rc}")
endif()

# roff: backslashes as \e, and a line that starts with a point or an apostrophe protected.
function(roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "\n${text}")
  string(REGEX REPLACE "^\n" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The subcommand names of a help text: the lines of its Subcommands section.
function(subcommands text out)
  string(FIND "${text}" "Subcommands:" at)
  set(names "")
  if(at GREATER -1)
    string(SUBSTRING "${text}" ${at} -1 section)
    string(REGEX MATCHALL "\n  [a-z][a-z]+ " lines "${section}")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" name)
      list(APPEND names ${name})
    endforeach()
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

roff_text("${top}" top_roff)
set(page ".TH STRATA-IMG 1 \"\" \"strata-img\" \"User Commands\"
.SH NAME
strata-img \\- format, list, copy, check and repair the files of Strata cartridge dumps, memory-card images and floppy images
.SH SYNOPSIS
.B strata-img
[\\fB\\-q\\fR] \\fICOMMAND\\fR \\fIIMAGE\\fR [\\fIARGUMENTS\\fR...]
.br
.B strata-img help
[\\fICOMMAND\\fR [\\fISUBCOMMAND\\fR]]
.SH DESCRIPTION
.B strata-img
works on image files the way the mtools suite works on FAT images. The kind of an image is
recognised from its name, size and volume header; \\fB\\-\\-kind\\fR is needed only for a blank
image whose size fits several kinds. An image that holds data that is not a Strata volume is
never formatted without \\fB\\-\\-force\\fR, and a write onto a volume that check calls
inconsistent is refused unless \\fB\\-\\-force\\fR is given.
.PP
.nf
${top_roff}.fi
.SH COMMANDS
")
subcommands("${top}" commands)
foreach(command IN LISTS commands)
  if(command STREQUAL "help")
    continue()
  endif()
  execute_process(COMMAND ${TOOL} help ${command} OUTPUT_VARIABLE text)
  roff_text("${text}" text_roff)
  string(APPEND page ".SS ${command}\n.nf\n${text_roff}.fi\n")
  subcommands("${text}" subs)
  foreach(sub IN LISTS subs)
    execute_process(COMMAND ${TOOL} help ${command} ${sub} OUTPUT_VARIABLE subtext)
    roff_text("${subtext}" sub_roff)
    string(APPEND page ".SS ${command} ${sub}\n.nf\n${sub_roff}.fi\n")
  endforeach()
endforeach()
string(APPEND page ".SH FILES
.TP
.I IMAGE.before-repair
the image as it was before \\fBrepair\\fR opened it
.SH EXIT STATUS
0 on success, 1 when the operation failed, 2 on a usage error.
")
file(WRITE "${OUT}" "${page}")
