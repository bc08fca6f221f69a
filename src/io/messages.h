// The messages of the tools, each declared once: its identity, its kind
// and its exact text. Code reports and decides by identity (MessageId);
// the text is only ever printed, so rewording a row changes no behaviour,
// and a translation replaces the texts row by row.
//
// Placeholders: the texts printed by the debug console of mips keep the
// printf conversions (%d) they are written with; every other text marks
// its values as {0}, {1}, ... in the order format_message takes them, so
// that a translation may put them where its sentence needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

enum class MessageKind : uint8_t {
  none,        // the row of MessageId::none
  phase,       // a phase of mips, reported as "* text"
  error,       // reported as "! text": the step it names has failed
  warning,     // reported in debug mode as "\tW text": why the step failed
  console,     // written by the debug console as it stands (printf conversions)
  text,        // a whole text of mips: the banner, the usage
  learner,     // an English warning of mipsx about text that assembles but is likely a mistake
  hint,        // an English note of mipsx: what to write instead
  note,        // an English note of mipsx: where, or what else
  diagnostic,  // an English error of mipsx
};

// ORDER MESSAGE: message_table has one row for each, in this order.
enum class MessageId : uint16_t {
  none,  // not a message of the table (a trace line, a text built elsewhere)

  // mips: the phases and what makes them fail.
  preparing,
  assembling,
  running,
  exiting,
  cannot_assemble,
  cannot_run,
  cannot_open_file,
  token_read_failed,
  instruction_failed,
  premature_end,
  token_syntax,
  token_too_long,

  // mips: the reasons, in debug mode.
  end_of_file_reached,
  expected_register,
  expected_constant,
  expected_constant_or_label,
  expected_constant_or_label_operand,
  expected_displacement,
  expected_displacement_register,
  expected_instruction,
  label_not_found,
  constant_too_large,
  displacement_too_large,
  code_not_aligned,
  program_too_large,
  load_not_implemented,
  displacement_register_misplaced,
  wrong_register_token,
  no_such_register,
  unknown_token,
  bad_hex_constant,
  unknown_opcode,
  out_of_memory,

  // mips: the debug console.
  console_prompt,
  console_unknown_command,
  console_help,
  console_instruction_line,
  console_hi_lo_line,
  console_interrupted,
  console_break,
  console_error,
  console_ask_address,
  console_address_outside_memory,
  console_no_such_register,
  console_ask_first_operand,
  console_first_operand_not_register,
  console_ask_second_operand,
  console_ask_relation,
  console_breakpoint_set_at,
  console_breakpoint_set,
  console_breakpoint_at,
  console_list_address,
  console_list_condition,
  console_ask_breakpoint_number,
  console_no_such_breakpoint,
  console_breakpoint_removed,

  // mips: whole texts.
  banner,
  usage,

  // mipsx: learner warnings (source map).
  register_spelling,
  label_after_end,
  branch_to_constant,
  not_an_instruction,
  align_already_aligned,
  text_after_end,
  label_like_mnemonic,
  label_defined_twice,
  tab_inside_word,
  comment_inside_word,

  // mipsx: the language server's hover on a register.
  hover_register_too_long,
  hover_no_such_register,
  hover_register_spelling,

  // mipsx: hints, what other assemblers write and this language writes otherwise.
  hint_hex_prefix,
  hint_hex_upper_case,
  hint_character_constant,
  hint_label_letters,
  hint_negative_displacement,
  hint_comma_between_values,
  hint_li,
  hint_la,
  hint_move,
  hint_nop,
  hint_syscall,
  hint_word,
  hint_asciiz,
  hint_data,
  hint_text,
  hint_globl,

  // mipsx: notes and errors of an assembly and of a run.
  scan_stopped_here,
  source_too_large,
  fault_at_fetch,
  fault_at_load,
  fault_at_store,
  fault_at_jump,
  fault_at_access,
  step_limit_reached,
  run_unknown_word,
  run_unknown_word_last,
  run_load_from_output_port,
  run_load_from_output_port_memory,
  run_store_to_input_port,
  run_store_to_input_port_over_exit,
  run_input_ended_at_line,
  run_input_ended_at_address,
  run_interrupted,
  run_interrupted_at_line,

  // mipsx: the debuggers' conditions and locations.
  condition_form,
  condition_starts_without_register,
  not_a_register,
  comparison_missing,
  value_missing,
  not_a_value,
  never_holds_register_itself,
  never_holds_zero_register,
  never_holds_below_zero,
  never_holds_above_largest,
  not_an_address_label_or_register,
  address_outside_memory,
  location_missing,
  not_an_address_or_label,
  no_such_line,
  no_code_from_line,
  no_such_label,

  count
};

struct MessageRow {
  MessageId id;
  MessageKind kind;
  const char* text;
};

// ORDER MESSAGE
inline constexpr MessageRow message_table[] = {
    {MessageId::none, MessageKind::none, ""},

    {MessageId::preparing, MessageKind::phase, "Preparazione"},
    {MessageId::assembling, MessageKind::phase, "Assemblaggio"},
    {MessageId::running, MessageKind::phase, "Esecuzione"},
    {MessageId::exiting, MessageKind::phase, "Uscita"},
    {MessageId::cannot_assemble, MessageKind::error, "Impossibile assemblare"},
    {MessageId::cannot_run, MessageKind::error, "Impossibile eseguire"},
    {MessageId::cannot_open_file, MessageKind::error, "Impossibile aprire il file"},
    {MessageId::token_read_failed, MessageKind::error, "Errore in lettura token"},
    {MessageId::instruction_failed, MessageKind::error, "Errore in assemblaggio istruzione"},
    {MessageId::premature_end, MessageKind::error, "Prematura fine del file"},
    {MessageId::token_syntax, MessageKind::error, "Errore di sintassi (token)"},
    {MessageId::token_too_long, MessageKind::error, "Token troppo lungo"},

    {MessageId::end_of_file_reached, MessageKind::warning, "Raggiunta fine file"},
    {MessageId::expected_register, MessageKind::warning, "Atteso registro ma non trovato"},
    {MessageId::expected_constant, MessageKind::warning, "Attesa costante ma non trovata"},
    {MessageId::expected_constant_or_label, MessageKind::warning, "Attesa costante o label ma non trovata"},
    {MessageId::expected_constant_or_label_operand, MessageKind::warning, "Attesa costante o label ma non trovate"},
    {MessageId::expected_displacement, MessageKind::warning, "Attesa costante o label spiazzamento ma non trovata"},
    {MessageId::expected_displacement_register, MessageKind::warning, "Atteso registro spiazzamento ma non trovato"},
    {MessageId::expected_instruction, MessageKind::warning, "Attesa istruzione ma non trovata"},
    {MessageId::label_not_found, MessageKind::warning, "Label non trovata"},
    {MessageId::constant_too_large, MessageKind::warning, "Costante troppo grande"},
    {MessageId::displacement_too_large, MessageKind::warning, "Costante spiazzamento troppo grande"},
    {MessageId::code_not_aligned, MessageKind::warning, "Codice non allineato al dword"},
    {MessageId::program_too_large, MessageKind::warning, "Programma troppo grande per entrare in memoria"},
    {MessageId::load_not_implemented, MessageKind::warning, ".load non implementata"},
    {MessageId::displacement_register_misplaced, MessageKind::warning,
     "Registro spiazzamento puo' esistere solo dopo costante spiazzamento o label"},
    {MessageId::wrong_register_token, MessageKind::warning, "Token di tipo register errato"},
    {MessageId::no_such_register, MessageKind::warning, "Registro inesistente"},
    {MessageId::unknown_token, MessageKind::warning, "Token non identificato"},
    {MessageId::bad_hex_constant, MessageKind::warning, "Errore in costante esadecimale!"},
    {MessageId::unknown_opcode, MessageKind::warning, "Opcode non riconosciuto"},
    {MessageId::out_of_memory, MessageKind::warning, "Accesso fuori memoria"},

    {MessageId::console_prompt, MessageKind::console, "\n[%d] 'ai' per guida> "},
    {MessageId::console_unknown_command, MessageKind::console, "\nNon riconosciuto o da implementare\n"},
    {MessageId::console_help, MessageKind::console,
     "Comandi disponibili:\n"
     " ex Esegui\n ba Imposta breakpoint su indirizzo\n bc Imposta breakpoint su condizione\n"
     " bm Imposta breakpoint su indirizzo e condizione\n lb Visualizza lista breakpoints\n"
     " dr Visualizza stato registri\n"
     " rb Rimuovi breakpoint\n es Esegui solo un'istruzione\n"
     " pc Reimposta a zero il program counter\n xx Esci\n"},
    {MessageId::console_instruction_line, MessageKind::console, "\tIstruzione[%s,%08x] Program counter[%d]\n"},
    {MessageId::console_hi_lo_line, MessageKind::console, "\tHi[%d] Lo[%d]\n"},
    {MessageId::console_interrupted, MessageKind::console, "\nEsecuzione interrotta\n"},
    {MessageId::console_break, MessageKind::console, "BREAK (%d)"},
    {MessageId::console_error, MessageKind::console, "\nErrore!\n"},
    {MessageId::console_ask_address, MessageKind::console, "Inserire indirizzo: "},
    {MessageId::console_address_outside_memory, MessageKind::console, "Breakpoint fuori memoria"},
    {MessageId::console_no_such_register, MessageKind::console, "\nRegistro inesistente\n"},
    {MessageId::console_ask_first_operand, MessageKind::console, "Inserire primo argomento (registro): "},
    {MessageId::console_first_operand_not_register, MessageKind::console,
     "\nIl primo argomento deve essere un registro!\n"},
    {MessageId::console_ask_second_operand, MessageKind::console, "Inserire secondo argomento (registro o costante): "},
    {MessageId::console_ask_relation, MessageKind::console, "Inserire condizione (=,!=,>,<,>=,<=): "},
    {MessageId::console_breakpoint_set_at, MessageKind::console, "\nBreakpoint impostato a %d"},
    {MessageId::console_breakpoint_set, MessageKind::console, "\nBreakpoint impostato"},
    {MessageId::console_breakpoint_at, MessageKind::console, "\nBreakpoint a %d\n"},
    {MessageId::console_list_address, MessageKind::console, "Breakpoint[%d]-> Indirizzo %d\n"},
    {MessageId::console_list_condition, MessageKind::console, "Breakpoint[%d]-> Condizione $%d"},
    {MessageId::console_ask_breakpoint_number, MessageKind::console, "Numero del breakpoint da rimuovere: "},
    {MessageId::console_no_such_breakpoint, MessageKind::console, "\nBreakpoint inesistente\n"},
    {MessageId::console_breakpoint_removed, MessageKind::console, "\nBreakpoint rimosso"},

    {MessageId::banner, MessageKind::text,
     "------=---=---=--=--=-=-=*==*=*@# [S]i.v.o. v1.0.3\n"
     "Assembler/emulatore/debugger di una CPU simil-mips\n"
     "Scritto dal gruppo di sviluppo di mips, per chi impara come funziona una CPU\n"
     "\n"},
    {MessageId::usage, MessageKind::text,
     "E' necessario specificare il nome del sorgente assembler da usare.\n"
     "esempio: mips test.mips\n"
     "\n"
     "E' possible specificare, dopo il nome del sorgente, il parametro -d\n"
     "che abilita la modalita' debug\n"
     "\n"
     "L'assembler e' semplificato al massimo: riconosce, oltre alle istruzioni\n"
     "e alle label, alcune parole chiave: .load, .byte, .int, .regs, .algn\n"
     "\n"
     "La macchina virtuale ha 64k di memoria condivisi per dati e codice\n"
     "ci sono delle semplici funzioni di i/o mappate su alcuni indirizzi di memoria:\n"
     " 0xfffb stampa su stdout l'intero inserito\n"
     " 0xfffc restituisce un'intero da stdin\n"
     " 0xfffd stampa su stdout il carattere inserito\n"
     " 0xfffe restituisce un carattere da stdin\n"
     " 0xffff esce dal programma\n"
     "\n"
     "L'asemblaggio del codice inizia alla locazione 0x0000\n"
     "\n"
     "Lista delle istruzioni supportate da questa versione:\n"},

    {MessageId::register_spelling, MessageKind::learner,
     "\"{0}\" reads as register {1}: only the digits right after '$' count"},
    {MessageId::label_after_end, MessageKind::learner,
     "label \"{0}\" is defined only after \"end\", where nothing is read"},
    {MessageId::branch_to_constant, MessageKind::learner,
     "a branch to the constant {0} goes to it plus 4, {1}: a label lands on the label"},
    {MessageId::not_an_instruction, MessageKind::learner, "\"{0}\" is no instruction or directive: it was skipped"},
    {MessageId::align_already_aligned, MessageKind::learner,
     ".algn at an address that is already a multiple of 4 still moves on 4 bytes"},
    {MessageId::text_after_end, MessageKind::learner, "text after \"end\" is not assembled"},
    {MessageId::label_like_mnemonic, MessageKind::learner,
     "label \"{0}\" is spelt like an instruction or directive: it can never be used as an operand"},
    {MessageId::label_defined_twice, MessageKind::learner,
     "label \"{0}\" is already defined on line {1}: this definition is ignored"},
    {MessageId::tab_inside_word, MessageKind::learner, "a tab does not separate words: \"{0}\" was read as one token"},
    {MessageId::comment_inside_word, MessageKind::learner,
     "a comment does not end a word: \"{0}\" was read as one token across it"},

    {MessageId::hover_register_too_long, MessageKind::note,
     "`{0}`: a register token has at most 3 characters (`{1}`)"},
    {MessageId::hover_no_such_register, MessageKind::note, "`{0}`: there is no such register: `$0` to `$31` (`{1}`)"},
    {MessageId::hover_register_spelling, MessageKind::note,
     "`{0}` reads as register {1}: only the digits right after '$' count"},

    {MessageId::hint_hex_prefix, MessageKind::hint,
     "hexadecimal is written with '&' and lower-case digits: {0} for {1}"},
    {MessageId::hint_hex_upper_case, MessageKind::hint, "hexadecimal digits are lower-case: {0} for {1}"},
    {MessageId::hint_character_constant, MessageKind::hint,
     "there are no character or string constants: bytes are written as numbers, as in .byte 104 .byte 105 for "
     "\"hi\""},
    {MessageId::hint_label_letters, MessageKind::hint, "labels are letters only, no digits or '_': for example {0}:"},
    {MessageId::hint_negative_displacement, MessageKind::hint,
     "a displacement is 0 to 65535 and never negative: move the base first, addi {0}, {0}, {1} then 0({0})"},
    {MessageId::hint_comma_between_values, MessageKind::hint,
     "values are separated by blanks, one for each directive: .int 10 .int 20, not .int 10, 20"},
    {MessageId::hint_li, MessageKind::hint,
     "there is no li: ori $1, $0, V loads V from 0 to 65535 (then lui $1, H sets the upper half and keeps the "
     "lower)"},
    {MessageId::hint_la, MessageKind::hint,
     "there is no la: a label is a constant, so ori $1, $0, label loads its address"},
    {MessageId::hint_move, MessageKind::hint, "there is no move: or $1, $2, $0 copies $2 into $1"},
    {MessageId::hint_nop, MessageKind::hint, "there is no nop: sll $0, $0, 0 does nothing"},
    {MessageId::hint_syscall, MessageKind::hint,
     "there is no syscall: the console is memory-mapped (sb $1, &fffd($0) prints a character, sw $1, &fffb($0) a "
     "number, lw $1, &fffc($0) reads one, lw $1, &ffff($0) ends the program)"},
    {MessageId::hint_word, MessageKind::hint, "there is no .word: .int K stores a 32-bit word, one value each"},
    {MessageId::hint_asciiz, MessageKind::hint,
     "there is no .asciiz: a text is written byte by byte, .byte 104 .byte 105 .byte 0"},
    {MessageId::hint_data, MessageKind::hint,
     "there are no sections: code and data share memory from address 0, so .data is not needed"},
    {MessageId::hint_text, MessageKind::hint,
     "there are no sections: code and data share memory from address 0, so .text is not needed"},
    {MessageId::hint_globl, MessageKind::hint,
     "there is no .globl: the program starts at address 0, the first statement"},

    {MessageId::scan_stopped_here, MessageKind::note, "the search for '{0}' stopped here"},
    {MessageId::source_too_large, MessageKind::diagnostic, "the file is {0}, more than a source may be"},
    {MessageId::fault_at_fetch, MessageKind::diagnostic,
     "{0}: no whole instruction word can be fetched at {1}"},
    {MessageId::fault_at_load, MessageKind::diagnostic, "{0}: load at address {1} by the instruction at {2}"},
    {MessageId::fault_at_store, MessageKind::diagnostic, "{0}: store at address {1} by the instruction at {2}"},
    {MessageId::fault_at_jump, MessageKind::diagnostic, "{0}: jump at address {1} by the instruction at {2}"},
    {MessageId::fault_at_access, MessageKind::diagnostic, "{0}: access at address {1} by the instruction at {2}"},
    {MessageId::step_limit_reached, MessageKind::diagnostic, "the program did not stop within {0} steps; pc is {1}"},
    {MessageId::run_unknown_word, MessageKind::learner,
     "{0}: the word &{1} at {2} is no instruction; it runs as add"},
    {MessageId::run_unknown_word_last, MessageKind::learner,
     "{0}: the word &{1} at {2} is no instruction; it runs as add (further such words are not told)"},
    {MessageId::run_load_from_output_port, MessageKind::learner,
     "load from &{0}, {1}, reads 0; input comes from &{2}"},
    {MessageId::run_load_from_output_port_memory, MessageKind::learner,
     "load from &{0}, {1}, reads memory (&{2}); input comes from &{3}"},
    {MessageId::run_store_to_input_port, MessageKind::learner,
     "store to &{0}, {1}, writes memory; output goes to &{2}"},
    {MessageId::run_store_to_input_port_over_exit, MessageKind::learner,
     "store to &{0}, {1}, writes memory; output goes to &{2}, and the exit port &ffff is left alone: the program "
     "goes on"},
    {MessageId::run_input_ended_at_line, MessageKind::note,
     "the program read past the end of its input at line {0} ({1} answers {2} from then on)"},
    {MessageId::run_input_ended_at_address, MessageKind::note,
     "the program read past the end of its input at {0} ({1} answers {2} from then on)"},
    {MessageId::run_interrupted, MessageKind::note, "interrupted after {0} steps at {1}"},
    {MessageId::run_interrupted_at_line, MessageKind::note, "interrupted after {0} steps at {1}, line {2}:"},

    {MessageId::condition_form, MessageKind::diagnostic,
     "{0} (a condition is '$R OP VALUE', as '$4 == 10'; OP one of == != < <= > >=)"},
    {MessageId::condition_starts_without_register, MessageKind::diagnostic, "the condition must start with a register"},
    {MessageId::not_a_register, MessageKind::diagnostic, "'{0}' is no register"},
    {MessageId::comparison_missing, MessageKind::diagnostic, "a comparison is missing after {0}"},
    {MessageId::value_missing, MessageKind::diagnostic, "a value is missing after '{0}'"},
    {MessageId::not_a_value, MessageKind::diagnostic, "'{0}' is neither a register, a decimal number, &hex nor 0xhex"},
    {MessageId::never_holds_register_itself, MessageKind::learner, "{0} never holds: a register equals itself"},
    {MessageId::never_holds_zero_register, MessageKind::learner, "{0} never holds: $0 reads 0"},
    {MessageId::never_holds_below_zero, MessageKind::learner,
     "{0} never holds: the comparison is unsigned, and no value is below 0"},
    {MessageId::never_holds_above_largest, MessageKind::learner,
     "{0} never holds: the comparison is unsigned, and no value is above &ffffffff"},
    {MessageId::not_an_address_label_or_register, MessageKind::diagnostic,
     "'{0}' is neither an address, a label nor a register"},
    {MessageId::address_outside_memory, MessageKind::diagnostic, "address {0} is outside memory"},
    {MessageId::location_missing, MessageKind::diagnostic, "a location is needed: LINE, LABEL or *ADDRESS"},
    {MessageId::not_an_address_or_label, MessageKind::diagnostic, "'{0}' is neither an address nor a label"},
    {MessageId::no_such_line, MessageKind::diagnostic, "no line {0}"},
    {MessageId::no_code_from_line, MessageKind::diagnostic, "no code on line {0} or after it"},
    {MessageId::no_such_label, MessageKind::diagnostic, "no label '{0}' in the program"},
};
static_assert(std::size(message_table) == static_cast<std::size_t>(MessageId::count), "one row for each MessageId");

constexpr bool message_rows_in_order() {
  for (std::size_t i = 0; i < std::size(message_table); ++i)
    if (static_cast<std::size_t>(message_table[i].id) != i) return false;
  return true;
}
static_assert(message_rows_in_order(), "message_table's rows follow MessageId");

constexpr const MessageRow& message(MessageId id) { return message_table[static_cast<std::size_t>(id)]; }
constexpr const char* message_text(MessageId id) { return message(id).text; }
constexpr MessageKind message_kind(MessageId id) { return message(id).kind; }

// The text of id with {0}, {1}, ... replaced by the values in order (a
// placeholder past the values stays as written; "{{" writes one '{').
std::string format_message(MessageId id, std::initializer_list<std::string_view> values);

// The same replacement in any text (one of a catalog, say).
std::string substitute(std::string_view text, std::initializer_list<std::string_view> values);
