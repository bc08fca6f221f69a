#include "lsp/lsp_server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <utility>

#include "framing/message_frames.h"
#include "io/translation.h"
#include "language/assistance.h"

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

}  // namespace

LspServer::LspServer(std::function<void(const std::string&)> send) : send_(std::move(send)) {}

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
    respond_error(nullptr, PARSE_ERROR, translate_format("the message is not JSON: {0}", {e.what()}));
    return;
  }
  dispatch(message);
}

void LspServer::take(const json& message) { dispatch(message); }

// The requests the server answers, each with its handler; a handler that
// sets why fails the request with that reason.
const LspServer::Method LspServer::methods[] = {
    {"initialize", [](LspServer& s, const json& p, std::string&) { return s.initialize(p); }},
    {"shutdown",
     [](LspServer& s, const json&, std::string&) {
       s.shut_down_ = true;
       return json(nullptr);
     }},
    {"textDocument/hover", [](LspServer& s, const json& p, std::string&) { return s.hover(p); }},
    {"textDocument/definition", [](LspServer& s, const json& p, std::string&) { return s.definition(p); }},
    {"textDocument/references", [](LspServer& s, const json& p, std::string&) { return s.references(p); }},
    {"textDocument/prepareRename", [](LspServer& s, const json& p, std::string&) { return s.prepare_rename(p); }},
    {"textDocument/rename", [](LspServer& s, const json& p, std::string& why) { return s.rename(p, why); }},
    {"textDocument/documentSymbol", [](LspServer& s, const json& p, std::string&) { return s.document_symbols(p); }},
    {"textDocument/completion", [](LspServer& s, const json& p, std::string&) { return s.completion(p); }},
    {"textDocument/codeAction", [](LspServer& s, const json& p, std::string&) { return s.code_actions(p); }},
};

void LspServer::dispatch(const json& message) {
  if (!message.is_object()) {
    respond_error(nullptr, INVALID_REQUEST, translate("a message is a JSON object"));
    return;
  }
  const auto id_field = message.find("id");
  const bool has_id = id_field != message.end();
  if (has_id && !id_field->is_number_integer() && !id_field->is_string()) {
    respond_error(nullptr, INVALID_REQUEST, translate("the id is a number or a string"));
    return;
  }
  const json id = has_id ? *id_field : json(nullptr);
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    respond_error(id, INVALID_REQUEST, translate("the message lacks \"jsonrpc\": \"2.0\""));
    return;
  }
  const auto method_field = message.find("method");
  if (method_field == message.end()) {
    // A response to a request of ours (the server sends none that wait).
    if (has_id && (message.contains("result") || message.contains("error"))) return;
    respond_error(id, INVALID_REQUEST, translate("the message has no method"));
    return;
  }
  if (!method_field->is_string()) {
    respond_error(id, INVALID_REQUEST, translate("the method is a string"));
    return;
  }
  const std::string method = *method_field;
  const json params = message.value("params", json::object());
  if (!params.is_object() && !params.is_array()) {
    if (has_id) respond_error(id, INVALID_PARAMS, translate("params is an object or an array"));
    return;
  }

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
                  translate_format("the server is not initialized: \"{0}\" before \"initialize\"", {method}));
    return;
  }
  if (shut_down_) {
    respond_error(id, INVALID_REQUEST, translate("the server is shut down: only \"exit\" is expected"));
    return;
  }
  if (method == "initialize" && initialized_) {
    respond_error(id, INVALID_REQUEST, translate("\"initialize\" was already received"));
    return;
  }
  try {
    const auto route =
        std::find_if(std::begin(methods), std::end(methods), [&](const Method& m) { return method == m.name; });
    if (route == std::end(methods)) {
      respond_error(id, METHOD_NOT_FOUND, translate_format("unknown method \"{0}\"", {method}));
      return;
    }
    std::string why;
    json result = route->handle(*this, params, why);
    if (!why.empty()) {
      respond_error(id, REQUEST_FAILED, why);
      return;
    }
    respond(id, std::move(result));
  } catch (const json::exception& e) {
    respond_error(id, INVALID_PARAMS, translate_format("wrong params for \"{0}\": {1}", {method, e.what()}));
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
    why = translate_format("change {0} is malformed ({1})", {std::to_string(changes.size() + 1), e.what()});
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
              {"message",
               version.is_number()
                   ? translate_format("mipsx: an edit of {0} (version {1}) was not applied: {2}. The server keeps the "
                                      "text as it was before the edit; close and reopen the file to check it again.",
                                      {uri, version.dump(), why})
                   : translate_format("mipsx: an edit of {0} was not applied: {1}. The server keeps the text as it "
                                      "was before the edit; close and reopen the file to check it again.",
                                      {uri, why})}}}});
}

void LspServer::publish_changed() {
  for (const std::string& uri : unpublished_) publish(uri);
  unpublished_.clear();
}

json LspServer::initialize(const json& params) {
  const json encodings = params.value("/capabilities/general/positionEncodings"_json_pointer, json::array());
  for (const json& e : encodings)
    if (e == "utf-8") utf8_columns_ = true;
  // The editor's language over the environment's, for diagnostics and hovers.
  if (const json locale = params.value("locale", json()); locale.is_string())
    set_language(language_named(locale.get<std::string>()).value_or(Language::english));
  initialized_ = true;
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

json LspServer::hover(const json& params) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::optional<Word> word = word_at(*doc, params);
  if (!word) return nullptr;
  const std::optional<std::string> text = language::hover(*doc, *word);
  if (!text) return nullptr;
  return json{{"contents", {{"kind", "markdown"}, {"value", *text}}}, {"range", range(*doc, word->span)}};
}

json LspServer::definition(const json& params) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::optional<Word> word = word_at(*doc, params);
  const LabelRecord* label = word ? language::label_at(*doc, *word) : nullptr;
  if (label == nullptr) return nullptr;
  return location(params.at("textDocument").at("uri"), *doc, Span{label->offset, label->offset + label->name.size()});
}

json LspServer::references(const json& params) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::optional<Word> word = word_at(*doc, params);
  const LabelRecord* label = word ? language::label_at(*doc, *word) : nullptr;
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
  const LabelRecord* label = word ? language::label_at(*doc, *word) : nullptr;
  if (label == nullptr) return nullptr;
  return json{{"range", range(*doc, word->span)}, {"placeholder", label->name}};
}

json LspServer::rename(const json& params, std::string& why) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::optional<Word> word = word_at(*doc, params);
  const LabelRecord* label = word ? language::label_at(*doc, *word) : nullptr;
  if (label == nullptr) {
    why = translate("only a label can be renamed");
    return nullptr;
  }
  const std::string new_name = params.at("newName");
  if (!language::usable_label_name(new_name)) {
    why = translate_format("\"{0}\" cannot be a label: 1 to 9 letters, not spelt like an instruction or directive",
                           {new_name});
    return nullptr;
  }
  if (new_name != label->name && doc->find_label(new_name) != nullptr) {
    why = translate_format("a label \"{0}\" is already defined", {new_name});
    return nullptr;
  }
  json edits = json::array();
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
    const int kind = language::names_code(*doc, label) ? SYMBOL_FUNCTION : SYMBOL_VARIABLE;
    const uint32_t line = doc->line_of(label.offset);
    uint64_t line_end = doc->line_start(line + 1);
    if (line_end > label.offset && line_end <= doc->text().size() && doc->text()[line_end - 1] == '\n') --line_end;
    symbols.push_back(json{{"name", label.name},
                           {"detail", session::hex4(label.address)},
                           {"kind", kind},
                           {"range", range(*doc, Span{label.offset, std::max(line_end, name.end)})},
                           {"selectionRange", range(*doc, name)}});
  }
  return symbols;
}

json LspServer::completion(const json& params) {
  json items = json::array();
  for (const language::Completion& c : language::completions(document(params))) {
    json item{{"label", c.label}};
    switch (c.kind) {
      case language::Completion::Kind::keyword:
        item["kind"] = COMPLETION_KEYWORD;
        break;
      case language::Completion::Kind::label:
        item["kind"] = COMPLETION_REFERENCE;
        break;
      case language::Completion::Kind::reg:
        item["kind"] = COMPLETION_VARIABLE;
        break;
    }
    if (!c.detail.empty()) item["detail"] = c.detail;
    if (!c.documentation.empty()) item["documentation"] = {{"kind", "markdown"}, {"value", c.documentation}};
    if (!c.snippet.empty()) {
      item["insertText"] = c.snippet;
      item["insertTextFormat"] = SNIPPET;
    }
    items.push_back(std::move(item));
  }
  return json{{"isIncomplete", false}, {"items", std::move(items)}};
}

json LspServer::code_actions(const json& params) {
  const Document* doc = document(params);
  if (doc == nullptr) return nullptr;
  const std::string uri = params.at("textDocument").at("uri");
  const json& r = params.at("range");
  json actions = json::array();
  for (const language::QuickFix& fix : language::quick_fixes(*doc, r.at("start").at("line"), r.at("end").at("line"))) {
    json edits = json::array();
    for (const language::TextEdit& e : fix.edits)
      edits.push_back(json{{"range", range(*doc, e.span)}, {"newText", e.text}});
    actions.push_back(json{{"title", fix.title},
                           {"kind", "quickfix"},
                           {"isPreferred", true},
                           {"diagnostics", json::array({diagnostic(uri, *doc, *fix.diagnostic)})},
                           {"edit", {{"changes", {{uri, std::move(edits)}}}}}});
  }
  return actions;
}

int serve_lsp() {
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
