// mipsx lsp: a language server for editors, over standard input and
// output. Each open document is assembled as the tool assembles it when a
// request needs it or when a burst of changes ends, and the server answers with its diagnostics, hovers, label
// navigation and renames, completions, symbols and quick fixes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "language/document.h"

namespace mipsx {

using language::Document;
using language::DocumentDiagnostic;
using language::DocumentNote;
using language::LspPosition;
using language::Span;
using language::Word;

class LspServer {
 public:
  // send receives the body of each message the server writes.
  explicit LspServer(std::function<void(const std::string&)> send);

  // Handles the body of one message as it came after its headers (bytes
  // that may not even be JSON).
  void handle(const std::string& body);
  // A message already parsed as JSON.
  void take(const nlohmann::json& message);
  // A frame that could not be read (its header, its length or its body).
  void bad_frame(const std::string& why);

  // Publishes the diagnostics of each document opened or changed since the
  // last call (the end of a burst of messages), assembling it if no request
  // has since.
  void publish_changed();

  bool exited() const { return exited_; }
  // The status for exit: 0 after a shutdown request, 1 without one.
  int exit_status() const { return shut_down_ ? 0 : 1; }

 private:
  using json = nlohmann::json;

  void dispatch(const json& message);
  // A request the server answers: its method and what answers it.
  struct Method {
    const char* name;
    json (*handle)(LspServer& server, const json& params, std::string& why);
  };
  static const Method methods[];
  void notification(const std::string& method, const json& params);

  // Applies a didChange's changes, all or none; a batch that cannot be
  // applied is told to the learner.
  void change_document(const std::string& uri, Document& doc, const json& params);
  json initialize(const json& params);
  void publish(const std::string& uri);
  json hover(const json& params);
  json definition(const json& params);
  json references(const json& params);
  json prepare_rename(const json& params);
  // Sets why when the rename cannot be done.
  json rename(const json& params, std::string& why);
  json document_symbols(const json& params);
  json completion(const json& params);
  json code_actions(const json& params);

  Document* document(const json& params);
  std::optional<Word> word_at(const Document& doc, const json& params) const;
  json range(const Document& doc, Span span) const;
  json location(const std::string& uri, const Document& doc, Span span) const;
  json diagnostic(const std::string& uri, const Document& doc, const DocumentDiagnostic& d) const;

  void respond(const json& id, json result);
  void respond_error(const json& id, int code, const std::string& message);
  void send(const json& message);

  std::function<void(const std::string&)> send_;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool exited_ = false;
  bool utf8_columns_ = false;
  std::map<std::string, std::unique_ptr<Document>> documents_;
  std::set<std::string> unpublished_;  // opened or changed since the last publish_changed
};

// Runs the server on standard input and output until exit or the end of
// input; the process status.
int serve_lsp();

}  // namespace mipsx
