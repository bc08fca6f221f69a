" Vim filetype plugin
" Language:	the mips dialect (.mips)
" Sets the comment string, the word characters of labels and registers,
" and the mipsx compiler, so that :make checks the file.

if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

let s:cpo_save = &cpo
set cpo&vim

setlocal commentstring=#\ %s
setlocal comments=:#
setlocal formatoptions-=t formatoptions+=croql
" '$' and '&' belong to registers and constants, '.' to directives.
setlocal iskeyword=@,48-57,$,&,.
" Tabs do not separate words in this dialect: indent with blanks.
setlocal expandtab

compiler mipsx

let b:undo_ftplugin = "setlocal commentstring< comments< formatoptions< iskeyword< expandtab< makeprg< errorformat<"

let &cpo = s:cpo_save
unlet s:cpo_save
