" Sources of the mips dialect end in .mips.
autocmd BufNewFile,BufRead *.mips setfiletype mips
