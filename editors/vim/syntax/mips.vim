" Vim syntax file
" Language:	the mips dialect (.mips)
" A token ends at a blank, a line end, a comma, a parenthesis, a colon or
" '#'; mnemonics, directives and labels are case-sensitive.

if exists("b:current_syntax")
  finish
endif

let s:cpo_save = &cpo
set cpo&vim

syn case match
syn iskeyword @,48-57,$,&,.

syn match mipsComment "#.*$" contains=@Spell
syn match mipsLabelUse "\<\a\+\>"
syn match mipsLabel "\%(^\|[ \t,():]\)\@1<=\a\+:"me=e-1
syn match mipsDecimal "\%(^\|[ \t,():]\)\@1<=-\=\d\+\ze\%([ \t,():#]\|$\)"
syn match mipsHex "\%(^\|[ \t,():]\)\@1<=&\x\+\ze\%([ \t,():#]\|$\)"
syn match mipsBadConstant "\%(^\|[ \t,():]\)\@1<=&[^ \t,():#]*\ze\%([ \t,():#]\|$\)"
syn match mipsHex "\%(^\|[ \t,():]\)\@1<=&[0-9a-f]\{1,8}\ze\%([ \t,():#]\|$\)"
syn match mipsBadRegister "\%(^\|[ \t,():]\)\@1<=\$[^ \t,():#]*"
syn match mipsRegister "\%(^\|[ \t,():]\)\@1<=\$\%([12]\=\d\|3[01]\)\ze\%([ \t,():#]\|$\)"

syn keyword mipsInstruction add addu addi addiu and andi div divu mult multu nor or ori
syn keyword mipsInstruction sll sllv sra srav srl srlv sub subu xor xori lui slt sltu slti sltiu
syn keyword mipsInstruction lb lbu lh lhu lw sb sh sw mfhi mflo
syn keyword mipsBranch beq bgez bgezal bgtz blez bltzal bltz bne j jal jalr jr
syn keyword mipsDirective .byte .int .algn .regs end
syn keyword mipsBadDirective .load

hi def link mipsComment Comment
hi def link mipsLabel Label
hi def link mipsLabelUse Identifier
hi def link mipsInstruction Statement
hi def link mipsBranch Conditional
hi def link mipsDirective PreProc
hi def link mipsBadDirective Error
hi def link mipsRegister Identifier
hi def link mipsBadRegister Error
hi def link mipsDecimal Number
hi def link mipsHex Number
hi def link mipsBadConstant Error

let b:current_syntax = "mips"

let &cpo = s:cpo_save
unlet s:cpo_save
