" Vim compiler file
" Compiler:	mipsx check, the learner's checker for the mips dialect
" Use:		:compiler mipsx, then :make checks the current file and fills
"		the quickfix list with its errors and warnings

if exists("current_compiler")
  finish
endif
let current_compiler = "mipsx"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

let s:cpo_save = &cpo
set cpo&vim

CompilerSet makeprg=mipsx\ check\ %

" mipsx check prints FILE:LINE:COLUMN: error: MESSAGE (or warning:), then
" the source line ("   12 | ...") and a caret under the column ("      | ^"),
" which are dropped first, so that no source text is taken for a message,
" then its notes, FILE:LINE:COLUMN: note: MESSAGE, as entries of type n.
" A problem with no place in the source is FILE: error: MESSAGE.
CompilerSet errorformat=
      \%-G\ %#%*\\d\ \|%.%#,
      \%f:%l:%c:\ %trror:\ %m,
      \%f:%l:%c:\ %tarning:\ %m,
      \%f:%l:%c:\ %tote:\ %m,
      \%f:\ %trror:\ %m,
      \%f:\ %tarning:\ %m,
      \%-G%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
