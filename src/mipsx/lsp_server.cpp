#include "mipsx/lsp_server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <utility>

#include "io/messages.h"
#include "isa/console_ports.h"
#include "isa/instruction_effects.h"
#include "isa/instruction_table.h"
#include "mipsx/commands.h"
#include "mipsx/message_frames.h"
#include "session/assembly.h"

namespace mipsx {

namespace {

using json = nlohmann::json;

// JSON-RPC and the protocol's own error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int SERVER_NOT_INITIALIZED = -32002;
constexpr int REQUEST_FAILED = -32803;

// LSP's enumerations, as far as they are used here.
constexpr int SEVERITY_ERROR = 1;
constexpr int SEVERITY_WARNING = 2;
constexpr int SYMBOL_FUNCTION = 12;
constexpr int SYMBOL_VARIABLE = 13;
constexpr int COMPLETION_KEYWORD = 14;
constexpr int COMPLETION_VARIABLE = 6;
constexpr int COMPLETION_REFERENCE = 18;
constexpr int SNIPPET = 2;
constexpr int SYNC_INCREMENTAL = 2;
constexpr int MESSAGE_ERROR = 1;

using session::hex4;

std::string hex_code(int32_t value) { return "0x" + session::hex(static_cast<uint32_t>(value), 2); }

std::string binary(uint32_t value) {
  std::string digits;
  // The body runs once even for 0, which gives "0b0". The lowest bit comes out first, so digits go
  // in at the front: 6 yields 0, 1, 1 and reads "0b110".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 1)));
    value >>= 1;
  } while (value != 0);
  return "0b" + digits;
}

bool all_digits(const std::string& text, std::size_t from) {
  if (from >= text.size()) return false;
  for (std::size_t i = from; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// A label name the assembler accepts and can read back as an operand.
bool usable_label_name(const std::string& name) {
  // Digits are refused too: "loop" passes, "loop2" does not. Both finders below return a negative
  // number for no match, so a hit on row 0 still counts as taken.
  if (name.empty() || name.size() > 9) return false;
  for (char c : name)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return find_mnemonic(name.c_str()) < 0 && find_directive(name.c_str()) < 0;
}

// The quirks of this CPU that bear on one instruction, from its columns.
std::vector<std::string> quirks(const OpcodeEntry& e) {
  // Apart from one look at the third letter of a load, the tests read the table's columns rather
  // than names, so a new row gets its notes without a change here. Several can apply to one
  // instruction, and they are listed in the order of the tests.
  std::vector<std::string> found;
  if (e.operands == OG_THREE_REGISTERS)
    found.push_back("the second operand goes into rt and the third into rs: `add $1, $2, $3` is `00620820`");
  if (e.operands == OG_VARIABLE_SHIFT)
    found.push_back("the shift amount is the second operand (rs), the value shifted the third (rt)");
  if (e.operation == Operation::less || e.operation == Operation::divide)
    found.push_back("every comparison is unsigned: -1 is the largest number");
  if (e.kind == Kind::branch) {
    if (e.condition == Condition::nonzero)
      found.push_back("compared unsigned, so every s but 0 is greater than 0: negative numbers branch too");
    if (e.condition == Condition::zero)
      found.push_back("compared unsigned, so only 0 is at most 0: negative numbers do not branch");
    if (e.condition == Condition::always) found.push_back("branches whatever s holds: s is not looked at");
    if (e.condition == Condition::never) found.push_back("never branches, whatever s holds");
  }
  if (e.operation == Operation::both_zero) found.push_back("gives 0 or 1, never the bitwise complement");
  if (e.operation == Operation::shift_right) found.push_back("right shifts always shift in zeros");
  if (e.operation == Operation::load_upper) found.push_back("the lower half of t is kept, not cleared");
  // The third letter is the 'u' of a name such as lbu; extend says what the load really does, and
  // the note appears when the two disagree.
  if (e.kind == Kind::load && e.extend == Extend::sign && e.mnemonic[2] == 'u')
    found.push_back("sign-extends although its name says unsigned");
  if (e.operands == OG_UNSIGNED_IMMEDIATE && e.extend == Extend::sign)
    found.push_back("the immediate is written 0 to 65535 but sign-extended");
  if (e.operation == Operation::from_lo) found.push_back("function code 0x11, not the 0x12 of MIPS");
  if (e.operation == Operation::add || e.operation == Operation::subtract)
    found.push_back("arithmetic wraps around: no overflow trap");
  if (e.kind == Kind::branch && e.condition != Condition::never)
    found.push_back("to a label it lands on the label; to a constant K it lands on K + 4");
  if (e.link == Link::always) found.push_back("$31 is set even when the jump faults");
  if (e.link == Link::if_taken && e.condition == Condition::never)
    found.push_back("$31 is left as it is: it links only when it branches");
  if (e.link == Link::if_inside) found.push_back("$31 is set only when the target lies inside memory");
  if (e.kind == Kind::branch || e.kind == Kind::jump || e.kind == Kind::jump_register) found.push_back("no delay slot");
  return found;
}

std::string mnemonic_hover(int row) {
  const OpcodeEntry& e = instruction(row);
  std::string text =
      std::string("**") + e.mnemonic + " " + operand_shape(e.operands) + "** — " + instruction_effect(row);
  text += "\n\n";
  text += std::string(1, static_cast<char>(std::toupper(e.format))) + " format, opcode " + hex_code(e.opcode);
  if (e.selector == BY_FUNCT) text += ", funct " + hex_code(e.subcode);
  if (e.selector == BY_RT) text += ", rt " + hex_code(e.subcode);
  text += "; fields " + std::string(operand_fields(e.operands));
  const std::vector<std::string> list = quirks(e);
  if (!list.empty()) text += "\n";
  for (const std::string& quirk : list) text += "\n- " + quirk;
  return text;
}

std::string directive_hover(int kind) {
  // kind indexes directive_effects and directive_table alike, so the two must keep the same order.
  // An empty operand string leaves the keyword without a trailing blank.
  const DirectiveEffect& d = directive_effects[static_cast<std::size_t>(kind)];
  std::string shape = directive_table[static_cast<std::size_t>(kind)].keyword;
  if (*d.operand != '\0') shape += std::string(" ") + d.operand;
  return "**" + shape + "** — " + d.effect;
}

std::string register_hover(const std::string& word) {
  std::size_t digits = 1;
  while (digits < word.size() && std::isdigit(static_cast<unsigned char>(word[digits]))) ++digits;
  uint32_t number = 0;
  for (std::size_t i = 1; i < digits && i < 4; ++i) number = number * 10 + static_cast<uint32_t>(word[i] - '0');
  if (word.size() > 3)
    return format_message(MessageId::hover_register_too_long, {word, message_text(MessageId::wrong_register_token)});
  if (number > 31)
    return format_message(MessageId::hover_no_such_register, {word, message_text(MessageId::no_such_register)});
  std::string text = "**register " + std::to_string(number) + "**";
  if (digits != word.size() || digits == 1)
    text += " — " + format_message(MessageId::hover_register_spelling, {word, std::to_string(number)});
  if (number == 0) text += "\n\nset to 0 before every instruction, so it reads as 0 (a write shows until the next)";
  if (number == 31) text += "\n\nthe return address of `jal`, `jalr` and `bgezal`";
  return text;
}

// A constant as the assembler reads it (&hex or decimal), or nothing.
std::optional<uint32_t> constant_value(const std::string& word) {
  // Nine characters leave '&' with eight hex digits, exactly 32 bits, or nine decimal digits, at
  // most 999999999, so neither loop overflows. The word must not be empty, since its first
  // character is read next; word_at() never returns an empty one.
  if (word.size() > 9) return std::nullopt;
  if (word[0] == '&') {
    uint32_t value = 0;
    if (word.size() == 1) return std::nullopt;
    for (std::size_t i = 1; i < word.size(); ++i) {
      const char c = word[i];
      if (c >= '0' && c <= '9')
        value = value << 4 | static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value = value << 4 | static_cast<uint32_t>(c - 'a' + 10);
      else
        return std::nullopt;
    }
    return value;
  }
  const bool negative = word[0] == '-';
  if (!negative && !std::isdigit(static_cast<unsigned char>(word[0]))) return std::nullopt;
  if (word.size() > 1 && !all_digits(word, 1)) return std::nullopt;
  uint32_t value = 0;
  for (std::size_t i = negative ? 1 : 0; i < word.size(); ++i)
    value = value * 10 + static_cast<uint32_t>(word[i] - '0');
  // Negation is done unsigned, where wrapping is defined: "-1" becomes 0xffffffff.
  return negative ? 0u - value : value;
}

std::string constant_hover(const std::string& word, uint32_t value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(value));
  std::string text = "**" + word + "** = " + std::to_string(value) + " = " + hex + " = " + binary(value);
  if (static_cast<int32_t>(value) < 0)
    text += " (" + std::to_string(static_cast<int32_t>(value)) + " as a signed word)";
  if (const ConsolePort* port = console_port_at(value))
    text += "\n\nas an address, **" + std::string(port->name) + "**: " + port->effect;
  return text;
}

// A snippet of the operand shape: "t, k(b)" becomes "${1:t}, ${2:k}(${3:b})".
std::string snippet(const char* mnemonic, const char* shape) {
  std::string text = mnemonic;
  if (*shape != '\0') text += ' ';
  // Stops are numbered from 1 because $0 in a snippet marks where the cursor ends up. Each letter
  // of the shape is a stop of its own; commas, blanks and parentheses are copied.
  int n = 0;
  for (const char* p = shape; *p; ++p) {
    if (std::isalpha(static_cast<unsigned char>(*p)))
      text += "${" + std::to_string(++n) + ":" + *p + "}";
    else
      text += *p;
  }
  return text;
}

// Both ranges include their last line: 3 to 5 and 5 to 9 overlap, 3 to 4 and 5 to 9 do not.
bool overlaps_lines(uint32_t first, uint32_t last, uint32_t from, uint32_t to) { return first <= to && from <= last; }

}  // namespace

LspServer::LspServer(std::function<void(const std::string&)> send) : send_(std::move(send)) {}

// By default dump() throws on bytes that are not UTF-8; with replace it writes U+FFFD in their
// place, and the message still goes out. Indent -1 puts the JSON on one line, and framing is left
// to send_.
void LspServer::send(const json& message) { send_(message.dump(-1, ' ', false, json::error_handler_t::replace)); }

void LspServer::respond(const json& id, json result) {
  send(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void LspServer::respond_error(const json& id, int code, const std::string& message) {
  send(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void LspServer::bad_frame(const std::string& why) { respond_error(nullptr, PARSE_ERROR, why); }

void LspServer::handle(const std::string& body) {
  json message;
  try {
    message = json::parse(body);
  } catch (const json::exception& e) {
    respond_error(nullptr, PARSE_ERROR, std::string("the message is not JSON: ") + e.what());
    return;
  }
  dispatch(message);
}

void LspServer::take(const json& message) { dispatch(message); }

// Works from the outside in: the object, its id, the version, the method, the params, then the
// session's state. The order decides which error a message with several faults gets, and the id
// comes early so that later errors can name it.
void LspServer::dispatch(const json& message) {
  if (!message.is_object()) {
    respond_error(nullptr, INVALID_REQUEST, "a message is a JSON object");
    return;
  }
  const auto id_field = message.find("id");
  const bool has_id = id_field != message.end();
  if (has_id && !id_field->is_number_integer() && !id_field->is_string()) {
    respond_error(nullptr, INVALID_REQUEST, "the id is a number or a string");
    return;
  }
  const json id = has_id ? *id_field : json(nullptr);
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    respond_error(id, INVALID_REQUEST, "the message lacks \"jsonrpc\": \"2.0\"");
    return;
  }
  const auto method_field = message.find("method");
  if (method_field == message.end()) {
    // A response to a request of ours (the server sends none that wait).
    if (has_id && (message.contains("result") || message.contains("error"))) return;
    respond_error(id, INVALID_REQUEST, "the message has no method");
    return;
  }
  if (!method_field->is_string()) {
    respond_error(id, INVALID_REQUEST, "the method is a string");
    return;
  }
  const std::string method = *method_field;
  const json params = message.value("params", json::object());
  if (!params.is_object() && !params.is_array()) {
    if (has_id) respond_error(id, INVALID_PARAMS, "params is an object or an array");
    return;
  }

  // Notifications leave before the state tests below, because "exit" has to work in any state;
  // notification() makes its own test for the rest.
  if (!has_id) {
    try {
      notification(method, params);
    } catch (const json::exception&) {
      // A notification gets no answer, not even for wrong params.
    }
    return;
  }
  if (!initialized_ && method != "initialize") {
    respond_error(id, SERVER_NOT_INITIALIZED,
                  "the server is not initialized: \"" + method + "\" before \"initialize\"");
    return;
  }
  if (shut_down_) {
    respond_error(id, INVALID_REQUEST, "the server is shut down: only \"exit\" is expected");
    return;
  }
  // A second "initialize" is turned down, since documents already open keep the column unit they
  // were built with.
  if (method == "initialize" && initialized_) {
    respond_error(id, INVALID_REQUEST, "\"initialize\" was already received");
    return;
  }
  // at() and the conversions throw a json::exception for a missing or mistyped field, and the
  // catch below turns it into INVALID_PARAMS. A null from a handler, as for a document that is not
  // open, is an ordinary result and not an error.
  try {
    json result;
    if (method == "initialize") {
      result = initialize(params);
    } else if (method == "shutdown") {
      shut_down_ = true;
      result = nullptr;
    } else if (method == "textDocument/hover") {
      result = hover(params);
    } else if (method == "textDocument/definition") {
      result = definition(params);
    } else if (method == "textDocument/references") {
      result = references(params);
    } else if (method == "textDocument/prepareRename") {
      result = prepare_rename(params);
    } else if (method == "textDocument/rename") {
      std::string why;
      result = rename(params, why);
      // why tells a refusal from a null result: it stays empty when the document is not open, and
      // the reply is then null.
      if (!why.empty()) {
        respond_error(id, REQUEST_FAILED, why);
        return;
      }
    } else if (method == "textDocument/documentSymbol") {
      result = document_symbols(params);
    } else if (method == "textDocument/completion") {
      result = completion(params);
    } else if (method == "textDocument/codeAction") {
      result = code_actions(params);
    } else {
      respond_error(id, METHOD_NOT_FOUND, "unknown method \"" + method + "\"");
      return;
    }
    respond(id, std::move(result));
  } catch (const json::exception& e) {
    respond_error(id, INVALID_PARAMS, std::string("wrong params for \"") + method + "\": " + e.what());
  }
}

void LspServer::notification(const std::string& method, const json& params) {
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_ || shut_down_) return;  // dropped, as the protocol says
  if (method == "textDocument/didOpen") {
    const json& item = params.at("textDocument");
    const std::string uri = item.at("uri");
    std::string name = uri.rfind("file://", 0) == 0 ? uri.substr(7) : uri;
    documents_[uri] = std::make_unique<Document>(std::move(name), item.at("text").get<std::string>(), utf8_columns_);
    unpublished_.insert(uri);
  } else if (method == "textDocument/didChange") {
    const std::string uri = params.at("textDocument").at("uri");
    const auto found = documents_.find(uri);
    if (found == documents_.end()) return;
    change_document(uri, *found->second, params);
  } else if (method == "textDocument/didClose") {
    const std::string uri = params.at("textDocument").at("uri");
    documents_.erase(uri);
    unpublished_.erase(uri);
    send(json{{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
  }
  // Anything else ("initialized", "$/cancelRequest", didSave, ...) needs
  // nothing: requests are answered in order, before the next is read.
}

void LspServer::change_document(const std::string& uri, Document& doc, const json& params) {
  // Read whole before any is applied, so that a malformed one leaves the
  // text as it was, as a range outside it does.
  std::vector<Document::Change> changes;
  std::string why;
  try {
    for (const json& change : params.at("contentChanges")) {
      Document::Change c;
      c.text = change.at("text").get<std::string>();
      if (change.contains("range")) {
        const json& r = change.at("range");
        c.range = std::pair{LspPosition{r.at("start").at("line"), r.at("start").at("character")},
                            LspPosition{r.at("end").at("line"), r.at("end").at("character")}};
      }
      changes.push_back(std::move(c));
    }
  } catch (const json::exception& e) {
    why = "change " + std::to_string(changes.size() + 1) + " is malformed (" + e.what() + ")";
  }
  if (why.empty() && doc.apply(changes, &why)) {
    unpublished_.insert(uri);
    return;
  }
  // The editor's text and the server's differ from now on: say so, where
  // the learner sees it.
  const json version = params.at("textDocument").value("version", json(nullptr));
  send(json{{"jsonrpc", "2.0"},
            {"method", "window/showMessage"},
            {"params",
             {{"type", MESSAGE_ERROR},
              {"message", "mipsx: an edit of " + uri + (version.is_number() ? " (version " + version.dump() + ")" : "") +
                              " was not applied: " + why +
                              ". The server keeps the text as it was before the edit; close and reopen the file to "
                              "check it again."}}}});
}

void LspServer::publish_changed() {
  for (const std::string& uri : unpublished_) publish(uri);
  unpublished_.clear();
}

json LspServer::initialize(const json& params) {
  // UTF-8 columns are used if the client lists them anywhere, otherwise UTF-16, the protocol's
  // default. The choice must come before the first document, because a Document takes its unit
  // when it is built.
  const json encodings = params.value("/capabilities/general/positionEncodings"_json_pointer, json::array());
  for (const json& e : encodings)
    if (e == "utf-8") utf8_columns_ = true;
  initialized_ = true;
  // '$' opens a register and '.' a directive; neither is a letter that would start completion by
  // itself.
  json trigger = json::array({"$", "."});
  return json{{"capabilities",
               {{"positionEncoding", utf8_columns_ ? "utf-8" : "utf-16"},
                {"textDocumentSync", {{"openClose", true}, {"change", SYNC_INCREMENTAL}}},
                {"hoverProvider", true},
                {"definitionProvider", true},
                {"referencesProvider", true},
                {"renameProvider", {{"prepareProvider", true}}},
                {"documentSymbolProvider", true},
                {"completionProvider", {{"triggerCharacters", trigger}}},
                {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}}}},
              {"serverInfo", {{"name", "mipsx"}, {"version", MIPS_VERSION}}}};
}

// The pointer belongs to documents_ and lasts until the URI is closed or opened again. Params
// without a URI throw, while a URI that is not open gives nullptr.
Document* LspServer::document(const json& params) {
  const std::string uri = params.at("textDocument").at("uri");
  const auto found = documents_.find(uri);
  return found == documents_.end() ? nullptr : found->second.get();
}

json LspServer::range(const Document& doc, Span span) const {
  const LspPosition start = doc.position_of(span.begin);
  const LspPosition end = doc.position_of(span.end);
  return json{{"start", {{"line", start.line}, {"character", start.character}}},
              {"end", {{"line", end.line}, {"character", end.character}}}};
}

json LspServer::location(const std::string& uri, const Document& doc, Span span) const {
  return json{{"uri", uri}, {"range", range(doc, span)}};
}

json LspServer::diagnostic(const std::string& uri, const Document& doc, const DocumentDiagnostic& d) const {
  json item{{"range", range(doc, d.span)},
            {"severity", d.severity == session::Severity::error ? SEVERITY_ERROR : SEVERITY_WARNING},
            {"source", "mipsx"},
            {"message", d.message}};
  // The notes (where a label scan stopped, a hint) as related places.
  if (!d.notes.empty()) {
    json related = json::array();
    for (const DocumentNote& n : d.notes)
      related.push_back(json{{"location", location(uri, doc, n.span)}, {"message", n.message}});
    item["relatedInformation"] = std::move(related);
  }
  return item;
}

void LspServer::publish(const std::string& uri) {
  const Document& doc = *documents_.at(uri);
  json list = json::array();
  for (const DocumentDiagnostic& d : doc.diagnostics()) list.push_back(diagnostic(uri, doc, d));
  send(json{{"jsonrpc", "2.0"},
            {"method", "textDocument/publishDiagnostics"},
            {"params", {{"uri", uri}, {"diagnostics", std::move(list)}}}});
}

std::optional<Word> LspServer::word_at(const Document& doc, const json& params) const {
  const json& p = params.at("position");
  return doc.word_at(doc.offset_of({p.at("line"), p.at("character")}));
}

const LabelRecord* LspServer::label_at(const Document& doc, const Word& word) const {
  const LabelRecord* label = doc.find_label(word.text);
  if (label == nullptr) return nullptr;
  if (word.defines_label) return label;
  // An operand of that name is the label only where the assembler read it
  // as one (a word spelt like a mnemonic never is).
  for (uint64_t use : doc.uses_of(word.text))
    if (use == word.span.begin) return label;
  // No recorded use starts here, yet the label exists. A name that could be nothing else is still
  // taken as the label; one spelt like an instruction or holding a digit is not.
  return usable_label_name(word.text) ? label : nullptr;
}

json LspServer::hover(const json& params) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::optional<Word> word = word_at(*doc, params);
  if (!word) return nullptr;
  std::string text;
  // Labels come first, so a name used as a label is not explained as an instruction. The later
  // tests go by spelling: the two tables, the '$' prefix, then a number; a word none of them knows
  // gets no hover.
  if (const LabelRecord* label = label_at(*doc, *word)) {
    text = "**label " + label->name + "** at " + hex4(label->address) + " (" + std::to_string(label->address) +
           "), defined on line " + std::to_string(doc->line_of(label->offset) + 1);
    const std::vector<uint64_t> lines = doc->lines_using(label->name);
    if (!lines.empty()) {
      text += "; used on line" + std::string(lines.size() > 1 ? "s" : "");
      for (uint64_t line : lines) text += " " + std::to_string(line);
    }
  } else if (word->defines_label) {
    // A ':' follows but the assembler recorded no such label, so there is no address to show.
    text = "**label " + word->text + "**";
  } else if (const int row = find_mnemonic(word->text.c_str()); row >= 0) {
    text = mnemonic_hover(row);
  } else if (const int kind = find_directive(word->text.c_str()); kind >= 0) {
    text = directive_hover(kind);
  } else if (word->text[0] == '$') {
    text = register_hover(word->text);
  } else if (const std::optional<uint32_t> value = constant_value(word->text)) {
    text = constant_hover(word->text, *value);
  } else {
    return nullptr;
  }
  return json{{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", range(*doc, word->span)}};
}

json LspServer::definition(const json& params) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::optional<Word> word = word_at(*doc, params);
  const LabelRecord* label = word ? label_at(*doc, *word) : nullptr;
  if (label == nullptr) return nullptr;
  return location(params.at("textDocument").at("uri"), *doc, Span{label->offset, label->offset + label->name.size()});
}

json LspServer::references(const json& params) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::optional<Word> word = word_at(*doc, params);
  const LabelRecord* label = word ? label_at(*doc, *word) : nullptr;
  if (label == nullptr) return nullptr;
  const std::string uri = params.at("textDocument").at("uri");
  json found = json::array();
  if (params.value("/context/includeDeclaration"_json_pointer, false))
    found.push_back(location(uri, *doc, Span{label->offset, label->offset + label->name.size()}));
  for (uint64_t use : doc->uses_of(label->name))
    found.push_back(location(uri, *doc, Span{use, use + label->name.size()}));
  return found;
}

json LspServer::prepare_rename(const json& params) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::optional<Word> word = word_at(*doc, params);
  const LabelRecord* label = word ? label_at(*doc, *word) : nullptr;
  if (label == nullptr) return nullptr;
  // The label test is the one rename() makes, so the editor offers its input box just where
  // rename() would find a label. A null result says there is nothing to rename here.
  return json{{"range", range(*doc, word->span)}, {"placeholder", label->name}};
}

json LspServer::rename(const json& params, std::string& why) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::optional<Word> word = word_at(*doc, params);
  const LabelRecord* label = word ? label_at(*doc, *word) : nullptr;
  if (label == nullptr) {
    why = "only a label can be renamed";
    return nullptr;
  }
  const std::string new_name = params.at("newName");
  if (!usable_label_name(new_name)) {
    why = "\"" + new_name + "\" cannot be a label: 1 to 9 letters, not spelt like an instruction or directive";
    return nullptr;
  }
  // Taking a name already in use would merge two labels; keeping the old name is let through and
  // yields edits that change nothing.
  if (new_name != label->name && doc->find_label(new_name) != nullptr) {
    why = "a label \"" + new_name + "\" is already defined";
    return nullptr;
  }
  json edits = json::array();
  // The edits all refer to the text as it stands now, so spans use the old name's length. Renaming
  // "loop" at 0 and 20 to "again" gives 0 to 4 and 20 to 24, with no shift for the longer name.
  const auto edit = [&](uint64_t at) {
    edits.push_back(json{{"range", range(*doc, Span{at, at + label->name.size()})}, {"newText", new_name}});
  };
  edit(label->offset);
  for (uint64_t use : doc->uses_of(label->name)) edit(use);
  return json{{"changes", {{params.at("textDocument").at("uri").get<std::string>(), std::move(edits)}}}};
}

json LspServer::document_symbols(const json& params) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  json symbols = json::array();
  for (const LabelRecord& label : doc->labels()) {
    const Span name{label.offset, label.offset + label.name.size()};
    // Code or data: the first word after the definition, past other labels.
    int kind = SYMBOL_VARIABLE;
    // Starts after the ':' and may run over several lines: a label alone on its line, with its
    // instruction on the next, is still a function. The scan ends at the first word that defines
    // no label, and without a mnemonic there the symbol stays a variable.
    for (uint64_t at = name.end + 1; at < doc->text().size();) {
      const char c = doc->text()[at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at;
      } else if (c == '#') {
        at = doc->line_start(doc->line_of(at) + 1);
        if (at == doc->text().size()) break;
      } else {
        const std::optional<Word> next = doc->word_at(at);
        if (!next) break;
        if (next->defines_label) {
          at = next->span.end + 1;
          continue;
        }
        if (find_mnemonic(next->text.c_str()) >= 0) kind = SYMBOL_FUNCTION;
        break;
      }
    }
    const uint32_t line = doc->line_of(label.offset);
    uint64_t line_end = doc->line_start(line + 1);
    if (line_end > label.offset && line_end <= doc->text().size() && doc->text()[line_end - 1] == '\n') --line_end;
    // The protocol requires selectionRange to lie inside range, and max() makes that hold for the
    // name's end.
    symbols.push_back(json{{"name", label.name},
                           {"detail", hex4(label.address)},
                           {"kind", kind},
                           {"range", range(*doc, Span{label.offset, std::max(line_end, name.end)})},
                           {"selectionRange", range(*doc, name)}});
  }
  return symbols;
}

json LspServer::completion(const json& params) {
  // The cursor's position is not looked at: the full list goes out with isIncomplete false, and
  // the client filters it as the user types. A document that is not open still gets instructions,
  // directives and registers, only without labels.
  const Document* doc = document(params);
  json items = json::array();
  for (int row = 0; row < OPCODE_COUNT; ++row) {
    const OpcodeEntry& e = instruction(row);
    items.push_back(json{{"label", e.mnemonic},
                         {"kind", COMPLETION_KEYWORD},
                         {"detail", std::string(e.mnemonic) + " " + operand_shape(e.operands)},
                         {"documentation", {{"kind", "markdown"}, {"value", mnemonic_hover(row)}}},
                         {"insertText", snippet(e.mnemonic, operand_shape(e.operands))},
                         {"insertTextFormat", SNIPPET}});
  }
  for (int kind = 0; kind < DIRECTIVE_COUNT; ++kind) {
    const DirectiveEffect& d = directive_effects[static_cast<std::size_t>(kind)];
    const char* keyword = directive_table[static_cast<std::size_t>(kind)].keyword;
    items.push_back(json{{"label", keyword},
                         {"kind", COMPLETION_KEYWORD},
                         {"documentation", {{"kind", "markdown"}, {"value", directive_hover(kind)}}},
                         {"insertText", snippet(keyword, d.operand)},
                         {"insertTextFormat", SNIPPET}});
  }
  if (doc != nullptr)
    for (const LabelRecord& label : doc->labels())
      items.push_back(json{{"label", label.name}, {"kind", COMPLETION_REFERENCE}, {"detail", hex4(label.address)}});
  for (int r = 0; r < 32; ++r) {
    char name[8];
    std::snprintf(name, sizeof name, "$%d", r);
    items.push_back(json{{"label", name}, {"kind", COMPLETION_VARIABLE}});
  }
  return json{{"isIncomplete", false}, {"items", std::move(items)}};
}

json LspServer::code_actions(const json& params) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::string uri = params.at("textDocument").at("uri");
  const json& r = params.at("range");
  const uint32_t from = r.at("start").at("line");
  const uint32_t to = r.at("end").at("line");
  const std::string& text = doc->text();
  json actions = json::array();
  const auto action = [&](const DocumentDiagnostic& d, const std::string& title, json edits) {
    actions.push_back(json{{"title", title},
                           {"kind", "quickfix"},
                           {"isPreferred", true},
                           {"diagnostics", json::array({diagnostic(uri, *doc, d)})},
                           {"edit", {{"changes", {{uri, std::move(edits)}}}}}});
  };
  for (const DocumentDiagnostic& d : doc->diagnostics()) {
    if (!overlaps_lines(doc->line_of(d.span.begin), doc->line_of(d.span.end), from, to)) continue;
    if (d.id == MessageId::tab_inside_word) {
      // Each run of tabs inside the token becomes one blank.
      json edits = json::array();
      for (uint64_t at = d.span.begin; at < d.span.end;) {
        if (text[at] != '\t') {
          ++at;
          continue;
        }
        uint64_t end = at;
        while (end < d.span.end && text[end] == '\t') ++end;
        edits.push_back(json{{"range", range(*doc, Span{at, end})}, {"newText", " "}});
        at = end;
      }
      if (!edits.empty()) action(d, "Put a blank for the tab", std::move(edits));
    } else if (d.id == MessageId::premature_end && !doc->end_seen()) {
      const std::string add = !text.empty() && text.back() != '\n' ? "\nend\n" : "end\n";
      action(d, "Add \"end\"",
             json::array({json{{"range", range(*doc, Span{text.size(), text.size()})}, {"newText", add}}}));
    } else if (d.id == MessageId::code_not_aligned) {
      // Before the labels that share the line with the instruction, so
      // that they name the aligned address too.
      uint64_t at = d.span.begin;
      const uint64_t start = doc->line_start(doc->line_of(at));
      uint64_t first = start;
      while (first < at && (text[first] == ' ' || text[first] == '\t')) ++first;
      bool only_labels = true;
      for (uint64_t p = first; p < at;) {
        const std::optional<Word> w = doc->word_at(p);
        if (w) {
          if (!w->defines_label) only_labels = false;
          p = w->span.end + 1;
        } else {
          ++p;
        }
      }
      if (only_labels) at = first;
      action(d, "Put .algn before the instruction",
             json::array({json{{"range", range(*doc, Span{at, at})}, {"newText", ".algn "}}}));
    }
  }
  return actions;
}

int lsp_command(const std::vector<std::string>& args) {
  // Some clients add --stdio, the only channel there is.
  if (!args.empty() && !(args.size() == 1 && args[0] == "--stdio"))
    return usage_error("lsp takes no arguments (it talks over standard input and output)");
  // Straight on the descriptors, framed as mipsx dap frames its messages. A
  // client that went away makes a write fail rather than end the process.
  std::signal(SIGPIPE, SIG_IGN);
  MessageReader reader(STDIN_FILENO);
  FrameWriter writer(STDOUT_FILENO);
  LspServer server([&writer](const std::string& body) { writer.write(body); });
  // Every message already sent is handled before the documents it changed
  // are assembled and their diagnostics published, once for the burst; a
  // request in it assembles what it asks about as it stands by then.
  while (!server.exited()) {
    std::optional<Incoming> in = reader.poll();
    if (!in) {
      if (reader.more_coming()) {
        in = reader.wait_for(std::chrono::milliseconds(20));
        if (!in) continue;
      } else {
        server.publish_changed();
        in = reader.wait();
      }
    }
    if (in->kind == Incoming::Kind::end) return 1;  // the client went away without "exit"
    if (in->kind == Incoming::Kind::bad_frame)
      server.bad_frame(in->error);
    else
      server.take(in->message);
  }
  return server.exit_status();
}

}  // namespace mipsx
